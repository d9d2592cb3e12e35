#!/usr/bin/env bash
# A newcomer's first searches with the Windows program under Wine, inside the private network
# namespace: a portable folder holding only mumian.exe, a fresh Wine prefix (so %APPDATA%\mumian
# does not exist yet), the window on a Wine desktop under Xvfb. Screenshots go to
# build/windows-no-config/*.png:
#   no-config.png   a search: the box names %APPDATA%\mumian\源站配置.ini, whose folder now exists;
#   no-answer.png   the example copied there unchanged, as the installer does: its placeholder
#                   sites answer nothing here, and the box names the same file;
#   synopsis.png    a local site whose synopsis is a piece of HTML: the title's details show it
#                   as text.
# usage: scripts/demo-windows-no-config.sh [PATH/TO/mumian.exe]   (default build/windows/src/win32/mumian.exe)
set -euo pipefail
cd "$(dirname "$0")/.."
exe="${1:-$PWD/build/windows/src/win32/mumian.exe}"
out="$PWD/build/windows-no-config"
[ -f "$exe" ] || { echo "build it first: cmake --preset windows && cmake --build build/windows --target mumian" >&2; exit 1; }
mkdir -p "$out"
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A server of this prefix started outside the namespace would open sockets on the host.
/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
scripts/netns-run bash -c '
  set -euo pipefail
  exe=$1 out=$2 fixtures=$3 example=$4
  wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
  source scripts/wine-desktop.sh
  start_run

  start_wine_desktop 1024x768
  appdata=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming)
  rm -rf "$appdata/mumian"

  python3 -m http.server 18093 --bind 127.0.0.1 --directory "$fixtures" >"$work/site.log" 2>&1 & pids+=($!)
  mkdir -p "$work/mumian"
  cp "$exe" "$work/mumian/mumian.exe"
  (cd "$work/mumian" && "$wine" explorer /desktop=mumian,760x640 "$work/mumian/mumian.exe" >"$work/wine.log" 2>&1) & pids+=($!)
  sleep 8
  shot() {
    import -window root -crop 760x640+0+0 +repage "$out/$1.png"
    echo "demo-windows-no-config: $out/$1.png"
  }
  # The client area starts at about (54, 73) on the Wine desktop; the keyword box has the focus
  # when the window opens, and a click in it selects its text.
  search() {
    xdotool mousemove 300 93 click 1
    xdotool type --delay 60 "$1"
    xdotool key Return
  }

  search "tianlong"
  sleep 3
  shot no-config
  echo "demo-windows-no-config: the user folder: $(ls -d "$appdata/mumian" 2>&1)"
  xdotool key Return
  sleep 1

  cp "$example" "$appdata/mumian/"
  search "tianlong"
  sleep 4
  shot no-answer
  xdotool key Return
  sleep 1

  printf "[源站配置]\r\n数量=1\r\n[源站]\r\n1=http://127.0.0.1:18093/html-synopsis.json?wd=|本地\r\n" \
    | iconv -f UTF-8 -t CP936 >"$appdata/mumian/源站配置.ini"
  search "liulang"
  sleep 3
  xdotool mousemove 150 145 click --repeat 2 --delay 80 1
  sleep 3
  shot synopsis
' demo-windows-no-config "$exe" "$out" "$PWD/tests/fixtures/demo" "$PWD/data/源站配置.ini"
