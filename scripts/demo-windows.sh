#!/usr/bin/env bash
# The Windows program under Wine, for looking at the real thing without any outside traffic:
# inside the private network namespace Rygel's playbin renderer runs on the loopback, one small
# HTTP server is the catalogue site, the poster host and the video host, and under Xvfb the
# portable mumian.exe (scripts/package-windows.sh) runs on a Wine desktop. It searches, opens the
# first title, presses Copy, then Cast, and writes a screenshot after each step (and of the
# busy cover during a slow search)
# (build/windows-demo/*.png); what Rygel plays is printed.
#
# Wine's prefix (build/windows-demo/wine) links a CJK font for the system's dialog font
# (FontLink) and has Wine's Marlett font for the caption buttons.
# With MUMIAN_DEMO_DPI=144 the Wine desktop is scaled to 150% instead: the window comes up at
# that scale, searches, and two screenshots are written (build/windows-demo/dpi144-*.png).
# Usage: scripts/demo-windows.sh [PATH/TO/mumian.exe]
set -euo pipefail
cd "$(dirname "$0")/.."
exe="${1:-$PWD/build/windows-package/mumian/mumian.exe}"
out="$PWD/build/windows-demo"
[ -f "$exe" ] || { echo "build the package first: bash scripts/package-windows.sh" >&2; exit 1; }
command -v rygel >/dev/null || { echo "rygel is not installed: bash scripts/install-deps.sh" >&2; exit 1; }
mkdir -p "$out"
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A server of this prefix started outside the namespace would open sockets on the host.
/usr/lib/wine/wineserver -k 2>/dev/null || true
scripts/netns-run bash -c '
  set -euo pipefail
  exe=$1 out=$2 dpi=$3
  wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
  source scripts/wine-desktop.sh
  start_run

  start_wine_desktop 1100x900
  "$wine" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1

  pids+=($(start_rygel "$work" "客厅 Rygel"))

  # The catalogue site: one title whose stream group holds .mp4 addresses on the same server,
  # and its poster.
  python3 scripts/demo_site.py 18083 2>"$work/site.log" & pids+=($!)

  # Rygel is on before the program starts, as a TV is: the program must find it by its own
  # search.
  wait_until_announcements_end

  # The portable folder: the program and its INI (code page 936) beside it.
  mkdir -p "$work/mumian"
  cp "$exe" "$work/mumian/mumian.exe"
  write_demo_ini "$work/mumian/源站配置.ini"

  # Without a window manager a window has no frame: a Wine desktop gives it one.
  (cd "$work/mumian" && "$wine" explorer /desktop=mumian,$([ "$dpi" = 96 ] && echo 760x640 || echo 1100x900) "$work/mumian/mumian.exe" >"$work/wine.log" 2>&1) & pids+=($!)
  sleep 8
  shot() {
    if [ "$dpi" = 96 ]; then
      import -window root -crop 760x640+0+0 +repage "$out/$1.png"
    else
      import -window root "$out/$1.png"
    fi
    echo "demo-windows: $out/$1.png"
  }
  if [ "$dpi" != 96 ]; then
    shot "dpi$dpi-start"
    xdotool type --delay 60 "liulang"
    xdotool key Return
    sleep 4
    shot "dpi$dpi-search"
    exit 0
  fi
  shot start
  # The client area starts at about (54, 73) on the Wine desktop: the keyword box is at
  # client (64..528, 8..32), the first row at about client y 72.
  # A slow site first: the busy cover over everything below the top row.
  xdotool type --delay 60 "slow"
  xdotool key Return
  sleep 1.5
  shot busy
  sleep 4
  # A click in the keyword box selects its text, so the next keyword replaces it.
  xdotool mousemove 300 93 click 1
  xdotool type --delay 60 "liulang"
  xdotool key Return
  sleep 3
  shot search
  xdotool mousemove 150 145 click --repeat 2 --delay 80 1
  sleep 3
  shot title
  xdotool mousemove 636 533 click 1   # Copy
  sleep 2
  shot copy-message
  xdotool key Return
  sleep 4                             # Rygel answers the searches of the program
  xdotool mousemove 550 563 click 1   # Cast
  sleep 4
  shot cast-message
  xdotool key Return
  sleep 1
  python3 - <<"PY"
import re, socket, urllib.request
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.settimeout(3)
s.sendto(b"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: urn:schemas-upnp-org:service:AVTransport:2\r\n\r\n", ("239.255.255.250", 1900))
location = re.search(rb"(?i)location:\s*(\S+)", s.recvfrom(4096)[0]).group(1).decode()
description = urllib.request.urlopen(location).read().decode()
base = re.match(r"(http://[^/]+)", location).group(1)
control = re.search(r"<serviceType>urn:schemas-upnp-org:service:AVTransport:\d</serviceType>.*?<controlURL>([^<]+)</controlURL>", description, re.S).group(1)
body = ("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:GetMediaInfo xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:2\"><InstanceID>0</InstanceID></u:GetMediaInfo></s:Body></s:Envelope>")
request = urllib.request.Request(base + control, body.encode(), {"Content-Type": "text/xml; charset=\"utf-8\"",
          "SOAPAction": "\"urn:schemas-upnp-org:service:AVTransport:2#GetMediaInfo\""})
answer = urllib.request.urlopen(request).read().decode()
print("demo-windows: Rygel plays:", re.search(r"<CurrentURI>(.*?)</CurrentURI>", answer).group(1))
PY
  echo "demo-windows: episode files: $(ls "$work/mumian" | tr "\n" " ")"
' demo-windows "$exe" "$out" "${MUMIAN_DEMO_DPI:-96}"
