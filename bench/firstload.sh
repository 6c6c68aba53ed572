#!/usr/bin/env bash
# First load of the demo in headless Chromium over an emulated slow network (1.6 Mbit/s down,
# 150 ms round trip): time until the form shows and bytes on the wire, on a cold cache and on a
# warm one (a second visit, then a reload). As the yardstick, nginx with gzip_static serves the
# same dist files to a page that only loads them, and so does tarvo-server, in the same run.
# Run by hand; not part of the test command.
#   bench/firstload.sh       RUNS (default 3) and BUILD (default build) may be set
set -euo pipefail
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=$(cd "${BUILD:-$BENCH_DIR/../build}" && pwd)
RUNS=${RUNS:-3}
for f in "$BUILD/tarvo-server" "$BUILD/apps/demo.dll" "$BUILD/dist/vue.js"; do
  [[ -e $f ]] || { echo "missing $f: build tarvo-server tarvo_renderers app_demo tarvo_dist" >&2; exit 1; }
done
command -v nginx >/dev/null || { echo "firstload.sh needs nginx (apt-get install nginx-light)" >&2; exit 1; }

TMP_ROOT=$(mktemp -d /tmp/tarvo-firstload.XXXXXX)
chmod 755 "$TMP_ROOT"
TARVO_PID=
NGINX_PID=
cleanup() {
  if [[ -n $TARVO_PID ]]; then kill "$TARVO_PID" 2>/dev/null && wait "$TARVO_PID" 2>/dev/null; fi
  if [[ -n $NGINX_PID ]]; then kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null; fi
  rm -rf "$TMP_ROOT"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

HOME_DIR=$TMP_ROOT/home
mkdir -p "$HOME_DIR/apps" "$HOME_DIR/vcls"
cp "$BUILD/apps/demo.dll" "$HOME_DIR/apps/"
cp "$BUILD"/vcls/*.dll "$HOME_DIR/vcls/"
cp -a "$BUILD/dist" "$HOME_DIR/"

out=$TMP_ROOT/tarvo.out
"$BUILD/tarvo-server" --headless --home "$HOME_DIR" 0 >"$out" 2>&1 &
TARVO_PID=$!
TARVO_PORT=
for _ in $(seq 600); do
  TARVO_PORT=$(sed -n 's|.*listening on http://0.0.0.0:\([0-9]*\)/.*|\1|p' "$out")
  [[ -n $TARVO_PORT ]] && break
  sleep 0.1
done
[[ -n $TARVO_PORT ]] || { cat "$out" >&2; exit 1; }

# The libraries alone, named as the server's pages name them (with their version, if any).
version=$(curl -s "http://127.0.0.1:$TARVO_PORT/demo" | grep -o 'axios.min.js?v=[0-9a-f]*' | head -1 | cut -d= -f2 || true)
q=${version:+?v=$version}
cat >"$HOME_DIR/libs.html" <<HTML
<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="icon" href="data:,">
<link rel="stylesheet" href="dist/theme-chalk/index.css$q">
<script src="dist/vue.js$q"></script>
<script src="dist/index.js$q"></script>
<script src="dist/axios.min.js$q"></script>
</head><body><div id="ready">ready</div></body></html>
HTML
chmod -R a+rX "$HOME_DIR"

t=$TMP_ROOT/nginx
mkdir -p "$t"
NGINX_PORT=$(free_port)
cat >"$t/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $t/nginx.pid;
error_log $t/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  include /etc/nginx/mime.types;
  gzip_static on;
  client_body_temp_path $t/body;
  proxy_temp_path $t/proxy;
  fastcgi_temp_path $t/fastcgi;
  uwsgi_temp_path $t/uwsgi;
  scgi_temp_path $t/scgi;
  map \$arg_v \$cache { "" ""; default "public, max-age=31536000, immutable"; }
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $HOME_DIR;
    add_header Cache-Control \$cache;
  }
}
CONF
nginx -p "$t" -c "$t/nginx.conf" -e "$t/error.log" &
NGINX_PID=$!
for _ in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$NGINX_PORT/libs.html" && break
  sleep 0.1
done

echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), runs=$RUNS, dist version ${version:-none}"
RUNS=$RUNS node "$BENCH_DIR/firstload.mjs" \
  "demo, tarvo-server|http://127.0.0.1:$TARVO_PORT/demo|[data-qx=\"Button1\"]" \
  "libraries, tarvo-server|http://127.0.0.1:$TARVO_PORT/libs.html|#ready" \
  "libraries, nginx gzip_static|http://127.0.0.1:$NGINX_PORT/libs.html|#ready"
