#!/usr/bin/env bash
# Builds the core and the Win32 window for 64-bit Windows (MinGW-w64, static libraries from scripts/windows-deps.sh)
# and runs its test suite under Wine, inside the private network namespace.
#
# Wine's server process owns the sockets of every Windows program of its prefix, so the server
# must start inside the namespace: any server of this prefix is ended first, the prefix is
# made (once) and a persistent server started in there, then ctest runs every test executable
# through Wine.
#
# Usage: scripts/test-windows.sh [CTEST ARGS...]     (e.g. -R EncodingTest, --output-on-failure)
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEPREFIX="$PWD/build/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no prompt for Mono or Gecko
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

if [ "${1:-}" != "--inside-namespace" ]; then
  bash scripts/windows-deps.sh
  cmake --preset windows
  cmake --build --preset windows
  # A server of this prefix that runs outside the namespace would open sockets on the host.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  exec bash scripts/netns-run bash scripts/test-windows.sh --inside-namespace "$@"
fi
shift

# The window tests draw, and Wine draws on an X display: an Xvfb of this run, inside the
# namespace, before the server starts (every Wine process of the run then uses it).
source scripts/wine-desktop.sh
XVFB_PID=""
if command -v Xvfb >/dev/null; then start_xvfb 1024x768; fi
make_wine_prefix
# One persistent server for the whole run (each test then starts in about 45 ms, not 3 s), and
# Wine's background services started once with their output on /dev/null: started by the first
# test instead, they would hold ctest's output pipe open and ctest would never finish.
"$wineserver" -p
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

status=0
ctest --preset windows "$@" || status=$?
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
exit $status
