# A desktop for Windows programs under Wine, sourced by the scripts that run them inside the
# private network namespace (scripts/netns-run): an X display and a Wine prefix ($WINEPREFIX)
# whose fonts show Chinese text. The run itself (scratch folder, processes, display) is
# peers.sh's.

source "$(dirname "${BASH_SOURCE[0]}")/peers.sh"

# Makes the prefix $WINEPREFIX when it does not exist yet.
make_wine_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  /usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
}

# Chinese text shows as boxes until the system faces are linked to a CJK font, and the caption
# buttons draw as letters without Marlett.
link_cjk_fonts() {
  local face
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  for face in Tahoma "Liberation Sans" "MS Shell Dlg" "MS Shell Dlg 2"; do
    /usr/lib/wine/wine64 reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink" \
      /v "$face" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f >/dev/null 2>&1
  done
}

# One persistent server for the run, and Wine's background services started once with their
# output on /dev/null: started by the first program instead, they would hold its output open.
start_wine_server() {
  /usr/lib/wine/wineserver -p
  /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1
}

# A desktop of WIDTHxHEIGHT for the run: its X display, the prefix, the server, CJK fonts.
start_wine_desktop() {
  start_xvfb "$1"
  make_wine_prefix
  start_wine_server
  link_cjk_fonts
}
