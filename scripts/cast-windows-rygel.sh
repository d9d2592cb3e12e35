#!/usr/bin/env bash
# The Windows build casts to a real renderer: inside the private network namespace Rygel's
# playbin renderer starts first on the Linux side and announces itself; once it has been quiet
# for 3 s, tests/tools/cast_probe.exe runs under Wine, finds Rygel with its search, casts a
# local video address and prints what Rygel reports it plays. The Linux build's cast_probe
# runs the same way after it, for comparison.
#
# Needs both builds (scripts/test.sh makes them; or cmake --build --preset debug --target
# cast_probe and cmake --build --preset windows --target cast_probe).
set -euo pipefail
cd "$(dirname "$0")/.."
linux="$PWD/build/debug/tests/cast_probe"
windows="$PWD/build/windows/tests/cast_probe.exe"
for f in "$linux" "$windows"; do
  [ -f "$f" ] || { echo "cast-windows-rygel: missing $f" >&2; exit 1; }
done
command -v rygel >/dev/null || { echo "rygel is not installed: bash scripts/install-deps.sh" >&2; exit 1; }

export WINEPREFIX="$PWD/build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
bash scripts/netns-run bash -c '
  set -euo pipefail
  linux=$1 windows=$2
  source scripts/peers.sh
  source scripts/wine-desktop.sh
  start_run

  # Rygel HEADs the address before it takes it: the demo site answers with a video type and
  # DLNA features.
  python3 scripts/demo_site.py 18084 2>/dev/null & pids+=($!)
  pids+=($(start_rygel "$work" "客厅 Rygel"))
  wait_until_announcements_end

  start_wine_server
  status=0
  echo "== Windows build under Wine"
  /usr/lib/wine/wine64 "$windows" "http://127.0.0.1:18084/film.mp4?part=1&token=w" 6 || status=1
  echo "== Linux build"
  "$linux" "http://127.0.0.1:18084/film.mp4?part=2&token=l" 6 || status=1
  exit $status
' cast-windows-rygel "$linux" "$windows"
