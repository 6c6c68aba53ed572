#!/usr/bin/env bash
# Where a request's time goes: runs tarvo-server under callgrind, zeroes the counters after a
# warm-up, sends a bounded load of one kind, dumps the profile and prints the top inclusive
# costs. The profile stays in PROFILE_OUT (default /tmp/tarvo-profile) for callgrind_annotate
# or kcachegrind.
#   bench/profile.sh events|sessions|static|direct [COUNT]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
kind=${1:?usage: profile.sh events|sessions|static|direct [COUNT]}
count=${2:-500}
out_dir=${PROFILE_OUT:-/tmp/tarvo-profile}
mkdir -p "$out_dir"
command -v valgrind >/dev/null || { echo "profile.sh needs valgrind" >&2; exit 1; }

out=$out_dir/callgrind.$kind.out
rm -f "$out"*
start_tarvo valgrind --tool=callgrind --callgrind-out-file="$out" --dump-instr=no
url=http://127.0.0.1:$TARVO_PORT
session_args=(--port "$TARVO_PORT" -c 2 --seconds 600)

case $kind in
events)
  # One session, warmed up by a few events, then COUNT events on it.
  "$LOAD" events "${session_args[@]}" --sessions "${SESSIONS:-1}" --count 20 >/dev/null
  callgrind_control -z "$TARVO_PID" >/dev/null
  "$LOAD" events "${session_args[@]}" --sessions "${SESSIONS:-1}" --count "$count" | grep '^RESULT events_per_s'
  ;;
sessions)
  "$LOAD" sessions "${session_args[@]}" --count 20 >/dev/null
  callgrind_control -z "$TARVO_PID" >/dev/null
  "$LOAD" sessions "${session_args[@]}" --count "$count" | grep '^RESULT sessions_per_s'
  ;;
static | direct)
  path=dist/bench-1k.txt
  [[ $kind == direct ]] && path='demo.dll?x=1'
  curl -s -o /dev/null "$url/$path"
  callgrind_control -z "$TARVO_PID" >/dev/null
  # keep-alive requests, bounded in count
  for _ in $(seq "$count"); do echo "$url/$path"; done | xargs curl -s -o /dev/null --parallel-max 2
  ;;
*)
  echo "unknown kind $kind" >&2
  exit 1
  ;;
esac
callgrind_control -d "$TARVO_PID" >/dev/null
stop_tarvo
dump=$(ls -t "$out"* | grep -v '\.out$' | head -1 || true)
dump=${dump:-$out}
echo "# profile: $dump ($count $kind requests after warm-up)"
total=$(callgrind_annotate "$dump" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
echo "# instructions per request: $((total / count))"
# Inclusive costs, names cut short: template arguments make them unreadable otherwise.
callgrind_annotate --inclusive=yes "$dump" 2>/dev/null |
  grep -E '^ *[0-9,]+ \( *[0-9.]+%\) ' | grep -v 'PROGRAM TOTALS' |
  sed -E 's/ \[[^]]*\]$//; s|/usr/include/||; s|/work/main/||' | cut -c1-180 | head -"${TOP:-60}"
