#!/usr/bin/env bash
# The cast bar during a cast to a renderer that really plays, for looking at it and for reading
# it as a screen reader does. Inside the private network namespace the computer gets two
# adapters; gmediarender (libupnp refuses the loopback) runs on the second with its GStreamer
# showing the video in an X window on an Xvfb of its own, so it decodes in real time and reports
# a position that advances. The local catalogue site serves a film made here with ffmpeg (VP8 in
# WebM, video only) with byte ranges. The program, on a second Xvfb with the accessibility bus,
# searches, opens the title and casts episode 1; then screenshots are written while it plays,
# after 暂停 (the button reads 继续), and after a screen reader set 音量 and 播放进度 through the
# accessibility interface, with what the bar says through that interface printed each time, and
# one screenshot of the renderer's own display. Default folder: build/release/cast-bar.
# Build first with scripts/run.sh (or give the program in MUMIAN_PROGRAM).
set -euo pipefail
cd "$(dirname "$0")/.."
program="${MUMIAN_PROGRAM:-$PWD/build/release/src/qt_window/mumian}"
out="${MUMIAN_SCREENSHOTS:-$PWD/build/release/cast-bar}"
[ -x "$program" ] || { echo "build the program first: bash scripts/run.sh" >&2; exit 1; }
for tool in gmediarender ffmpeg Xvfb xdotool import dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v $tool >/dev/null || { echo "$tool is not installed: bash scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$out"
scripts/netns-run dbus-run-session -- bash -c '
  set -euo pipefail
  program=$1 out=$2
  ini="$(dirname "$program")/源站配置.ini"
  source scripts/peers.sh
  start_run "$ini"
  make_two_adapters

  # Two displays: the renderer shows its video on one, the program runs on the other.
  start_xvfb 320x240; renderer_display=$DISPLAY
  start_xvfb 720x640; program_display=$DISPLAY

  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 120 -c:v libvpx -b:v 100k -g 10 -an "$work/film.webm"
  pids+=($(DISPLAY="$renderer_display" MUMIAN_GMEDIARENDER_VIDEO_SINK=ximagesink start_gmediarender "$work/box" bw1 \
    "书房盒子" uuid:4d696e69-0000-0000-0000-0000000000d2))
  wait_until_announcements_end

  python3 scripts/demo_site.py 18083 "$work/film.webm" 2>"$work/site.log" & pids+=($!)
  write_demo_ini "$ini"

  export DISPLAY="$program_display"
  start_program --accessible "$program"
  read_bar() { echo "-- the cast bar, $1:"; /usr/bin/python3 scripts/read_cast_bar.py mumian "${@:2}"; }
  read_bar "before a cast"
  open_first_title jia
  sleep 6   # the renderer answers the search
  xdotool mousemove 546 540 click 1   # 投屏播放
  sleep 4
  import -window root "$out/message.png"
  xdotool key Return
  sleep 5
  import -window root "$out/playing.png"
  read_bar "playing"
  DISPLAY="$renderer_display" import -window root "$out/renderer-display.png"
  xdotool mousemove 464 574 click 1   # 暂停
  sleep 2
  import -window root "$out/paused.png"
  read_bar "paused"
  /usr/bin/python3 scripts/read_cast_bar.py mumian --set 音量 60
  /usr/bin/python3 scripts/read_cast_bar.py mumian --set 播放进度 90
  /usr/bin/python3 scripts/read_cast_bar.py mumian --press 继续
  sleep 3
  import -window root "$out/after-screen-reader.png"
  read_bar "after a screen reader set 音量 to 60 and 播放进度 to 90 and pressed 继续"
  ask_renderers_what_they_play 198.51.100.1
' demo-cast-bar "$program" "$out"
echo "Screenshots in $out: message.png playing.png paused.png after-screen-reader.png renderer-display.png"
