#!/usr/bin/env bash
# Casting to Kodi's own UPnP renderer (Debian's kodi) through the real window, each outcome
# checked against what Kodi itself answers over SOAP. Inside the private network namespace the
# computer gets two adapters; Kodi, with a throw-away home whose settings switch its UPnP
# renderer on, runs on an Xvfb of its own and is on before the program starts. The local
# catalogue site serves a film made here with ffmpeg (H.264/AAC in MP4) with byte ranges. The
# program, on a second Xvfb with the accessibility bus, searches and opens the title, then:
#   1. casts episode 1, stops it once Kodi says it is 10 s in, casts it again: Kodi goes on
#      from there (its own RelTime);
#   2. casts episode 2 while episode 1 plays: the bar stays live (正在播放 第 2 集, 停止 usable),
#      and 停止 stops Kodi;
#   3. casts episode 2 once the site answers 404 for it: the message says 投屏失败.
# Kodi's answers, the bar (through the accessibility bus) and the messages are printed, with a
# PASS or FAIL line per check; screenshots of the program and of Kodi go to the folder
# (default build/kodi-demo). Exits 1 when a check failed. Kodi idles at a third of a core: this
# is a script, not a test. (Kodi 20 may end with a segmentation fault when the run ends it.) Give the program in MUMIAN_PROGRAM (default: the debug build).
set -euo pipefail
cd "$(dirname "$0")/.."
program="${MUMIAN_PROGRAM:-$PWD/build/debug/src/qt_window/mumian}"
out="${MUMIAN_SCREENSHOTS:-$PWD/build/kodi-demo}"
[ -x "$program" ] || { echo "build the program first" >&2; exit 1; }
for tool in kodi pulseaudio ffmpeg Xvfb xdotool import dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v $tool >/dev/null || { echo "$tool is not installed (apt-get install kodi pulseaudio)" >&2; exit 1; }
done
mkdir -p "$out"
scripts/netns-run dbus-run-session -- bash -c '
  set -euo pipefail
  program=$1 out=$2
  ini="$(dirname "$program")/源站配置.ini"
  source scripts/peers.sh
  start_run "$ini"
  make_two_adapters
  start_xvfb 640x360; kodi_display=$DISPLAY
  start_xvfb 720x640; program_display=$DISPLAY

  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 -t 120 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -c:a aac -movflags +faststart "$work/film.mp4"

  # Kodi reads its settings from $HOME/.kodi; only its UPnP renderer is switched on.
  mkdir -p "$work/kodi/.kodi/userdata"
  cat >"$work/kodi/.kodi/userdata/guisettings.xml" <<SETTINGS
<settings version="2">
  <setting id="services.devicename">客厅 Kodi</setting>
  <setting id="services.upnp">true</setting>
  <setting id="services.upnprenderer">true</setting>
  <setting id="services.upnpserver">false</setting>
  <setting id="services.upnpcontroller">false</setting>
