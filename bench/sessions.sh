#!/usr/bin/env bash
# Sessions: (a) the in-process cost of a demo page (bench_pages), (b) new sessions per second
# over loopback, each a bootstrap page GET and an "init" command, (c) the server's resident
# memory per live demo session, read from /proc/<pid>/status around 10,000 "init"s.
#   bench/sessions.sh      RUNS, DURATION, CONNS, SESSIONS and BUILD may be set
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
SESSIONS=${SESSIONS:-10000}

machine_note
if [[ -x $BUILD/bench/bench_pages ]]; then
  # CPU time is the figure that matters on a shared machine; wall time is reported beside it.
  out=$(TARVO_HOME=$HOME_DIR "$BUILD/bench/bench_pages" --benchmark_repetitions="$RUNS" \
    --benchmark_report_aggregates_only=true \
    --benchmark_filter='BM_(DemoPage|InitAnswer|SessionLifetime)$' 2>/dev/null)
  while read -r name wall cpu; do
    FIGURES[${name}_us]=$cpu
    FIGURES[${name}_wall_us]=$wall
  done < <(awk '$1 ~ /^BM_/ && $1 !~ /_(mean|stddev|cv)$/ && $3 == "us" && $5 == "us" {
    sub(/_median$/, "", $1); print $1, $2, $4}' <<<"$out")
  report BM_DemoPage_us us "demo page generation, CPU"
  report BM_DemoPage_wall_us us "demo page generation, wall"
  report BM_InitAnswer_us us "init answer after qxLoad, CPU"
  report BM_SessionLifetime_us us "qxLoad + answer + destroy, CPU"
else
  echo "bench_pages not built (Google Benchmark missing): page figures skipped" >&2
fi

for run in $(seq "$RUNS"); do
  start_tarvo
  load_run sessions --port "$TARVO_PORT" -c "$CONNS" --count 1000000 --seconds "$DURATION"
  stop_tarvo
  # Memory on a server of its own: "init" alone, no page GET.
  start_tarvo
  load_run events --port "$TARVO_PORT" -c "$CONNS" --sessions $((SESSIONS + 1)) --count 0 \
    --pid "$TARVO_PID"
  stop_tarvo
done

report sessions_per_s 1/s "new sessions (page + init)"
report sessions_median_us us "new session median latency"
report inits_per_s 1/s "inits alone"
report rss_before_kib KiB "server RSS after one session"
report rss_after_kib KiB "server RSS after $SESSIONS more"
report rss_per_session_kib KiB "RSS per live session"
echo "goals: new sessions >= 5000/s, RSS per session <= 15 KB (14.6 KiB)"
