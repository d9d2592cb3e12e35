#!/usr/bin/env bash
# The Windows build relays under Wine. Inside the private network namespace, with a veth pair
# (bv0 192.0.2.1 - bv1 192.0.2.2), gmediarender starts first on bv1, its sink list naming no
# HLS type as most TVs have it and its sinks keeping real time, and announces itself; once it
# has been quiet for 3 s, tests/tools/relay_probe.exe runs under Wine for each HLS kind a local
# origin serves: a master playlist whose higher variant is AES-128 without an IV attribute
# (then a seek to 12 s, as from the cast bar), segments behind a PNG header, and fMP4. Its own
# cast session finds the renderer with its search, asks its sink list, decides to relay, and
# the relay inside Wine serves gmediarender, which must report PLAYING with its position
# advancing (relay_probe exits 0 then). Beside the renderer, on its address, a strict TV
# (scripts/relayed_stream_check.py) reads the same relayed address and compares the bytes with
# the decrypted segments (image header cut; the init section and fragments for fMP4); asked
# from another address (192.0.2.1) the relay must answer 403, and with another token 404.
#
# Needs the Windows build of relay_probe (scripts/test-windows.sh makes it; or cmake --build
# --preset windows --target relay_probe).
set -euo pipefail
cd "$(dirname "$0")/.."
probe="$PWD/build/windows/tests/relay_probe.exe"
[ -f "$probe" ] || { echo "relay-windows: missing $probe" >&2; exit 1; }
command -v gmediarender >/dev/null || { echo "gmediarender is not installed: bash scripts/install-deps.sh" >&2; exit 1; }

export WINEPREFIX="$PWD/build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
bash scripts/netns-run bash -c '
  set -euo pipefail
  probe=$1
  source scripts/peers.sh
  source scripts/wine-desktop.sh
  start_run
  make_two_adapters

  site=$work/site
  make_hls_site "$site" 24
  setsid python3 -m http.server 18085 --bind 127.0.0.1 --directory "$site" >"$work/origin.log" 2>&1 & pids+=($!)
  pids+=($(start_gmediarender "$work" bv1 "客厅电视" uuid:4d696e69-0000-0000-0000-0000000000f1 \
    --port 49495 --mime-filter "$no_hls_sinks"))
  wait_until_announcements_end

  make_wine_prefix
  start_wine_server
  segments() { local i=0; while [ -f "$site/$1$i.$2" ]; do echo "$site/$1$i.$2"; i=$((i + 1)); done; }
  status=0
  # kind, what the strict TV must read, relay_probe seconds to watch (and a seek)
  run() {
    local kind=$1 files=$2
    shift 2
    echo "== $kind.m3u8: Windows build under Wine, its cast session relaying to gmediarender"
    # shellcheck disable=SC2086
    python3 scripts/relayed_stream_check.py http://192.0.2.2:49495/description.xml 192.0.2.2 192.0.2.1 30 $files \
      >"$work/check-$kind.log" 2>&1 &
    local check=$! i
    for i in $(seq 100); do grep -q "waiting" "$work/check-$kind.log" && break; sleep 0.1; done
    local played=0 checked=0
    /usr/lib/wine/wine64 "$probe" "http://127.0.0.1:18085/$kind.m3u8" session "$@" || played=$?
    wait $check || checked=$?
    cat "$work/check-$kind.log"
    echo "$kind: relay_probe.exe exit $played, strict TV exit $checked"
    [ $played -eq 0 ] && [ $checked -eq 0 ] || status=1
  }
  run master "$(segments plain ts)" 5 12
  run png "$(segments plain ts)" 5
  run fmp4 "$site/init.mp4 $(segments frag m4s)" 5
  if [ $status -ne 0 ]; then
    echo "== gmediarender'"'"'s log (errors)"
    grep -i "error\|warn" "$work/gmediarender.log" | head -20 || true
  fi
  exit $status
' relay-windows "$probe"
