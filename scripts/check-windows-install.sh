#!/usr/bin/env bash
# Checks the Windows installer under Wine, inside the private network namespace, in a fresh
# prefix: a silent install for this user (/S), the files and the Start-menu entry where they
# belong, the installed program started against a local catalogue site (search, open the
# first title) with a screenshot, then the silent uninstall and what it leaves; then the same
# install and uninstall for all users (/S /AllUsers).
# Usage: scripts/check-windows-install.sh build/windows-package/mumian-VERSION-setup.exe
set -euo pipefail
cd "$(dirname "$0")/.."
setup="$(readlink -f "$1")"
out="$PWD/build/windows-package"
export WINEPREFIX="$out/wine-check" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
scripts/netns-run bash -c '
  set -euo pipefail
  setup=$1 out=$2 fixtures=$3
  wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
  work=$(mktemp -d)
  pids=()
  cleanup() {
    "$wineserver" -k 2>/dev/null || true
    for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
  }
  trap cleanup EXIT
  fail() { echo "check-windows-install: FAILED: $*" >&2; exit 1; }

  source scripts/wine-desktop.sh
  start_xvfb 760x640; pids+=($XVFB_PID)
  make_wine_prefix
  link_cjk_fonts
  "$wineserver" -w

  user=$(ls "$WINEPREFIX/drive_c/users" | grep -v -x Public | head -n 1)
  home="$WINEPREFIX/drive_c/users/$user"
  programs="$home/AppData/Local/Programs/mumian"
  roaming="$home/AppData/Roaming"

  timeout 120 "$wine" "$setup" /S </dev/null >/dev/null 2>&1 || fail "the installer did not end"
  timeout 60 "$wineserver" -w || true
  [ -f "$programs/mumian.exe" ] || fail "mumian.exe not in $programs"
  [ -f "$programs/uninstall.exe" ] || fail "no uninstaller"
  [ -f "$roaming/mumian/源站配置.ini" ] || fail "no example 源站配置.ini in %APPDATA%\\mumian"
  [ -f "$roaming/Microsoft/Windows/Start Menu/Programs/木棉.lnk" ] || fail "no Start-menu entry"
  "$wine" reg query "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\mumian" /v DisplayName \
    2>/dev/null | grep -q . || fail "no uninstall entry"
  echo "check-windows-install: installed for this user: $programs, the INI in %APPDATA%\\mumian, the Start-menu entry, the uninstall entry"

  # The installed program with a configuration of the user naming a local site.
  python3 -m http.server 18081 --bind 127.0.0.1 --directory "$fixtures" >"$work/site.log" 2>&1 & pids+=($!)
  printf "[源站配置]\r\n数量=1\r\n解析地址=\r\n[源站]\r\n1=http://127.0.0.1:18081/list.json?wd=|本地\r\n" \
    | iconv -f UTF-8 -t CP936 >"$roaming/mumian/源站配置.ini"
  (cd "$home" && "$wine" explorer /desktop=mumian,760x640 "C:\\users\\$user\\AppData\\Local\\Programs\\mumian\\mumian.exe" \
     >"$work/wine.log" 2>&1) & pids+=($!)
  sleep 8
  xdotool mousemove 300 93 click 1
  xdotool type --delay 60 "tl"
  xdotool key Return
  sleep 3
  xdotool mousemove 150 145 click --repeat 2 --delay 80 1
  sleep 3
  import -window root "$out/installed.png"
  echo "check-windows-install: screenshot $out/installed.png"
  grep -q "GET /list.json" "$work/site.log" || fail "the installed program did not search the site of %APPDATA%\\mumian\\源站配置.ini"
  [ -f "$home/AppData/Local/mumian/分集OL.txt" ] && [ -f "$home/AppData/Local/mumian/分集DL.txt" ] \
    || fail "no episode files in %LOCALAPPDATA%\\mumian (found: $(cd "$home/AppData" && find . -name "分集*.txt" | tr "\n" " "))"
  echo "check-windows-install: the search read %APPDATA%\\mumian\\源站配置.ini; episode files in %LOCALAPPDATA%\\mumian"
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true

  # The uninstaller runs a copy of itself from the temporary folder and ends at once.
  timeout 60 "$wine" "$programs/uninstall.exe" /S </dev/null >/dev/null 2>&1 || true
  for _ in $(seq 100); do [ ! -f "$programs/mumian.exe" ] && break; sleep 0.2; done
  [ ! -f "$programs/mumian.exe" ] || fail "the uninstaller left mumian.exe"
  [ ! -f "$roaming/Microsoft/Windows/Start Menu/Programs/木棉.lnk" ] || fail "the uninstaller left the Start-menu entry"
  [ -f "$roaming/mumian/源站配置.ini" ] || fail "the uninstaller removed the user'"'"'s configuration"
  echo "check-windows-install: uninstalled; the user'"'"'s 源站配置.ini stays"

  # For all users: Program Files, the common Start menu, the machine'"'"'s uninstall entry.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  everyone="$WINEPREFIX/drive_c/Program Files/mumian"
  common_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/木棉.lnk"
  timeout 120 "$wine" "$setup" /S /AllUsers </dev/null >/dev/null 2>&1 || fail "the installer did not end (all users)"
  timeout 60 "$wineserver" -w || true
  [ -f "$everyone/mumian.exe" ] || fail "mumian.exe not in $everyone"
  [ -f "$common_menu" ] || fail "no Start-menu entry for all users"
  "$wine" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\mumian" /v DisplayName \
    2>/dev/null | grep -q . || fail "no uninstall entry for all users"
  echo "check-windows-install: installed for all users: $everyone, the common Start-menu entry, the machine'"'"'s uninstall entry"
  timeout 60 "$wine" "$everyone/uninstall.exe" /S /AllUsers </dev/null >/dev/null 2>&1 || true
  for _ in $(seq 100); do [ ! -f "$everyone/mumian.exe" ] && break; sleep 0.2; done
  [ ! -f "$everyone/mumian.exe" ] || fail "the uninstaller left mumian.exe (all users)"
  [ ! -f "$common_menu" ] || fail "the uninstaller left the Start-menu entry (all users)"
  echo "check-windows-install: uninstalled for all users"
  echo "check-windows-install: OK"
' check-windows-install "$setup" "$out" "$PWD/tests/fixtures/demo"
