#!/usr/bin/env bash
# The Windows program beside the Linux one: the size of each stripped executable, and the time
# from starting it until its window is on the X display (xdotool finds it by its title), each
# started 5 times on Xvfb inside the private network namespace. mumian.exe runs under Wine with
# the prefix's server already up, as on a Windows machine whose system is running.
# Build first: scripts/package-windows.sh and scripts/run.sh (the release build).
set -euo pipefail
cd "$(dirname "$0")/.."
exe="$PWD/build/windows-package/mumian/mumian.exe"
linux="$PWD/build/release/src/qt_window/mumian"
[ -f "$exe" ] || { echo "build the package first: bash scripts/package-windows.sh" >&2; exit 1; }
[ -x "$linux" ] || { echo "build the Linux program first: bash scripts/run.sh" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
strip -o "$work/mumian" "$linux"
echo "size: mumian.exe (static, stripped) $(stat -c %s "$exe") bytes; Linux mumian (stripped, Qt shared) $(stat -c %s "$work/mumian") bytes"

export WINEPREFIX="$PWD/build/windows-package/wine-measure" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wineserver -k 2>/dev/null || true
scripts/netns-run bash -c '
  set -euo pipefail
  exe=$1 linux=$2 work=$3
  wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
  pids=()
  cleanup() {
    "$wineserver" -k 2>/dev/null || true
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  }
  trap cleanup EXIT
  source scripts/wine-desktop.sh
  start_xvfb 800x640; pids+=($XVFB_PID)
  make_wine_prefix
  "$wineserver" -p
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1
  mkdir -p "$work/portable" && cp "$exe" "$work/portable/"
  # Milliseconds from the start until a window titled 木棉 exists; the program is then closed.
  measure() {
    local start end pid
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    # Polled every 20 ms (xdotool'"'"'s own --sync waits in steps of half a second).
    until xdotool search --name "木棉" >/dev/null 2>&1; do sleep 0.02; done
    end=$(date +%s%N)
    xdotool search --name "木棉" windowclose 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    sleep 1
    echo $(( (end - start) / 1000000 ))
  }
  for what in windows linux; do
    times=()
    for _ in 1 2 3 4 5; do
      if [ $what = windows ]; then
        times+=("$(measure "$wine" "$work/portable/mumian.exe")")
      else
        times+=("$(measure env QT_QPA_PLATFORM=xcb "$linux")")
      fi
    done
    echo "start-up until the window is up, $what: ${times[*]} ms"
  done
' measure-windows "$exe" "$work/mumian" "$work"
