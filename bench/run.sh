#!/usr/bin/env bash
# Builds what the benchmarks need and runs them all; the output also goes to
# bench/last-run.txt (not committed). RUNS, DURATION, CONNS and BUILD may be set.
set -euo pipefail
dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${BUILD:-$dir/../build-bench}
if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$dir/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF
fi
ninja -C "$build" -j"${JOBS:-2}" tarvo-server tarvo_renderers app_demo tarvo_dist tarvo-load \
  bench_pages bench_reaper
export BUILD=$build
{
  for part in static sessions events reaper; do
    echo "== $part"
    "$dir/$part.sh"
  done
} 2>&1 | tee "$dir/last-run.txt"
