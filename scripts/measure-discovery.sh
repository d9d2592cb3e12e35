#!/usr/bin/env bash
# Two figures of discovery, from the release build inside the private network namespace:
# the time from a renderer's answer to its device-box entry (discovery_bench), and the
# program's processor time while it sits idle with discovery listening (no busy loop: the
# receive threads sleep in their waits). Build first: scripts/bench.sh or scripts/run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
program="$PWD/build/release/src/qt_window/mumian"
bench="$PWD/build/release/bench/discovery_bench"
[ -x "$program" ] && [ -x "$bench" ] || { echo "build the release preset first: bash scripts/bench.sh" >&2; exit 1; }
seconds="${1:-10}"
scripts/netns-run "$bench"
scripts/netns-run bash -c '
  set -euo pipefail
  program=$1 seconds=$2
  work=$(mktemp -d)
  pids=()
  cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
  trap cleanup EXIT
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 720x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 & pids+=($!)
  read -r -t 20 number <"$work/display"
  export DISPLAY=":$number"
  "$program" >"$work/program.log" 2>&1 & app=$!; pids+=($app)
  sleep 3  # start-up and the first round of searches are over
  ticks() { awk "{print \$14 + \$15}" "/proc/$app/stat"; }
  before=$(ticks)
  sleep "$seconds"
  after=$(ticks)
  hz=$(getconf CLK_TCK)
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
    "BEGIN { printf \"idle processor time: %.3f s over %d s (%.2f%%)\n\", t / hz, s, 100 * t / hz / s }"
' measure-discovery "$program" "$seconds"
