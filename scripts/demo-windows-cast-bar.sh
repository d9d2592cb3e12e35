#!/usr/bin/env bash
# The Windows program's cast bar under Wine during a cast to a renderer that really plays.
# Inside the private network namespace the computer gets two adapters; gmediarender runs on the
# second with its video in an X window on an Xvfb of its own (so it decodes in real time), the
# local catalogue site serves a film made here with ffmpeg with byte ranges, and mumian.exe runs
# on a Wine desktop on a second Xvfb: it searches, opens the title, casts episode 1, and
# screenshots are written while it plays and after 暂停 (build/windows-demo/cast-bar-*.png).
# With --relay the episodes are HLS (a master playlist whose high variant is AES-128, from
# make_hls_site) and gmediarender lists no HLS type, as most TVs: the program must relay the
# episode through this computer by itself, and the bar says so (build/windows-demo/relay-*.png).
# Usage: scripts/demo-windows-cast-bar.sh [--relay] [PATH/TO/mumian.exe]
set -euo pipefail
cd "$(dirname "$0")/.."
relay=""
if [ "${1:-}" = "--relay" ]; then relay=1; shift; fi
exe="${1:-$PWD/build/windows-package/mumian/mumian.exe}"
out="$PWD/build/windows-demo"
[ -f "$exe" ] || { echo "build the package first: bash scripts/package-windows.sh" >&2; exit 1; }
for tool in gmediarender ffmpeg Xvfb xdotool import; do
  command -v $tool >/dev/null || { echo "$tool is not installed: bash scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$out"
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wineserver -k 2>/dev/null || true
scripts/netns-run bash -c '
  set -euo pipefail
  exe=$1 out=$2 relay=$3
  prefix=cast-bar
  wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
  source scripts/wine-desktop.sh
  start_run
  make_two_adapters

  start_xvfb 320x240; renderer_display=$DISPLAY
  sinks=()
  if [ -n "$relay" ]; then
    prefix=relay
    make_hls_site "$work/hls" 120
    cp "$work/hls/master.m3u8" "$work/hls/index.m3u8"
    sinks=(--mime-filter "$no_hls_sinks")
  else
    ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 120 -c:v libvpx -b:v 100k -g 10 -an "$work/film.webm"
  fi
  pids+=($(MUMIAN_GMEDIARENDER_VIDEO_SINK=ximagesink start_gmediarender "$work/box" bw1 "书房盒子" \
    uuid:4d696e69-0000-0000-0000-0000000000d3 "${sinks[@]}"))
  wait_until_announcements_end
  if [ -n "$relay" ]; then
    python3 scripts/demo_site.py 18083 "" "$work/hls" 2>"$work/site.log" & pids+=($!)
  else
    python3 scripts/demo_site.py 18083 "$work/film.webm" 2>"$work/site.log" & pids+=($!)
  fi

  start_wine_desktop 1000x800
  mkdir -p "$work/mumian"
  cp "$exe" "$work/mumian/mumian.exe"
  write_demo_ini "$work/mumian/源站配置.ini"
  (cd "$work/mumian" && "$wine" explorer /desktop=mumian,760x680 "$work/mumian/mumian.exe" >"$work/wine.log" 2>&1) & pids+=($!)
  sleep 8
  shot() { import -window root -crop 760x680+0+0 +repage "$out/$prefix-$1.png"; echo "demo-windows-cast-bar: $out/$prefix-$1.png"; }
  # The client area starts at about (54, 73) on the Wine desktop.
  xdotool mousemove 300 93 click 1
  xdotool type --delay 60 "liulang"
  xdotool key Return
  sleep 3
  xdotool mousemove 150 145 click --repeat 2 --delay 80 1
  sleep 6                             # gmediarender answers the searches of the program
  xdotool mousemove 550 563 click 1   # 投屏播放
  sleep 5
  shot message
  xdotool key Return
  sleep 5
  shot playing
  DISPLAY="$renderer_display" import -window root "$out/$prefix-renderer-display.png"
  xdotool mousemove 468 597 click 1   # 暂停
  sleep 3
  shot paused
  ask_renderers_what_they_play 198.51.100.1
' demo-windows-cast-bar "$exe" "$out" "$relay"
