# Helpers sourced by the bench scripts: a temporary home, starting and stopping the servers,
# collecting figures and their medians. Everything listens on 127.0.0.1 only.

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=${BUILD:-$BENCH_DIR/../build-bench}
BUILD=$(cd "$BUILD" && pwd)
RUNS=${RUNS:-3}         # repetitions of each measurement; the median is reported
DURATION=${DURATION:-5} # seconds per load run
CONNS=${CONNS:-4}       # keep-alive connections of the load clients
LOAD=$BUILD/bench/tarvo-load
RESULTS=${RESULTS:-}    # when set, "name value unit" lines are appended to this file

TMP_ROOT=$(mktemp -d /tmp/tarvo-bench.XXXXXX)
chmod 755 "$TMP_ROOT" # nginx's worker runs as nobody and reads the same files
TARVO_PIDS=()
NGINX_PID=

cleanup() {
  local p
  for p in "${TARVO_PIDS[@]}"; do
    kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
  done
  if [[ -n $NGINX_PID ]]; then
    kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
  fi
  rm -rf "$TMP_ROOT"
}
trap cleanup EXIT

need() {
  local f
  for f in "$@"; do
    [[ -e $f ]] || { echo "missing $f: build with 'ninja -C $BUILD tarvo-server tarvo_renderers app_demo tarvo_dist tarvo-load bench_pages bench_reaper'" >&2; exit 1; }
  done
}
need "$BUILD/tarvo-server" "$BUILD/apps/demo.dll" "$BUILD/dist"
[[ -n ${BENCH_WITHOUT_LOAD:-} ]] || need "$LOAD"

