#!/usr/bin/env bash
# Reaping: 100,000 expired demo sessions destroyed by one manager tick (bench_reaper), and a
# tick that finds nothing to reap among them. FORMS and RUNS may be set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
FORMS=${FORMS:-100000}
need "$BUILD/bench/bench_reaper"

machine_note
for run in $(seq "$RUNS"); do
  for kind in demo plain; do
    args=(--forms "$FORMS")
    [[ $kind == plain ]] && args+=(--plain)
    out=$(TARVO_HOME=$HOME_DIR "$BUILD/bench/bench_reaper" "${args[@]}")
    grep '^#' <<<"$out" | sed 's/^# /# run: /'
    while read -r _ name value _; do
      record "${kind}_$name" "$value"
    done < <(grep '^RESULT ' <<<"$out")
  done
done
report demo_reaper_tick_cpu_ms ms "reap $FORMS demo sessions, CPU"
report demo_reaper_tick_wall_ms ms "reap $FORMS demo sessions, wall"
report demo_reaper_idle_tick_cpu_ms ms "tick, $FORMS live, none due"
report plain_reaper_tick_cpu_ms ms "reap $FORMS plain forms, CPU"
report plain_reaper_tick_wall_ms ms "reap $FORMS plain forms, wall"
echo "goal: reaping $FORMS in one tick under 1000 ms"
