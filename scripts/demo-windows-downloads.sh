#!/usr/bin/env bash
# The Windows program's play lines and downloads window under Wine, on a Wine desktop on an Xvfb
# inside the private network namespace: it searches the local catalogue site (three play lines,
# a film made here with ffmpeg), opens the title, chooses line 2 in 线路 and presses 下载本集.
# Screenshots after each step (build/windows-demo/downloads-*.png); at the end the
# files in the Videos folder of Wine's user, compared with the film.
# Usage: scripts/demo-windows-downloads.sh [PATH/TO/mumian.exe] (default: the Windows build's)
set -euo pipefail
cd "$(dirname "$0")/.."
exe="${1:-$PWD/build/windows/src/win32/mumian.exe}"
out="$PWD/build/windows-demo"
[ -f "$exe" ] || { echo "build the Windows program first: cmake --preset windows && cmake --build --preset windows" >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v $tool >/dev/null || { echo "$tool is not installed: bash scripts/install-deps.sh" >&2; exit 1; }
done
exe=$(realpath "$exe")
mkdir -p "$out"
# A prefix of its own whose user folders lie in a home of the demo: Wine links Videos to the
# home's, and the downloads must not land in the real one.
export HOME="$out/home" WINEPREFIX="$out/wine-downloads" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME/Videos"
/usr/lib/wine/wineserver -k 2>/dev/null || true
scripts/netns-run bash -c '
  set -euo pipefail
  exe=$1 out=$2
  wine=/usr/lib/wine/wine64
  source scripts/wine-desktop.sh
  start_run
  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 60 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p -movflags +faststart "$work/film.mp4"
  MUMIAN_SITE_LINES=3 python3 scripts/demo_site.py 18083 "$work/film.mp4" 2>"$work/site.log" & pids+=($!)
  start_wine_desktop 1000x800
  mkdir -p "$work/mumian"
  cp "$exe" "$work/mumian/mumian.exe"
  write_demo_ini "$work/mumian/源站配置.ini"
  (cd "$work/mumian" && "$wine" explorer /desktop=mumian,1000x800 "$work/mumian/mumian.exe" >"$work/wine.log" 2>&1) & pids+=($!)
  sleep 15   # a new prefix takes its time the first time
  shot() { import -window root "$out/downloads-$1.png"; echo "demo-windows-downloads: $out/downloads-$1.png"; }
  # The client area starts at about (54, 73) on the Wine desktop.
  xdotool mousemove 300 93 click 1
  xdotool type --delay 60 "liulang"
  xdotool key Return
  sleep 3
  xdotool mousemove 150 145 click --repeat 2 --delay 80 1
  sleep 3
  # 线路: one up from the last line (lzm3u8) is line 2 (ffm3u8).
  xdotool mousemove 530 533 click 1; sleep 1; xdotool key Up Return; sleep 1
  shot line-2
  xdotool mousemove 638 563 click 1   # 下载本集
  sleep 3
  shot episode
  sleep 10
  shot later
  echo "-- the Videos folder of Wine'"'"'s user:"
  videos="$WINEPREFIX/drive_c/users/$(id -un)/Videos/木棉"
  for file in "$videos"/*; do
    if cmp -s "$file" "$work/film.mp4"; then same="equal to the film"; else same="not (yet) the film"; fi
    echo "${file#$WINEPREFIX/}: $same"
  done
  echo "-- what the site was asked for the videos:"; grep "/film" "$work/site.log" | sort | uniq -c || true
  tail -n 5 "$work/wine.log"
' demo-windows-downloads "$exe" "$out"