# Every session of a bench comes from one address: the cap per address is off.
bench_config() {
  echo '{"max_sessions_per_address": 0}' >"$HOME_DIR/config.json"
}
# A fresh home: the demo app, the renderers, dist/ and a 1 KiB static file dist/bench-1k.txt.
# dist/ keeps its times: a precompressed copy older than its file is not served.
HOME_DIR=$TMP_ROOT/home
make_home() {
  mkdir -p "$HOME_DIR/apps" "$HOME_DIR/vcls"
  cp "$BUILD/apps/demo.dll" "$HOME_DIR/apps/"
  cp "$BUILD"/vcls/*.dll "$HOME_DIR/vcls/"
  cp -a "$BUILD/dist" "$HOME_DIR/"
  head -c 1024 /dev/zero | tr '\0' 'x' >"$HOME_DIR/dist/bench-1k.txt"
  bench_config
  chmod -R a+rX "$HOME_DIR"
}
make_home

# start_tarvo [WRAPPER...]: starts a server on a free port, under WRAPPER (e.g. valgrind) when
# given; sets TARVO_PID and TARVO_PORT.
start_tarvo() {
  local out=$TMP_ROOT/tarvo.$RANDOM.out i
  "$@" "$BUILD/tarvo-server" --headless --home "$HOME_DIR" 0 >"$out" 2>&1 &
  TARVO_PID=$!
  TARVO_PIDS+=("$TARVO_PID")
  for i in $(seq 1200); do
    TARVO_PORT=$(sed -n 's|.*listening on http://0.0.0.0:\([0-9]*\)/.*|\1|p' "$out")
    [[ -n $TARVO_PORT ]] && return 0
    sleep 0.1
  done
  echo "tarvo-server did not start:" >&2
  cat "$out" >&2
  exit 1
}

stop_tarvo() {
  kill "$TARVO_PID" 2>/dev/null && wait "$TARVO_PID" 2>/dev/null
  local keep=() p
  for p in "${TARVO_PIDS[@]}"; do
    [[ $p != "$TARVO_PID" ]] && keep+=("$p")
  done
  TARVO_PIDS=("${keep[@]}")
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# write_nginx_conf DIR WORKERS CONNECTIONS: DIR/nginx.conf for nginx with the prefix DIR, its
# temporary folders in DIR; the http block's own lines come from stdin.
write_nginx_conf() {
  local t=$1
  {
    cat <<EOF
worker_processes $2;
daemon off;
pid $t/nginx.pid;
error_log $t/error.log;
events { worker_connections $3; }
http {
  client_body_temp_path $t/body;
  proxy_temp_path $t/proxy;
  fastcgi_temp_path $t/fastcgi;
  uwsgi_temp_path $t/uwsgi;
  scgi_temp_path $t/scgi;
EOF
    cat
    echo "}"
  } >"$t/nginx.conf"
}

# run_nginx DIR URL: starts nginx on DIR/nginx.conf and waits until URL answers; sets NGINX_PID.
run_nginx() {
  local i
  nginx -p "$1" -c "$1/nginx.conf" -e "$1/error.log" &
  NGINX_PID=$!
  for i in $(seq 50); do
    curl -sf -o /dev/null "$2" && return 0
    sleep 0.1
  done
  echo "nginx did not start:" >&2
  cat "$1/error.log" >&2
  exit 1
}

# start_nginx: one worker serving the same home; sets NGINX_PORT.
start_nginx() {
  local t=$TMP_ROOT/nginx
  mkdir -p "$t"
  NGINX_PORT=$(free_port)
  write_nginx_conf "$t" 1 1024 <<EOF
  access_log off;
  sendfile on;
  keepalive_requests 1000000;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $HOME_DIR;
  }
EOF
  run_nginx "$t" "http://127.0.0.1:$NGINX_PORT/dist/bench-1k.txt"
}

stop_nginx() {
  kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
  NGINX_PID=
}

# --- Figures ---
declare -A FIGURES # name -> space-separated values of the runs

# record NAME VALUE
record() {
  FIGURES[$1]+="$2 "
}

# wrk_run NAME URL: one wrk run; records NAME_per_s and NAME_median_us.
wrk_run() {
  local name=$1 url=$2 out
  out=$(wrk -t1 -c"$CONNS" -d"${DURATION}s" --latency "$url")
  if grep -q 'Non-2xx' <<<"$out"; then
    echo "$name: non-2xx answers from $url" >&2
    echo "$out" >&2
    exit 1
  fi
  record "${name}_per_s" "$(awk '/^Requests\/sec:/ {printf "%.0f", $2}' <<<"$out")"
  record "${name}_median_us" "$(awk '$1 == "50%" {v=$2; if (v ~ /us$/) {sub(/us/,"",v); x=v} else if (v ~ /ms$/) {sub(/ms/,"",v); x=v*1000} else {sub(/s/,"",v); x=v*1e6}; printf "%.0f", x}' <<<"$out")"
}

# load_run ARGS...: one tarvo-load run; records every RESULT line it prints.
load_run() {
  local out line
  out=$("$LOAD" "$@") || exit 1
  while read -r _ name value _; do
    record "$name" "$value"
  done < <(grep '^RESULT ' <<<"$out")
}

median() {
  tr ' ' '\n' | awk NF | sort -g | awk '{v[NR]=$1} END {if (NR == 0) exit; if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'
}

# fig NAME: the median of the recorded runs.
fig() {
  median <<<"${FIGURES[$1]:-}"
}

# report NAME UNIT [LABEL]: prints the median and the single runs; appends to RESULTS.
report() {
  local m
  m=$(fig "$1")
  printf '%-34s %10s %-5s (runs: %s)\n' "${3:-$1}" "$m" "$2" "${FIGURES[$1]% }"
  if [[ -n $RESULTS ]]; then
    echo "$1 $m $2" >>"$RESULTS"
  fi
}

# ratio A B: 100 * A / B, as a whole percentage.
ratio() {
  awk -v a="$(fig "$1")" -v b="$(fig "$2")" 'BEGIN {if (b > 0) printf "%.0f", 100 * a / b; else print "n/a"}'
}

machine_note() {
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), runs=$RUNS, ${DURATION}s each, $CONNS connections"
}
