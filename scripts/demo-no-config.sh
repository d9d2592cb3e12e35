#!/usr/bin/env bash
# A newcomer's first searches with the real program, inside the private network namespace under
# Xvfb: the build installed into a temporary prefix (so its example configuration lies where the
# package puts it), a fresh user folder, no configuration anywhere.
#   1. A search: the box says that no source is configured and names the file to write and the
#      example. Its text is read through the accessibility bus, as a screen reader hears it, and
#      a screenshot taken (default build/debug/mumian-no-config.png).
#   2. The example copied unchanged into the user's folder, as its header says: the search asks
#      its placeholder sites, which answer nothing here, and the second box says so
#      (mumian-no-answer.png beside the first).
#   3. A local site whose synopsis is a piece of HTML: the title's details show it as text
#      (mumian-synopsis.png).
# Each box is dismissed through its OK button.
# usage: scripts/demo-no-config.sh [BUILD_DIR]   (default build/debug; build the mumian target first)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/debug}"
shot="${MUMIAN_SCREENSHOT:-$PWD/$build/mumian-no-config.png}"
[ -x "$build/src/qt_window/mumian" ] || { echo "build the program first: cmake --build $build --target mumian" >&2; exit 1; }
for tool in Xvfb xdotool import dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "missing $tool: bash scripts/install-deps.sh" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "missing python3-pyatspi: bash scripts/install-deps.sh" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null

scripts/netns-run dbus-run-session -- bash -c '
  set -euo pipefail
  work=$1 shot=$2 reader=$3 fixtures=$4
  program="$work/prefix/bin/mumian"
  pids=()
  cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
  trap cleanup EXIT
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 & pids+=($!)
  python3 -m http.server 18094 --bind 127.0.0.1 --directory "$fixtures" >"$work/site.log" 2>&1 & pids+=($!)
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 & pids+=($!)
  read -r -t 20 number <"$work/display"
  export DISPLAY=":$number" HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  mkdir -p "$HOME"
  sleep 1
  "$program" >"$work/program.log" 2>&1 & pids+=($!)
  xdotool search --sync --name "木棉" >/dev/null
  sleep 2

  search() {
    xdotool mousemove 300 70 click 1
    xdotool key ctrl+a
    xdotool type --delay 50 "$1"
    xdotool key Return
  }

  search "天龙"
  text=$(/usr/bin/python3 "$reader" mumian)
  echo "box 1 (no configuration): $text"
  sleep 1
  import -window root "$shot"
  ls -ld "$XDG_CONFIG_HOME/mumian"
  /usr/bin/python3 "$reader" mumian --press >/dev/null

  cp "$work/prefix/share/doc/mumian/源站配置.ini" "$XDG_CONFIG_HOME/mumian/"
  search "天龙"
  text=$(/usr/bin/python3 "$reader" mumian)
  echo "box 2 (the example unchanged): $text"
  sleep 1
  import -window root "${shot%/*}/mumian-no-answer.png"
  /usr/bin/python3 "$reader" mumian --press >/dev/null
  echo "window title: $(xdotool getwindowname "$(xdotool search --name "木棉" | head -n 1)")"

  printf "[源站配置]\r\n数量=1\r\n[源站]\r\n1=http://127.0.0.1:18094/html-synopsis.json?wd=|本地\r\n" \
    | iconv -f UTF-8 -t CP936 >"$XDG_CONFIG_HOME/mumian/源站配置.ini"
  search "liulang"
  sleep 3
  xdotool mousemove 150 122 click --repeat 2 --delay 80 1
  sleep 2
  import -window root "${shot%/*}/mumian-synopsis.png"
' demo-no-config "$work" "$shot" "$PWD/scripts/read_message_box.py" "$PWD/tests/fixtures/demo"
echo "Screenshots: $shot ${shot%/*}/mumian-no-answer.png ${shot%/*}/mumian-synopsis.png"
