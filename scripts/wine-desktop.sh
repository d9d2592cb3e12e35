# A desktop for Windows programs under Wine, sourced by the scripts that run them inside the
# private network namespace (scripts/netns-run): an X display and a Wine prefix ($WINEPREFIX)
# whose fonts show Chinese text.

# Starts an Xvfb of WIDTHxHEIGHT on a free display and exports DISPLAY; its process id is left
# in XVFB_PID.
start_xvfb() {
  local size=$1 fifo number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r -t 20 number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
}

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

# For a script that runs Windows programs beside Linux peers: a scratch folder ($work) and a
# list of process ids ($pids, each ended with its group), both cleaned up when the script exits,
# as is the Wine server of $WINEPREFIX.
start_wine_run() {
  work=$(mktemp -d)
  pids=()
  trap end_wine_run EXIT
}
end_wine_run() {
  local p
  for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}

# One persistent server for the run, and Wine's background services started once with their
# output on /dev/null: started by the first program instead, they would hold its output open.
start_wine_server() {
  /usr/lib/wine/wineserver -p
  /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1
}
