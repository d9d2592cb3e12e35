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
  work=$(mktemp -d)
  pids=()
  cleanup() {
    "$wineserver" -k 2>/dev/null || true
    for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
  }
  trap cleanup EXIT
  source scripts/peers.sh
  source scripts/wine-desktop.sh
  make_two_adapters

  start_xvfb 320x240; pids+=($XVFB_PID); renderer_display=$DISPLAY
  sinks=()
  if [ -n "$relay" ]; then
    prefix=relay
    make_hls_site "$work/hls" 120
    cp "$work/hls/master.m3u8" "$work/hls/index.m3u8"
    sinks=(--mime-filter "$no_hls_sinks")
  else
    ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 120 -c:v libvpx -b:v 100k -g 10 -an "$work/film.webm"
  fi
  mkdir -p "$work/box"
  setsid env CHARSET=UTF-8 HOME="$work/box" DISPLAY="$renderer_display" gmediarender -I bw1 -f "书房盒子" \
    -u uuid:4d696e69-0000-0000-0000-0000000000d3 --gstout-videosink ximagesink --gstout-audiosink fakesink "${sinks[@]}" \
    >"$work/box/gmediarender.log" 2>&1 & pids+=($!)
  wait_until_announcements_end
  if [ -n "$relay" ]; then
    python3 scripts/demo_site.py 18083 "" "$work/hls" 2>"$work/site.log" & pids+=($!)
  else
    python3 scripts/demo_site.py 18083 "$work/film.webm" 2>"$work/site.log" & pids+=($!)
  fi

  start_xvfb 1000x800; pids+=($XVFB_PID)
  make_wine_prefix
  "$wineserver" -p
  link_cjk_fonts
  mkdir -p "$work/mumian"
  cp "$exe" "$work/mumian/mumian.exe"
  printf "[源站配置]\r\n数量=1\r\n解析地址=\r\n[源站]\r\n1=http://127.0.0.1:18083/list.json?wd=|本地\r\n" \
    | iconv -f UTF-8 -t CP936 >"$work/mumian/源站配置.ini"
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
