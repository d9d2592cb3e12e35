#!/usr/bin/env bash
# Builds the program and starts it, from a fresh Debian 12 machine (run as root, or with sudo).
#
# With a display the window simply opens, on the user's own network: that is where the
# catalogue sites and the renderers are. Without one (a build machine) the program runs under
# Xvfb inside the private network namespace of scripts/netns-run against the local demo site
# (scripts/demo_site.py): it searches a demo title and opens it, a picture of the whole window
# (results, details, episodes and the cast bar) is written to a PNG file (MUMIAN_SCREENSHOT, by
# default build/release/mumian-window.png) and its path printed; then the program is closed.
# The README's picture is made this way:
#   MUMIAN_SCREENSHOT=docs/window.png bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target mumian
program="$PWD/build/release/src/qt_window/mumian"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

shot="${MUMIAN_SCREENSHOT:-$PWD/build/release/mumian-window.png}"
case "$shot" in /*) ;; *) shot="$PWD/$shot" ;; esac
mkdir -p "$(dirname "$shot")"
rm -f "$shot"
scripts/netns-run bash -c '
  set -euo pipefail
  program=$1 shot=$2
  source scripts/peers.sh
  start_run
  # A configuration beside the executable would win over the one of this run; it is
  # one the user wrote, so it is neither used nor replaced.
  if [ -e "$(dirname "$program")/源站配置.ini" ]; then
    echo "$(dirname "$program")/源站配置.ini would be searched instead of the demo site: move it away first" >&2
    exit 1
  fi
  start_xvfb 720x600
  python3 scripts/demo_site.py 18083 2>"$work/site.log" & pids+=($!)
  mkdir -p "$work/config/mumian"
  write_demo_ini "$work/config/mumian/源站配置.ini"
  # Settings and resume positions of this run only, beside the configuration above.
  export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
  "$program" >"$work/program.log" 2>&1 & pids+=($!)
  program_window=$(timeout 20 xdotool search --sync --onlyvisible --pid "${pids[-1]}" | head -n 1) || true
  if [ -z "$program_window" ]; then
    echo "the program shows no window:" >&2
    cat "$work/program.log" >&2
    exit 1
  fi
  sleep 2
  open_first_title "流浪地球"
  # The poster and the episodes come from the site after the details.
  sleep 3
  # Without a window manager the window has no frame: the picture is the part of the screen
  # that the window covers, as its own geometry tells (the client area, cast bar included), so
  # that it follows the window when a row of controls is added.
  eval "$(xdotool getwindowgeometry --shell "$program_window")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
  echo "window title: $(xdotool getwindowname "$program_window")"
' run-screenshot "$program" "$shot"
echo "Screenshot of the window: $shot"
