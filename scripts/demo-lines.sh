#!/usr/bin/env bash
# Every play line of a title through the real window, read through the accessibility bus. The
# local catalogue site gives its titles three play lines (web pages, ffm3u8, lzm3u8) whose
# addresses tell the line, the videos being a film made here with ffmpeg; gmediarender, on
# before the program as a TV is, plays on a display of its own. The program searches, opens the
# title, and the script chooses line 2 (ffm3u8) in the 线路 drop-down as a user does; then Cast
# (the renderer is asked what it plays and where it is), Copy (the clipboard is read) and
# 下载本集 (the kept file is compared with the film). Screenshots go to the folder given in
# MUMIAN_SCREENSHOTS (default build/lines-demo). Give the program in MUMIAN_PROGRAM (default:
# the debug build).
set -euo pipefail
cd "$(dirname "$0")/.."
program="${MUMIAN_PROGRAM:-$PWD/build/debug/src/qt_window/mumian}"
out="${MUMIAN_SCREENSHOTS:-$PWD/build/lines-demo}"
[ -x "$program" ] || { echo "build the program first" >&2; exit 1; }
mkdir -p "$out"
scripts/netns-run dbus-run-session -- bash -c '
  set -euo pipefail
  program=$1 out=$2
  ini="$(dirname "$program")/源站配置.ini"
  source scripts/peers.sh
  start_run "$ini"
  make_two_adapters
  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 120 -c:v libtheora -q:v 5 -g 10 -an "$work/film.ogv"
  start_xvfb 320x240; renderer_display=$DISPLAY
  mkdir -p "$work/box"
  pids+=($(DISPLAY="$renderer_display" MUMIAN_GMEDIARENDER_VIDEO_SINK=ximagesink start_gmediarender "$work/box" bw1 \
    "客厅电视" uuid:4d696e69-0000-0000-0000-0000000000f2))
  wait_until_announcements_end

  MUMIAN_SITE_LINES=3 python3 scripts/demo_site.py 18083 "$work/film.ogv" 2>"$work/site.log" & pids+=($!)
  write_demo_ini "$ini"
  export XDG_VIDEOS_DIR="$work/videos"

  start_xvfb 1100x760
  start_program --accessible "$program"
  open_first_title jia
  sleep 6   # the renderer answers the search
  read_control() { /usr/bin/python3 scripts/read_control.py mumian "$1"; }
  echo "-- as the title opens:"; read_control 线路; read_control 文件播放地址
  # Line 2, as a user chooses it: open the drop-down, one up from the last line, Enter.
  xdotool mousemove 526 510 click 1; sleep 1; xdotool key Up Return; sleep 1
  echo "-- line 2 chosen:"; read_control 线路; read_control 文件播放地址
  import -window root "$out/line-2.png"

  xdotool mousemove 546 540 click 1   # 投屏播放
  echo "-- cast: $(/usr/bin/python3 scripts/read_message_box.py mumian --press)"
  sleep 4
  echo "-- the renderer, asked:"; ask_renderers_what_they_play 198.51.100.1
  DISPLAY="$renderer_display" import -window root "$out/renderer.png"

  xdotool mousemove 634 510 click 1   # 复制地址
  echo "-- copy: $(/usr/bin/python3 scripts/read_message_box.py mumian --press)"
  echo "   the clipboard holds: $(xclip -o -selection clipboard)"

  sleep 1
  xdotool mousemove 634 540 click 1   # 下载本集
  for i in $(seq 1 60); do
    /usr/bin/python3 scripts/read_downloads.py mumian --timeout 1 2>/dev/null | grep -q 已完成 && break
    sleep 1
  done
  echo "-- the downloads window:"; /usr/bin/python3 scripts/read_downloads.py mumian
  import -window root "$out/downloaded.png"
  for file in "$work/videos/木棉"/*; do
    if cmp -s "$file" "$work/film.ogv"; then same="equal to the film"; else same="DIFFERENT"; fi
    echo "kept: $(basename "$file"), $same"
  done
  echo "-- what the site was asked for the videos:"; grep "/film" "$work/site.log" | sort | uniq -c
' demo-lines "$program" "$out"
