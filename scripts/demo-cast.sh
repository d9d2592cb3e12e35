#!/usr/bin/env bash
# Casts episodes from the built program to two real renderers, for looking at the whole road
# without any outside traffic. Inside the private network namespace the computer gets two
# adapters besides loopback (two veth pairs; the route for the SSDP group picks the first):
# Rygel's playbin renderer listens on the first network, gmediarender (libupnp, no DLNA
# declaration) on the second, both with fake sinks. One small HTTP server is both a catalogue
# site and the video host. Both renderers are on before the program starts, as TVs are, and
# their own start-up announcements are over by then: the program's search has to find them.
# Under Xvfb the program searches, opens the first title, casts episode 1 to the first device
# and episode 2 to the second, and each renderer is asked what it plays (GetMediaInfo). Screenshots of the device box and of
# the message are written (default build/release/mumian-cast*.png), and what Rygel says it
# plays (GetMediaInfo's CurrentURI), its transport state and its position twice, 3 s apart, are
# printed. The videos are a film made with ffmpeg, so the renderers really play.
# Build first with scripts/run.sh (or cmake --build --preset release --target mumian).
set -euo pipefail
cd "$(dirname "$0")/.."
program="$PWD/build/release/src/qt_window/mumian"
shot="${MUMIAN_SCREENSHOT:-$PWD/build/release/mumian-cast.png}"
[ -x "$program" ] || { echo "build the program first: bash scripts/run.sh" >&2; exit 1; }
for peer in rygel gmediarender; do
  command -v $peer >/dev/null || { echo "$peer is not installed: bash scripts/install-deps.sh" >&2; exit 1; }
done
scripts/netns-run bash -c '
  set -euo pipefail
  program=$1 shot=$2
  ini="$(dirname "$program")/源站配置.ini"
  source scripts/peers.sh
  start_run "$ini"
  make_two_adapters
  # A real film, and renderers that play it in real time: Rygel shows it on a display of its
  # own, the sinks of gmediarender keep time; so their positions move only while they really play.
  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 120 -c:v libtheora -q:v 5 -g 10 -an "$work/film.ogv"
  start_xvfb 320x240
  mkdir -p "$work/box"
  pids+=($(MUMIAN_RYGEL_VIDEO_SINK=ximagesink start_rygel "$work" "客厅 Rygel" bv1))
  pids+=($(start_gmediarender "$work/box" bw1 "书房盒子" uuid:4d696e69-0000-0000-0000-0000000000d1))
  wait_until_announcements_end

  python3 scripts/demo_site.py 18083 "$work/film.ogv" 2>"$work/site.log" & pids+=($!)
  write_demo_ini "$ini"

  start_xvfb 720x600
  sleep 2
  start_program "$program"
  open_first_title jia
  sleep 2
  # The renderers answer the searches of the program.
  sleep 4
  xdotool mousemove 334 540 click 1  # open the device box
  sleep 1
  import -window root -crop 632x560+50+40 +repage "${shot%.png}-devices.png"
  xdotool key Escape
  sleep 1
  # Episode 1 to the first device (selected by itself), episode 2 to the second.
  xdotool mousemove 546 540 click 1
  sleep 4
  import -window root "${shot%.png}-message-1.png"
  xdotool key Return
  sleep 1
  xdotool mousemove 142 540 click 1 && sleep 1 && xdotool key Down Return  # episode box: 第02集
  sleep 1
  xdotool mousemove 334 540 click 1 && sleep 1 && xdotool key Down Return  # device box: the second
  sleep 1
  xdotool mousemove 546 540 click 1
  sleep 4
  import -window root "${shot%.png}-message-2.png"
  xdotool key Return
  ask_renderers_what_they_play 192.0.2.1 198.51.100.1
  echo "window title: $(xdotool getwindowname "$program_window")"
' demo-cast "$program" "$shot"
echo "Screenshots: ${shot%.png}-devices.png ${shot%.png}-message-1.png ${shot%.png}-message-2.png"
