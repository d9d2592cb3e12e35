#!/usr/bin/env bash
# The Windows program's downloads window under Wine, on a Wine desktop on an Xvfb inside the
# private network namespace: it searches the local catalogue site, opens the title, presses
# 下载本集, then from the keyboard (the window comes up with the focus on its list) 下载全部集数,
# and pauses the second row. Screenshots after each step (build/windows-demo/downloads-*.png).
# Usage: scripts/demo-windows-downloads.sh [PATH/TO/mumian.exe]
set -euo pipefail
cd "$(dirname "$0")/.."
exe="${1:-$PWD/build/windows-package/mumian/mumian.exe}"
out="$PWD/build/windows-demo"
[ -f "$exe" ] || { echo "build the package first: bash scripts/package-windows.sh" >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v $tool >/dev/null || { echo "$tool is not installed: bash scripts/install-deps.sh" >&2; exit 1; }
done
exe=$(realpath "$exe")
mkdir -p "$out"
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wineserver -k 2>/dev/null || true
scripts/netns-run bash -c '
  set -euo pipefail
  exe=$1 out=$2
  wine=/usr/lib/wine/wine64
  source scripts/wine-desktop.sh
  start_run
  python3 scripts/demo_site.py 18083 2>"$work/site.log" & pids+=($!)
  start_wine_desktop 1000x800
  mkdir -p "$work/mumian"
  cp "$exe" "$work/mumian/mumian.exe"
  write_demo_ini "$work/mumian/源站配置.ini"
  (cd "$work/mumian" && "$wine" explorer /desktop=mumian,1000x800 "$work/mumian/mumian.exe" >"$work/wine.log" 2>&1) & pids+=($!)
  sleep 8
  shot() { import -window root "$out/downloads-$1.png"; echo "demo-windows-downloads: $out/downloads-$1.png"; }
  # The client area starts at about (54, 73) on the Wine desktop.
  xdotool mousemove 300 93 click 1
  xdotool type --delay 60 "liulang"
  xdotool key Return
  sleep 3
  xdotool mousemove 150 145 click --repeat 2 --delay 80 1
  sleep 3
  xdotool mousemove 638 563 click 1   # 下载本集
  sleep 3
  shot episode
  # From the list: 暂停, 取消, 打开文件夹, 下载全部集数 (重试 and 清除已完成 are off).
  xdotool key Tab Tab Tab Tab space
  sleep 2
  # Back to the list, the second row, 暂停.
  xdotool key shift+Tab shift+Tab shift+Tab shift+Tab Down Tab space
  sleep 2
  shot all
' demo-windows-downloads "$exe" "$out"
