#!/usr/bin/env bash
# An app written and built the way an app writer outside the source tree does it: the build is
# installed into a temporary prefix, `tarvo-server --new-app` writes the hello app, which is
# configured with find_package(Tarvo), built, installed into the server's home and served by
# the installed server. Also checks what the SDK leaves out (host headers) and its pkg-config
# file, and that the project configures without the npm-made dist files.
#   OutOfTree.sh <build folder> <source folder>
set -euo pipefail

build=$1
source=$2
work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# The SDK: what apps include, nothing of the host's.
for h in Vcl.h qxPlugin.h qxCommon.h; do
  [[ -f $prefix/include/tarvo/$h ]] || fail "include/tarvo/$h is not installed"
done
for h in ReplyCoding.h TextScan.h TextCodingsDetail.h Host.h PageGen.h HostSettings.h PluginTables.h; do
  [[ ! -e $prefix/include/tarvo/$h ]] || fail "the host's $h is installed"
done
[[ -x $prefix/lib/tarvo/tarvo-server && -f $prefix/lib/tarvo/libtarvo_vcl.so ]] ||
  fail "no runnable home in lib/tarvo"
ls "$prefix"/lib/tarvo/vcls/qxtbutton.dll "$prefix"/lib/tarvo/apps/demo.dll >/dev/null

# The starting point, and it refuses to overwrite it.
"$prefix/bin/tarvo-server" --new-app hello "$work/hello" >/dev/null
[[ $(wc -l <"$work/hello/CMakeLists.txt") -le 4 ]] || fail "the app's CMakeLists.txt is long"
if "$prefix/bin/tarvo-server" --new-app hello "$work/hello" 2>/dev/null; then
  fail "--new-app overwrote an app"
fi
if "$prefix/bin/tarvo-server" --new-app ../x "$work/bad" 2>/dev/null; then
  fail "--new-app took a path as a name"
fi

cmake -S "$work/hello" -B "$work/hello/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/hello/build" >/dev/null
[[ -f $work/hello/build/apps/hello.dll ]] || fail "tarvo_add_app made no apps/hello.dll"
cmake --install "$work/hello/build" >/dev/null
[[ -f $prefix/lib/tarvo/apps/hello.dll ]] || fail "the app was not installed into the home"

# Other build systems: pkg-config gives what a plain compiler call needs.
flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs tarvo)
# shellcheck disable=SC2086
g++ -shared -o "$work/hello2.dll" "$work/hello/hello.cpp" $flags
nm -D --defined-only "$work/hello2.dll" | grep -q ' qxLoad$' || fail "no qxLoad from pkg-config build"

# The installed server serves it.
"$prefix/bin/tarvo-server" --headless 0 >"$work/out" 2>&1 &
pid=$!
port=
for _ in $(seq 1 300); do
  port=$(sed -n 's|.*listening on http://[^:]*:\([0-9]*\)/.*|\1|p' "$work/out")
  [[ -n $port ]] && break
  kill -0 "$pid" 2>/dev/null || fail "the installed server exited: $(cat "$work/out")"
  sleep 0.1
done
[[ -n $port ]] || fail "the installed server did not listen"

command='{"m":"init","url":"hello.qx","params":"","os":1,"clientwidth":800,"clientheight":600,"bodywidth":800,"bodyheight":600,"innerwidth":800,"innerheight":600,"screenwidth":1920,"screenheight":1080,"availwidth":1920,"availheight":1040,"devicepixelratio":1,"orientation":"0"}'
path=${command//\{/%7B}
path=${path//\}/%7D}
path=${path//\"/%22}
path=${path//:/%3A}
path=${path//,/%2C}
body=$(curl -sf --path-as-is "http://127.0.0.1:$port/$path") || fail "init was not answered"
page=$(printf '%b' "${body//%/\\x}")
[[ $page == *'"m":"html"'* ]] || fail "init gave no page: ${page:0:300}"
[[ $page == *'Say hi'* && $page == *Button1* ]] || fail "the page holds no hello form"

# No npm: the project configures without the dist files.
cmake -S "$source" -B "$work/nodist" -G Ninja -DTARVO_DIST=OFF -DTARVO_TESTS=OFF \
  -DTARVO_BENCH=OFF >"$work/nodist.log" 2>&1 || fail "configure without dist: $(cat "$work/nodist.log")"
if grep -q 'npm' "$work/nodist.log"; then fail "configure without dist ran npm"; fi
if cmake --build "$work/nodist" --target help | grep -q tarvo_dist; then
  fail "the build without dist still lays out dist/"
fi
echo "out-of-tree app built and served"
