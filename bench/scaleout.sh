#!/usr/bin/env bash
# Scale-out: events per second and new sessions per second through nginx configured by
# deploy/render-nginx-conf, with one, two and three instances, beside one instance without
# nginx. Each instance has a home of its own (the demo app, renderers, dist/, and a config.json
# that lists nginx among "trusted_proxies"). Sessions spread over the instances by their shunt
# flags, as pages spread them.
#   bench/scaleout.sh      RUNS, DURATION, CONNS (default 8), SESSIONS (event sessions,
#                          default 1000), NGINX_WORKERS (default 1) and BUILD may be set
set -euo pipefail
CONNS=${CONNS:-8}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
SESSIONS=${SESSIONS:-1000}
NGINX_WORKERS=${NGINX_WORKERS:-1}
DEPLOY=$BENCH_DIR/../deploy

# start_instances N: N servers, each in a home of its own; sets PORTS.
start_instances() {
  local i home
  PORTS=()
  for i in $(seq "$1"); do
    home=$TMP_ROOT/instance$i
    rm -rf "$home"
    mkdir -p "$home"
    ln -s "$HOME_DIR/apps" "$HOME_DIR/vcls" "$HOME_DIR/dist" "$home/"
    echo '{"trusted_proxies": ["127.0.0.1"], "max_sessions_per_address": 0}' >"$home/config.json"
    local saved=$HOME_DIR
    HOME_DIR=$home start_tarvo
    HOME_DIR=$saved
    PORTS+=("127.0.0.1:$TARVO_PORT")
  done
}

stop_instances() {
  local p
  for p in "${TARVO_PIDS[@]}"; do
    kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
  done
  TARVO_PIDS=()
}

# start_balancer: nginx with the deploy configuration for PORTS; sets NGINX_PORT.
start_balancer() {
  local t=$TMP_ROOT/balancer
  rm -rf "$t"
  mkdir -p "$t"
  NGINX_PORT=$(free_port)
  "$DEPLOY/render-nginx-conf" --listen "127.0.0.1:$NGINX_PORT" --dist "$HOME_DIR/dist" --access-log off \
    "${PORTS[@]}" >"$t/tarvo.conf"
  write_nginx_conf "$t" "$NGINX_WORKERS" 4096 <<CONF
  include /etc/nginx/mime.types;
  access_log off;
  keepalive_requests 1000000;
  include $t/tarvo.conf;
CONF
  run_nginx "$t" "http://127.0.0.1:$NGINX_PORT/dist/vue.js"
}

# measure NAME PORT: new sessions, then events on SESSIONS sessions, against PORT.
measure() {
  local out
  out=$("$LOAD" sessions --port "$2" -c "$CONNS" --count 1000000 --seconds "$DURATION") || exit 1
  record "${1}_sessions_per_s" "$(awk '$2 == "sessions_per_s" {print $3}' <<<"$out")"
  out=$("$LOAD" events --port "$2" -c "$CONNS" --sessions "$SESSIONS" --count 100000000 \
    --seconds "$DURATION") || exit 1
  record "${1}_events_per_s" "$(awk '$2 == "events_per_s" {print $3}' <<<"$out")"
  record "${1}_events_median_us" "$(awk '$2 == "events_median_us" {print $3}' <<<"$out")"
}

machine_note
echo "# nginx: $NGINX_WORKERS worker(s); $SESSIONS sessions for the event runs"
for run in $(seq "$RUNS"); do
  start_instances 1
  measure direct "${PORTS[0]##*:}"
  stop_instances
  for n in 1 2 3; do
    start_instances "$n"
    start_balancer
    measure "nginx$n" "$NGINX_PORT"
    stop_nginx
    stop_instances
  done
done

for name in direct nginx1 nginx2 nginx3; do
  label="$name"
  [[ $name == direct ]] && label="1 instance, no nginx"
  [[ $name == nginx* ]] && label="nginx + ${name#nginx} instance(s)"
  report "${name}_sessions_per_s" 1/s "$label: new sessions"
  report "${name}_events_per_s" 1/s "$label: events"
  report "${name}_events_median_us" us "  event median latency"
done
echo "nginx's cost, 1 instance (events, sessions): $(ratio nginx1_events_per_s direct_events_per_s) %, $(ratio nginx1_sessions_per_s direct_sessions_per_s) % of direct"
echo "scaling 2 / 1 (events, sessions): $(ratio nginx2_events_per_s nginx1_events_per_s) %, $(ratio nginx2_sessions_per_s nginx1_sessions_per_s) %"
echo "scaling 3 / 1 (events, sessions): $(ratio nginx3_events_per_s nginx1_events_per_s) %, $(ratio nginx3_sessions_per_s nginx1_sessions_per_s) %"
