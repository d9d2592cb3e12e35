#!/usr/bin/env bash
# A relayed cast with the real window: the local catalogue site gives HLS episodes (.m3u8, two-
# second transport-stream segments made here with ffmpeg), and gmediarender, started with every
# HLS type filtered out of its sink list as most TVs have it, shows the video on an Xvfb of its
# own. The program (on a second Xvfb) searches, opens the title, chooses the HLS group's
# episode 1 and casts it; the cast must go through the relay on this computer by itself. The
# script writes screenshots (the message, the window while it plays, the renderer's display),
# prints what the cast bar says through the accessibility bus, and asks the renderer twice what
# it does (GetTransportInfo, GetPositionInfo); then seeks to 40 s from the bar and asks again.
# Default folder: build/relay-demo.
# Give the program in MUMIAN_PROGRAM (default: the debug build).
set -euo pipefail
cd "$(dirname "$0")/.."
program="${MUMIAN_PROGRAM:-$PWD/build/debug/src/qt_window/mumian}"
out="${MUMIAN_SCREENSHOTS:-$PWD/build/relay-demo}"
[ -x "$program" ] || { echo "build the program first" >&2; exit 1; }
mkdir -p "$out"
scripts/netns-run dbus-run-session -- bash -c '
  set -euo pipefail
  program=$1 out=$2
  ini="$(dirname "$program")/源站配置.ini"
  source scripts/peers.sh
  start_run "$ini"
  make_two_adapters
  start_xvfb 320x240; renderer_display=$DISPLAY
  start_xvfb 720x640; program_display=$DISPLAY

  mkdir -p "$work/hls"
  (cd "$work/hls" && ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 60 -c:v libx264 \
    -profile:v baseline -preset ultrafast -g 50 -pix_fmt yuv420p -f hls -hls_time 2 -hls_playlist_type vod \
    -hls_segment_filename "plain%d.ts" index.m3u8)
  pids+=($(DISPLAY="$renderer_display" MUMIAN_GMEDIARENDER_VIDEO_SINK=ximagesink start_gmediarender "$work/box" bw1 \
    "客厅电视" uuid:4d696e69-0000-0000-0000-0000000000e3 --port 49494 --mime-filter "$no_hls_sinks"))
  wait_until_announcements_end

  python3 scripts/demo_site.py 18083 "" "$work/hls" 2>"$work/site.log" & pids+=($!)
  write_demo_ini "$ini"

  export DISPLAY="$program_display"
  start_program --accessible "$program"
  open_first_title jia
  sleep 6   # the renderer answers the search
  xdotool mousemove 546 540 click 1   # 投屏播放
  sleep 6
  import -window root "$out/message.png"
  xdotool key Return
  sleep 6
  import -window root "$out/playing.png"
  echo "-- the cast bar while it plays:"
  /usr/bin/python3 scripts/read_cast_bar.py mumian
  DISPLAY="$renderer_display" import -window root "$out/renderer-display.png"
  echo "-- the renderer, asked:"
  ask_renderers_what_they_play 198.51.100.1
  # A seek from the bar, as a screen reader sets the slider: the renderer is given the stream
  # of the relay from the segment holding 40 s, and the bar keeps the timeline of the playlist.
  /usr/bin/python3 scripts/read_cast_bar.py mumian --set 播放进度 40
  sleep 5
  import -window root "$out/sought.png"
  echo "-- the cast bar after seeking to 40 s:"
  /usr/bin/python3 scripts/read_cast_bar.py mumian
  echo "-- the renderer, asked again (its position counts from the segment it was given):"
  ask_renderers_what_they_play 198.51.100.1
  grep -c "GET /hls/" "$work/site.log" | sed "s/^/segment and playlist requests at the origin: /"
' demo-relay-cast "$program" "$out"
