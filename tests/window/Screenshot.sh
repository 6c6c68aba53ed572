#!/usr/bin/env bash
# The real tarvo-server's window on an X server of its own (Xvfb): once the manager timer has
# ticked, the test clock is moved 90 minutes ahead, and after the next tick the window, its
# uptime reading in hours, is saved as a PNG with the test artifacts.
#   Screenshot.sh BUILD_HOME OUTPUT.png
set -euo pipefail

build=$1
out=$2
for tool in xvfb-run xdotool import identify; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/apps" "$home/xdg"
chmod 700 "$home/xdg"
ln -s "$build/apps/demo.dll" "$home/apps/demo.dll"
ln -s "$build/vcls" "$home/vcls"
ln -s "$build/dist" "$home/dist"
echo 0 >"$home/clock"
mkdir -p "$(dirname "$out")"
rm -f "$out"

export XDG_RUNTIME_DIR="$home/xdg" HOME_DIR="$home" BUILD="$build" OUT="$out"
# In the sanitized build the X platform plugin, fontconfig and Xlib keep allocations to the end
# that LeakSanitizer reports at exit; they are not ours, and the window's own code is checked for
# leaks by its QtTest run on the offscreen platform.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# Two X servers started at once by "xvfb-run -a" may pick the same display, and the window then
# finds none: that start, and only that, is tried once more.
shot() { xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -u
  "$BUILD/tarvo-server" --home "$HOME_DIR" --test-clock "$HOME_DIR/clock" 0 \
    >"$HOME_DIR/server.out" 2>&1 &
  server=$!
  window=
  # The caption carries the form count from the first tick on (about 5 s after the start).
  for _ in $(seq 150); do
    window=$(xdotool search --name "Tarvo Server --- Count" 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && break
    sleep 0.2
  done
  if [[ -z $window ]]; then
    echo "no console window appeared"; cat "$HOME_DIR/server.out"; kill "$server"
    grep -q "cannot be shown" "$HOME_DIR/server.out" && exit 75
    exit 1
  fi
  echo 5400 >"$HOME_DIR/clock"
  sleep 6.5 # the next tick, 5 s on, and the window showing it
  import -window "$window" "$OUT"
  kill -TERM "$server"
  if ! wait "$server"; then
    echo "the server failed at its close"; cat "$HOME_DIR/server.out"; exit 1
  fi
'; }
rc=0
shot || rc=$?
if ((rc == 75)); then
  rc=0
  shot || rc=$?
fi
((rc == 0)) || exit "$rc"
size=$(identify -format "%wx%h" "$out")
echo "saved $out ($size)"
[[ $size == 1017x554 ]]
[[ ! -e $home/config.json ]] # nobody changed a setting: nothing written
