#!/usr/bin/env bash
# App isolation: the same figures with apps in the server process ("isolation": "none") and in
# worker processes with 1 and 2 workers per app, each beside nginx's static figure of the same
# run: events per second on one session and on 1,000 in turn (with the median latency, whose
# difference between the modes is the channel's cost per event), new sessions per second
# (bootstrap page + init), and resident memory per live session summed over the server and
# its workers.
#   bench/isolation.sh     RUNS, DURATION, CONNS, SESSIONS and BUILD may be set
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
SESSIONS=${SESSIONS:-10000}

# The resident memory of a server and its workers, in KiB.
tree_rss_kib() {
  local pid=$1 total=0 p
  for p in "$pid" $(cat "/proc/$pid/task/$pid/children" 2>/dev/null); do
    total=$((total + $(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

machine_note
start_nginx
for run in $(seq "$RUNS"); do
  wrk_run static_nginx "http://127.0.0.1:$NGINX_PORT/dist/bench-1k.txt"
  for mode in none process1 process2; do
    case $mode in
    none) echo '{"isolation": "none", "max_sessions_per_address": 0}' >"$HOME_DIR/config.json" ;;
    process1) echo '{"isolation": "process", "workers_per_app": 1, "max_sessions_per_address": 0}' \
      >"$HOME_DIR/config.json" ;;
    process2) echo '{"isolation": "process", "workers_per_app": 2, "max_sessions_per_address": 0}' \
      >"$HOME_DIR/config.json" ;;
    esac
    start_tarvo
    for n in 1 1000; do
      out=$("$LOAD" events --port "$TARVO_PORT" -c "$CONNS" --sessions "$n" \
        --count 10000000 --seconds "$DURATION") || exit 1
      record "${mode}_events_${n}_per_s" "$(awk '$2 == "events_per_s" {print $3}' <<<"$out")"
      record "${mode}_events_${n}_median_us" "$(awk '$2 == "events_median_us" {print $3}' <<<"$out")"
    done
    out=$("$LOAD" sessions --port "$TARVO_PORT" -c "$CONNS" --count 1000000 \
      --seconds "$DURATION") || exit 1
    record "${mode}_sessions_per_s" "$(awk '$2 == "sessions_per_s" {print $3}' <<<"$out")"
    stop_tarvo
    # Memory on a server of its own.
    start_tarvo
    "$LOAD" events --port "$TARVO_PORT" -c "$CONNS" --sessions 1 --count 0 >/dev/null || exit 1
    before=$(tree_rss_kib "$TARVO_PID")
    "$LOAD" events --port "$TARVO_PORT" -c "$CONNS" --sessions "$SESSIONS" --count 0 >/dev/null ||
      exit 1
    after=$(tree_rss_kib "$TARVO_PID")
    record "${mode}_rss_per_session_kib" "$(awk -v a="$after" -v b="$before" -v n="$SESSIONS" \
      'BEGIN {printf "%.1f", (a - b) / n}')"
    stop_tarvo
  done
  bench_config
done

report static_nginx_per_s req/s "nginx static 1 KiB (one worker)"
for mode in none process1 process2; do
  report "${mode}_events_1_per_s" 1/s "$mode: events, 1 session"
  report "${mode}_events_1_median_us" us "$mode:   median latency"
  report "${mode}_events_1000_per_s" 1/s "$mode: events, 1,000 in turn"
  report "${mode}_events_1000_median_us" us "$mode:   median latency"
  report "${mode}_sessions_per_s" 1/s "$mode: new sessions (page + init)"
  report "${mode}_rss_per_session_kib" KiB "$mode: RSS per live session"
  echo "$mode: events on one session / nginx static: $(ratio "${mode}_events_1_per_s" static_nginx_per_s) %"
done
