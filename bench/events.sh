#!/usr/bin/env bash
# Events: timer-event round trips ({"m":"event","c":"Timer1"}, which changes a label and so
# answers a one-statement update) on one demo session, then on 1,000 and on 10,000 sessions
# taking turns, and last on one new session while the 11,000 earlier ones stay live and idle,
# over keep-alive loopback. The server's static-file figure is measured in the same run as the
# yardstick. Each run uses a fresh server; the sessions of each step are created on top of the
# earlier ones.
#   bench/events.sh        RUNS, DURATION, CONNS and BUILD may be set
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

machine_note
for run in $(seq "$RUNS"); do
  start_tarvo
  wrk_run static_tarvo "http://127.0.0.1:$TARVO_PORT/dist/bench-1k.txt"
  for n in 1 1000 10000 idle; do
    sessions=$n
    [[ $n == idle ]] && sessions=1
    out=$("$LOAD" events --port "$TARVO_PORT" -c "$CONNS" --sessions "$sessions" \
      --count 10000000 --seconds "$DURATION") || exit 1
    record "events_${n}_per_s" "$(awk '$2 == "events_per_s" {print $3}' <<<"$out")"
    record "events_${n}_median_us" "$(awk '$2 == "events_median_us" {print $3}' <<<"$out")"
    record "events_${n}_p99_us" "$(awk '$2 == "events_p99_us" {print $3}' <<<"$out")"
  done
  stop_tarvo
done

report static_tarvo_per_s req/s "static 1 KiB (yardstick)"
for n in 1 1000 10000 idle; do
  label="events, $n session(s) in turn"
  [[ $n == 1 ]] && label="events, 1 session"
  [[ $n == idle ]] && label="events, 1 session, 11,000 idle"
  report "events_${n}_per_s" 1/s "$label"
  report "events_${n}_median_us" us "  median latency"
  report "events_${n}_p99_us" us "  99th percentile"
done
echo "one session / static:      $(ratio events_1_per_s static_tarvo_per_s) % (goal >= 60 %)"
echo "with 11,000 idle / alone:   $(ratio events_idle_per_s events_1_per_s) % (goal >= 90 %)"
echo "10,000 in turn / one:      $(ratio events_10000_per_s events_1_per_s) %"
echo "1,000 in turn / one:       $(ratio events_1000_per_s events_1_per_s) %"
