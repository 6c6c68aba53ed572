#!/usr/bin/env bash
# Reload latency: the time from a rebuilt app being moved over apps/reload.dll to the first new
# session that runs it, polling with "init" commands (curl; each poll costs a few ms of the
# figure). Default quiet period of the folder watch (TARVO_RELOAD_QUIET_MS unset, 200 ms).
# Uses the reload test builds (tests/session-home/builds, built with the tests).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILDS=$BUILD/tests/session-home/builds
need "$BUILDS/reload_first.dll" "$BUILDS/reload_second.dll"

cp "$BUILDS/reload_first.dll" "$HOME_DIR/apps/reload.dll"
start_tarvo

command='{"m":"init","url":"reload.qx","params":"","os":1,"clientwidth":800,"clientheight":600,"bodywidth":800,"bodyheight":600,"innerwidth":800,"innerheight":600,"screenwidth":1920,"screenheight":1080,"availwidth":1920,"availheight":1040,"devicepixelratio":1,"orientation":"0"}'
path=${command//\{/%7B}
path=${path//\}/%7D}
path=${path//\"/%22}
path=${path//:/%3A}
path=${path//,/%2C}
serves() { # serves BUILD: whether a new session gets that build
  local page
  page=$(curl -s --path-as-is "http://127.0.0.1:$TARVO_PORT/$path") || return 1
  [[ $page == *"build $1"* ]]
}
serves first || { echo "the first build is not served" >&2; exit 1; }

machine_note
next=second
for run in $(seq "$RUNS"); do
  cp "$BUILDS/reload_$next.dll" "$HOME_DIR/apps/.reload.part"
  start=$(date +%s%N)
  mv "$HOME_DIR/apps/.reload.part" "$HOME_DIR/apps/reload.dll"
  until serves "$next"; do
    (($(date +%s%N) - start < 30000000000)) || { echo "no new build after 30 s" >&2; exit 1; }
  done
  record reload_ms "$((($(date +%s%N) - start) / 1000000))"
  [[ $next == second ]] && next=first || next=second
done
report reload_ms ms "app replaced -> new session on it"
echo "goal: under 1000 ms"
