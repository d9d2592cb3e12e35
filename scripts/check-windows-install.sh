#!/usr/bin/env bash
# Checks the Windows installer under Wine, inside the private network namespace, in a fresh
# prefix: a silent install for this user (/S), the files and the Start-menu entry where they
# belong, the installed program started against a local catalogue site (search, open the
# first title) with a screenshot, then the silent uninstall and what it leaves; then the same
# install and uninstall for all users (/S /AllUsers).
# The firewall rule for the relay: Wine's netsh.exe is a stub that changes no firewall and logs
# the arguments it was given (debug channel fixme+netsh), so the check shows that the installer
# runs "netsh advfirewall firewall add rule" for the installed mumian.exe and the uninstaller
# "... delete rule" for the same program, each time; whether Windows takes the rule is not shown.
# Usage: scripts/check-windows-install.sh build/windows-package/mumian-VERSION-setup.exe
set -euo pipefail
cd "$(dirname "$0")/.."
setup="$(readlink -f "$1")"
out="$PWD/build/windows-package"
export WINEPREFIX="$out/wine-check" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$out/check-failed.png"
scripts/netns-run bash -c '
  set -euo pipefail
  setup=$1 out=$2 fixtures=$3
  wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
  source scripts/wine-desktop.sh
  start_run
  # A failure leaves a picture of the screen as it was, for the next one to read.
  fail() {
    echo "check-windows-install: FAILED: $*" >&2
    if [ -n "${DISPLAY:-}" ] && import -window root "$out/check-failed.png" 2>/dev/null; then
      echo "check-windows-install: the screen then: $out/check-failed.png" >&2
    fi
    exit 1
  }
  # Waits up to SECONDS for a command to succeed.
  wait_for() { local seconds=$1 i; shift; for i in $(seq $((seconds * 5))); do "$@" && return 0; sleep 0.2; done; return 1; }
  # What Wine'"'"'s netsh stub was asked in LOG: its arguments, one line, each backslash single.
  netsh_asked() { grep -a "fixme:netsh" "$1" | tr -d "\r" | tail -n 1 | sed "s/\\\\\\\\/\\\\/g"; }
  # Whether LOG shows netsh asked to ACTION (add, delete) the rule "mumian" for mumian.exe in
  # the Windows folder FOLDER.
  netsh_ruled() {
    local asked word
    asked=$(netsh_asked "$1")
    for word in advfirewall firewall "$2" rule name=mumian dir=in "program=$3\\mumian.exe"; do
      [[ "$asked" == *"L\"$word\""* ]] || return 1
    done
  }

  start_xvfb 760x640
  make_wine_prefix
  link_cjk_fonts
  "$wineserver" -w

  user=$(ls "$WINEPREFIX/drive_c/users" | grep -v -x Public | head -n 1)
  home="$WINEPREFIX/drive_c/users/$user"
  programs="$home/AppData/Local/Programs/mumian"
  roaming="$home/AppData/Roaming"

  export WINEDEBUG=-all,fixme+netsh
  timeout 120 "$wine" "$setup" /S </dev/null >/dev/null 2>"$work/install.log" || fail "the installer did not end"
  timeout 60 "$wineserver" -w || true
  [ -f "$programs/mumian.exe" ] || fail "mumian.exe not in $programs"
  [ -f "$programs/uninstall.exe" ] || fail "no uninstaller"
  [ -f "$roaming/mumian/源站配置.ini" ] || fail "no example 源站配置.ini in %APPDATA%\\mumian"
  [ -f "$roaming/Microsoft/Windows/Start Menu/Programs/木棉.lnk" ] || fail "no Start-menu entry"
  "$wine" reg query "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\mumian" /v DisplayName \
    2>/dev/null | grep -q . || fail "no uninstall entry"
  echo "check-windows-install: installed for this user: $programs, the INI in %APPDATA%\\mumian, the Start-menu entry, the uninstall entry"
  windows_programs="C:\\users\\$user\\AppData\\Local\\Programs\\mumian"
  netsh_ruled "$work/install.log" add "$windows_programs" || fail "the installer did not add the firewall rule (netsh: $(netsh_asked "$work/install.log"))"
  echo "check-windows-install: the installer ran netsh to add the rule: $(netsh_asked "$work/install.log")"

  # The installed program with a configuration of the user naming a local site.
  python3 -m http.server 18081 --bind 127.0.0.1 --directory "$fixtures" >"$work/site.log" 2>&1 & pids+=($!)
  write_demo_ini "$roaming/mumian/源站配置.ini" 18081
  (cd "$home" && "$wine" explorer /desktop=mumian,760x640 "$windows_programs\\mumian.exe" \
     >"$work/wine.log" 2>&1) & pids+=($!)
  # The window is up when its search box (white) is where the desktop (blue) was; on a busy
  # machine that takes longer than the few seconds it takes on an idle one.
  white_at() { [ "$(import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o "#FFFFFF")" = "#FFFFFF" ]; }
  started=$SECONDS
  wait_for 60 white_at 300 93 || fail "the installed program showed no window within 60 s"
  echo "check-windows-install: the installed program'"'"'s window was up after $((SECONDS - started)) s"
  sleep 1
  xdotool mousemove 300 93 click 1
  xdotool type --delay 60 "tl"
  xdotool key Return
  wait_for 30 grep -q "GET /list.json" "$work/site.log" || fail "the installed program did not search the site of %APPDATA%\\mumian\\源站配置.ini"
  sleep 2
  xdotool mousemove 150 145 click --repeat 2 --delay 80 1
  wait_for 30 test -f "$home/AppData/Local/mumian/分集DL.txt" || true
  sleep 1
  import -window root "$out/installed.png"
  echo "check-windows-install: screenshot $out/installed.png"
  grep -q "GET /list.json" "$work/site.log" || fail "the installed program did not search the site of %APPDATA%\\mumian\\源站配置.ini"
  [ -f "$home/AppData/Local/mumian/分集OL.txt" ] && [ -f "$home/AppData/Local/mumian/分集DL.txt" ] \
    || fail "no episode files in %LOCALAPPDATA%\\mumian (found: $(cd "$home/AppData" && find . -name "分集*.txt" | tr "\n" " "))"
  echo "check-windows-install: the search read %APPDATA%\\mumian\\源站配置.ini; episode files in %LOCALAPPDATA%\\mumian"
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true

  # The uninstaller runs a copy of itself from the temporary folder and ends at once.
  timeout 60 "$wine" "$programs/uninstall.exe" /S </dev/null >/dev/null 2>"$work/uninstall.log" || true
  for _ in $(seq 100); do [ ! -f "$programs/mumian.exe" ] && break; sleep 0.2; done
  timeout 60 "$wineserver" -w || true
  [ ! -f "$programs/mumian.exe" ] || fail "the uninstaller left mumian.exe"
  [ ! -f "$roaming/Microsoft/Windows/Start Menu/Programs/木棉.lnk" ] || fail "the uninstaller left the Start-menu entry"
  [ -f "$roaming/mumian/源站配置.ini" ] || fail "the uninstaller removed the user'"'"'s configuration"
  netsh_ruled "$work/uninstall.log" delete "$windows_programs" || fail "the uninstaller did not remove the firewall rule (netsh: $(netsh_asked "$work/uninstall.log"))"
  echo "check-windows-install: uninstalled; the user'"'"'s 源站配置.ini stays; the uninstaller ran netsh to remove the rule: $(netsh_asked "$work/uninstall.log")"

  # For all users: Program Files, the common Start menu, the machine'"'"'s uninstall entry.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  everyone="$WINEPREFIX/drive_c/Program Files/mumian"
  common_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/木棉.lnk"
  timeout 120 "$wine" "$setup" /S /AllUsers </dev/null >/dev/null 2>"$work/install-all.log" || fail "the installer did not end (all users)"
  timeout 60 "$wineserver" -w || true
  [ -f "$everyone/mumian.exe" ] || fail "mumian.exe not in $everyone"
  [ -f "$common_menu" ] || fail "no Start-menu entry for all users"
  "$wine" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\mumian" /v DisplayName \
    2>/dev/null | grep -q . || fail "no uninstall entry for all users"
  echo "check-windows-install: installed for all users: $everyone, the common Start-menu entry, the machine'"'"'s uninstall entry"
  netsh_ruled "$work/install-all.log" add "C:\Program Files\mumian" \
    || fail "the installer did not add the firewall rule (all users; netsh: $(netsh_asked "$work/install-all.log"))"
  echo "check-windows-install: the installer ran netsh to add the rule: $(netsh_asked "$work/install-all.log")"
  timeout 60 "$wine" "$everyone/uninstall.exe" /S /AllUsers </dev/null >/dev/null 2>"$work/uninstall-all.log" || true
  for _ in $(seq 100); do [ ! -f "$everyone/mumian.exe" ] && break; sleep 0.2; done
  timeout 60 "$wineserver" -w || true
  [ ! -f "$everyone/mumian.exe" ] || fail "the uninstaller left mumian.exe (all users)"
  [ ! -f "$common_menu" ] || fail "the uninstaller left the Start-menu entry (all users)"
  netsh_ruled "$work/uninstall-all.log" delete "C:\Program Files\mumian" \
    || fail "the uninstaller did not remove the firewall rule (all users; netsh: $(netsh_asked "$work/uninstall-all.log"))"
  echo "check-windows-install: uninstalled for all users; the uninstaller ran netsh to remove the rule: $(netsh_asked "$work/uninstall-all.log")"
  echo "check-windows-install: OK"
' check-windows-install "$setup" "$out" "$PWD/tests/fixtures/demo"
