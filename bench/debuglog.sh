#!/usr/bin/env bash
# Debug mode under load: 20,000 requests to a server started with --debug, each logged in
# several lines (its path among them), against the server's resident memory. The log pane keeps
# a bounded number of lines, so memory after the first 2,000 requests and after all 20,000 must
# stay close. The events go to one session, whose own memory does not grow.
#   bench/debuglog.sh      RUNS, CONNS and BUILD may be set; REQUESTS (default 20000)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
REQUESTS=${REQUESTS:-20000}
WARM=$((REQUESTS / 10))

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

machine_note
for run in $(seq "$RUNS"); do
  out=$TMP_ROOT/debug.$run.out
  # The log goes to a file that keeps up, so no line is dropped on its way out.
  "$BUILD/tarvo-server" --headless --debug --home "$HOME_DIR" 0 >"$out" 2>&1 &
  TARVO_PID=$!
  TARVO_PIDS+=("$TARVO_PID")
  TARVO_PORT=
  for _ in $(seq 1200); do
    TARVO_PORT=$(sed -n 's|.*listening on http://0.0.0.0:\([0-9]*\)/.*|\1|p' "$out")
    [[ -n $TARVO_PORT ]] && break
    sleep 0.1
  done
  [[ -n $TARVO_PORT ]] || { cat "$out" >&2; exit 1; }
  "$LOAD" events --port "$TARVO_PORT" -c "$CONNS" --sessions 1 --count "$WARM" >/dev/null
  before=$(rss_kib "$TARVO_PID")
  "$LOAD" events --port "$TARVO_PORT" -c "$CONNS" --sessions 1 \
    --count $((REQUESTS - WARM)) >/dev/null
  after=$(rss_kib "$TARVO_PID")
  record debug_rss_warm_kib "$before"
  record debug_rss_end_kib "$after"
  record debug_rss_growth_kib $((after - before))
  record debug_log_bytes "$(stat -c %s "$out")"
  stop_tarvo
done
report debug_rss_warm_kib KiB "RSS after $WARM debug requests"
report debug_rss_end_kib KiB "RSS after $REQUESTS"
report debug_rss_growth_kib KiB "growth over the last $((REQUESTS - WARM))"
report debug_log_bytes B "log written to stdout"
growth=$(fig debug_rss_growth_kib)
echo "goal: growth over the last $((REQUESTS - WARM)) requests under 2048 KiB:" \
  "$([[ $growth -lt 2048 ]] && echo met || echo 'NOT met')"