</settings>
SETTINGS
  # No sound card here: a PulseAudio of this run plays Kodi'"'"'s sound into a null sink, in real
  # time. (ALSA'"'"'s null device takes it at once, and Kodi'"'"'s clock runs three times too fast;
  # with no device at all, its audio thread waits for one and a Stop takes it 8 s.)
  mkdir -p "$work/pulse"
  setsid env HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" pulseaudio --daemonize=no --exit-idle-time=-1 -n \
    -L module-null-sink -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
    >"$work/pulse.log" 2>&1 & pids+=($!)
  for _ in $(seq 50); do [ -S "$work/pulse/native" ] && break; sleep 0.1; done
  setsid env HOME="$work/kodi" DISPLAY="$kodi_display" PULSE_SERVER="unix:$work/pulse/native" \
    /usr/lib/x86_64-linux-gnu/kodi/kodi.bin --windowing=x11 --audio-backend=pulseaudio >"$work/kodi.out" 2>&1 & pids+=($!)
  wait_until_announcements_end
  kodi=$(python3 scripts/renderer_answers.py --find 192.0.2.1 | head -n 1)
  [ -n "$kodi" ] || { echo "Kodi did not answer a search" >&2; exit 1; }
  echo "Kodi describes itself at $kodi"
  ask_kodi() { echo "   Kodi: $(python3 scripts/renderer_answers.py --at "$kodi")"; }
  # Seconds of Kodi'"'"'s RelTime now.
  kodi_seconds() {
    python3 scripts/renderer_answers.py --at "$kodi" | sed -n "s/.*RelTime=\([0-9]*\):\([0-9]*\):\([0-9]*\).*/\1 \2 \3/p" |
      { read -r h m s && echo $((10#$h * 3600 + 10#$m * 60 + 10#$s)); }
  }
  kodi_state() { python3 scripts/renderer_answers.py --at "$kodi" | cut -d" " -f1; }

  start_site() {
    python3 scripts/demo_site.py 18083 "$work/film.mp4" 2>>"$work/site.log" & site=$!
    pids+=($site)
    sleep 1
  }
  start_site
  write_demo_ini "$ini"

  export DISPLAY="$program_display"
  start_program --accessible "$program"
  failed=0
  check() { if eval "$2"; then echo "PASS: $1"; else echo "FAIL: $1"; failed=1; fi; }
  bar() { /usr/bin/python3 scripts/read_cast_bar.py mumian | sed "s/^/   bar: /"; }
  bar_status() { /usr/bin/python3 scripts/read_cast_bar.py mumian | sed -n "s/^status label: //p" | tr "\n" " "; }
  # 投屏播放, then what the message box says (its OK pressed); with a number, what Kodi says
  # meanwhile for that many seconds is printed once the message is read.
  cast() {
    local watched=${1:-0}
    if [ "$watched" != 0 ]; then python3 scripts/renderer_answers.py --watch "$kodi" "$watched" >"$work/watch.txt" & fi
    xdotool mousemove 546 540 click 1
    message=$(/usr/bin/python3 scripts/read_message_box.py mumian --press --timeout 30 | tr "\n" " ")
    echo "   message: $message"
    if [ "$watched" != 0 ]; then wait $!; sed "s/^/   Kodi after the click, /" "$work/watch.txt"; fi
  }
  open_first_title jia
  sleep 6   # Kodi answers the search

  echo "== 1. stop at 10 s, cast again: Kodi goes on from there"
  cast
  for _ in $(seq 60); do [ "$(kodi_seconds)" -ge 10 ] && break; sleep 0.5; done
  ask_kodi
  /usr/bin/python3 scripts/read_cast_bar.py mumian --press 停止 >/dev/null || true
  sleep 2
  ask_kodi
  bar
  cast 3
  for i in 1 2 3 4; do sleep 1; echo "   $i s after the message: $(python3 scripts/renderer_answers.py --at "$kodi")"; done
  import -window root "$out/resumed.png"
  bar
  resumed=$(kodi_seconds)
  check "Kodi plays on from where it stopped (its RelTime ${resumed} s, 4 s after the second cast)" "[ $resumed -ge 10 ]"

  echo "== 2. episode 2 cast while episode 1 plays: the bar stays live, 停止 stops Kodi"
  xdotool mousemove 142 540 click 1 && sleep 1 && xdotool key Down Return  # episode box: 第02集
  sleep 1
  cast 2
  for i in 1 2 3 4 5; do sleep 1; echo "   $i s: $(bar_status)"; done
  ask_kodi
  bar
  import -window root "$out/over-a-playing-item.png"
  live=$(bar_status)
  check "the bar follows episode 2 (${live})" "[[ \"$live\" == *正在播放\ 第\ 2\ 集* ]]"
  check "停止 can be used" "bar | grep -x \"   bar: button 停止\" >/dev/null"
  /usr/bin/python3 scripts/read_cast_bar.py mumian --press 停止 >/dev/null || true
  sleep 2
  ask_kodi
  bar
  check "停止 stopped Kodi" "[ \"$(kodi_state)\" = STOPPED ]"

  echo "== 3. episode 2 once its address answers 404: 投屏失败"
  kill "$site"; wait "$site" 2>/dev/null || true
  MUMIAN_SITE_MISSING=2 start_site
  cast 3
  ask_kodi
  bar
  import -window root "$out/dead-address.png"
  check "the cast of a dead address says 投屏失败 (${message})" "[[ \"$message\" == *投屏失败* ]]"
  DISPLAY="$kodi_display" import -window root "$out/kodi-display.png"
  cp "$work/kodi/.kodi/temp/kodi.log" "$out/kodi.log"
  exit $failed
' demo-kodi "$program" "$out"
