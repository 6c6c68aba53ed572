#!/usr/bin/env bash
# First load of the demo in headless Chromium over an emulated slow network (1.6 Mbit/s down,
# 150 ms round trip): time until the form shows and bytes on the wire, on a cold cache and on a
# warm one (a second visit, then a reload). As the yardstick, nginx with gzip_static serves the
# same dist files to a page that only loads them, and so does tarvo-server, in the same run.
# Run by hand; not part of the test command.
#   bench/firstload.sh       RUNS (default 3) and BUILD (default build) may be set
set -euo pipefail
BUILD=${BUILD:-$(dirname "${BASH_SOURCE[0]}")/../build}
BENCH_WITHOUT_LOAD=1 # no load client here: Chromium loads the pages
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need "$BUILD/dist/vue.js"
command -v nginx >/dev/null || { echo "firstload.sh needs nginx (apt-get install nginx-light)" >&2; exit 1; }

start_tarvo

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
write_nginx_conf "$t" 1 1024 <<CONF
  access_log off;
  sendfile on;
  include /etc/nginx/mime.types;
  gzip_static on;
  map \$arg_v \$cache { "" ""; default "public, max-age=31536000, immutable"; }
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $HOME_DIR;
    add_header Cache-Control \$cache;
  }
CONF
run_nginx "$t" "http://127.0.0.1:$NGINX_PORT/libs.html"

echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), runs=$RUNS, dist version ${version:-none}"
RUNS=$RUNS node "$BENCH_DIR/firstload.mjs" \
  "demo, tarvo-server|http://127.0.0.1:$TARVO_PORT/demo|[data-qx=\"Button1\"]" \
  "libraries, tarvo-server|http://127.0.0.1:$TARVO_PORT/libs.html|#ready" \
  "libraries, nginx gzip_static|http://127.0.0.1:$NGINX_PORT/libs.html|#ready"
