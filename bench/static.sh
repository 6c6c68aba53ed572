#!/usr/bin/env bash
# Static files: a 1 KiB file from dist/ served by tarvo-server and by nginx (one worker,
# sendfile, no access log) in the same run, then the two forms of a direct library call
# (the library is loaded and unloaded per call: no session keeps it loaded here).
#   bench/static.sh        RUNS, DURATION, CONNS and BUILD may be set in the environment
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v wrk >/dev/null && command -v nginx >/dev/null || {
  echo "static.sh needs wrk and nginx (apt-get install wrk nginx-light)" >&2
  exit 1
}

start_nginx
start_tarvo
file=dist/bench-1k.txt
direct_cmd='%7B%22m%22:%22direct%22,%22n%22:%22demo%22,%22data%22:%22x%22%7D'
[[ $(curl -s "http://127.0.0.1:$TARVO_PORT/demo.dll?x=1") == 'demo%3A x%3D1' ]] || {
  echo "the direct call did not answer as expected" >&2
  exit 1
}

machine_note
for run in $(seq "$RUNS"); do
  # Interleaved, so that a change in the machine's load falls on every figure alike.
  wrk_run static_tarvo "http://127.0.0.1:$TARVO_PORT/$file"
  wrk_run static_nginx "http://127.0.0.1:$NGINX_PORT/$file"
  wrk_run direct_path "http://127.0.0.1:$TARVO_PORT/demo.dll?x=1"
  wrk_run direct_command "http://127.0.0.1:$TARVO_PORT/$direct_cmd"
done

report static_tarvo_per_s req/s "static 1 KiB, tarvo-server"
report static_nginx_per_s req/s "static 1 KiB, nginx 1 worker"
report direct_path_per_s req/s "direct call /demo.dll?x=1"
report direct_command_per_s req/s "direct call, command form"
report static_tarvo_median_us us "static tarvo median latency"
report static_nginx_median_us us "static nginx median latency"
report direct_path_median_us us "direct path median latency"
report direct_command_median_us us "direct command median latency"
echo "tarvo / nginx static:          $(ratio static_tarvo_per_s static_nginx_per_s) % (goal >= 100 %)"
echo "direct path / tarvo static:    $(ratio direct_path_per_s static_tarvo_per_s) % (goal >= 80 %)"
echo "direct command / tarvo static: $(ratio direct_command_per_s static_tarvo_per_s) % (goal >= 80 %)"
