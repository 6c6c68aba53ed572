#!/usr/bin/env bash
# The unit in deploy/ and its copy rendered for another prefix: paths that match the layout of
# `cmake --install`, and systemd-analyze's exposure rating "OK" (2.0 at most). Then the nginx
# renderer: ports out of range or not numbers are refused with a message, and nothing is
# written. Exits 77 (skipped) only where systemd-analyze is missing.
set -euo pipefail

src=${1:?source folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- the unit ---
unit=$src/deploy/tarvo-server@.service
rendered=$work/tarvo-server@.service
cmake -DIN="$unit" -DOUT="$rendered" -DPREFIX=/opt/tarvo-test/ -P "$src/cmake/RenderDeploy.cmake"
for u in "$unit" "$rendered"; do
  prefix=/usr/local
  [[ $u == "$rendered" ]] && prefix=/opt/tarvo-test
  grep -qx "Type=notify" "$u" || fail "$u: not Type=notify"
  grep -q "^ExecStart=$prefix/lib/tarvo/tarvo-server " "$u" || fail "$u: ExecStart is not $prefix/lib/tarvo/tarvo-server"
  grep -qx "Documentation=file://$prefix/share/tarvo/deploy/README.md" "$u" ||
    fail "$u: Documentation= does not name $prefix/share/tarvo/deploy/README.md"
  grep -q "ln -sfnT $prefix/lib/tarvo/\$\$d " "$u" || fail "$u: the home does not link $prefix/lib/tarvo"
  if grep -n "/opt/tarvo/\|/usr/local" "$u" | grep -v "^[0-9]*:#" | grep -v "$prefix/" >/dev/null; then
    fail "$u: names a path outside $prefix"
  fi
done
# The layout the unit names is what the install rules make.
grep -q "set(_tarvo_home lib/tarvo)" "$src/cmake/Install.cmake" || fail "the home is no longer lib/tarvo"
grep -q "DESTINATION share/tarvo/deploy" "$src/cmake/Install.cmake" || fail "deploy/ is not installed"
if cmake -DIN="$unit" -DOUT="$work/bad" "-DPREFIX=/opt/my tarvo" -P "$src/cmake/RenderDeploy.cmake" \
  2>/dev/null; then
  fail "a prefix with a blank was rendered into the unit"
fi

skipped=0
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is missing: the hardening is not rated"
  skipped=1
else
  for u in "$unit" "$rendered"; do
    out=$(systemd-analyze security --offline=yes --no-pager "$u" 2>&1) || true
    level=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) \([A-Z]*\).*/\1 \2/p' <<<"$out")
    if [[ -z $level ]]; then
      fail "$u: systemd-analyze gave no rating: $out"
      continue
    fi
    echo "$(basename "$(dirname "$u")")/$(basename "$u"): exposure $level"
    awk -v l="${level% *}" 'BEGIN { exit !(l <= 2.0) }' || fail "$u: exposure $level is above 2.0"
    grep -q "Unknown key\|Failed to parse\|Invalid\|unknown" <<<"$out" &&
      fail "$u: systemd-analyze did not take every line: $(grep "Unknown key\|Failed to parse\|Invalid\|unknown" <<<"$out")"
  done
fi

# --- render-nginx-conf ---
render=$src/deploy/render-nginx-conf
# arguments | accepted
cases=(
  "--listen 0 127.0.0.1:8081|no"
  "--listen 65536 127.0.0.1:8081|no"
  "--listen 127.0.0.1:99999 127.0.0.1:8081|no"
  "--listen http 127.0.0.1:8081|no"
  "127.0.0.1:0|no"
  "127.0.0.1:65536|no"
  "127.0.0.1:8081 [::1]:123456|no"
  "127.0.0.1:80a|no"
  "127.0.0.1:|no"
  "--listen 65535 127.0.0.1:1 [::1]:65535|yes"
  "--listen 127.0.0.1:8080 10.0.0.2:08081|yes"
)
for c in "${cases[@]}"; do
  args=${c%|*}
  want=${c##*|}
  # shellcheck disable=SC2086
  if out=$("$render" $args 2>"$work/err"); then
    [[ $want == yes ]] || fail "render-nginx-conf $args was accepted"
    [[ $out == *"upstream"* ]] || fail "render-nginx-conf $args wrote no configuration"
  else
    code=$?
    [[ $want == no ]] || { fail "render-nginx-conf $args was refused: $(cat "$work/err")"; continue; }
    [[ $code == 2 ]] || fail "render-nginx-conf $args exited $code, not 2"
    [[ -z $out ]] || fail "render-nginx-conf $args wrote a partial configuration"
    grep -q "port\|bad instance\|bad --listen" "$work/err" || fail "render-nginx-conf $args: no clear message: $(cat "$work/err")"
  fi
done
grep -q 'bad port "65536" in --listen 65536: a port is a number from 1 to 65535' <(
  "$render" --listen 65536 127.0.0.1:8081 2>&1 || true) || fail "the port message is not the documented one"

if ((failures > 0)); then
  echo "$failures failures" >&2
  exit 1
fi
((skipped)) && exit 77
echo "deploy: all checks passed"
