#!/usr/bin/env bash
# Casts an episode from the built program to a real renderer, for looking at the whole road
# without any outside traffic: inside the private network namespace Rygel's playbin renderer
# runs on the loopback (fake audio and video sinks), one small HTTP server is both a catalogue
# site and the video host, and under Xvfb the program searches, opens the first title, waits
# for the renderer in the device box and presses Cast. Rygel is on before the program starts,
# as a TV is, and its own start-up announcements are over by then: the program's search has to
# find it. Screenshots of the device box and of
# the message are written (default build/release/mumian-cast*.png), and what Rygel says it
# plays (GetMediaInfo's CurrentURI) is printed.
# Build first with scripts/run.sh (or cmake --build --preset release --target mumian).
set -euo pipefail
cd "$(dirname "$0")/.."
program="$PWD/build/release/src/qt_window/mumian"
shot="${MUMIAN_SCREENSHOT:-$PWD/build/release/mumian-cast.png}"
[ -x "$program" ] || { echo "build the program first: bash scripts/run.sh" >&2; exit 1; }
command -v rygel >/dev/null || { echo "rygel is not installed: bash scripts/install-deps.sh" >&2; exit 1; }
scripts/netns-run bash -c '
  set -euo pipefail
  program=$1 shot=$2
  work=$(mktemp -d)
  ini="$(dirname "$program")/源站配置.ini"
  pids=()
  cleanup() { for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done; rm -rf "$work" "$ini"; }
  trap cleanup EXIT

  source scripts/peers.sh
  pids+=($(start_rygel "$work" "客厅 Rygel"))
  wait_until_announcements_end

  # One catalogue title whose stream group holds .mp4 addresses on the same server.
  cat >"$work/site.py" <<"PY"
import http.server, json, sys
play = "web$$$mp4"
url = "第01集$http://127.0.0.1:18083/w/1#第02集$http://127.0.0.1:18083/w/2$$$第01集$http://127.0.0.1:18083/film1.mp4#第02集$http://127.0.0.1:18083/film2.mp4"
answer = {"code": 1, "msg": "ok", "page": 1, "pagecount": 1, "limit": "20", "total": 1, "list": [{
    "vod_id": 1, "vod_name": "片<b>甲</b>", "type_name": "剧情", "vod_pic": "", "vod_actor": "演员甲",
    "vod_director": "导演乙", "vod_area": "大陆", "vod_lang": "国语", "vod_year": "2026", "vod_remarks": "全2集",
    "vod_content": "本地演示。", "vod_play_from": play, "vod_play_url": url}]}
body = json.dumps(answer, ensure_ascii=False, separators=(",", ":")).encode()
class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, with_body):
        if self.path.startswith("/list.json"):
            data, kind = body, "application/json; charset=utf-8"
        elif self.path.startswith("/film"):
            data, kind = b"\0" * 4096, "video/mp4"
        else:
            self.send_error(404); return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        if kind == "video/mp4":
            self.send_header("contentFeatures.dlna.org", "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000")
        self.end_headers()
        if with_body: self.wfile.write(data)
    def do_GET(self): self.answer(True)
    def do_HEAD(self): self.answer(False)
    def log_message(self, *args): print(self.command, self.path, file=sys.stderr)
http.server.ThreadingHTTPServer(("127.0.0.1", 18083), Handler).serve_forever()
PY
  python3 "$work/site.py" 2>"$work/site.log" & pids+=($!)
  printf "[源站配置]\r\n数量=1\r\n解析地址=\r\n[源站]\r\n1=http://127.0.0.1:18083/list.json?wd=|本地\r\n" \
    | iconv -f UTF-8 -t CP936 >"$ini"

  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 720x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 & pids+=($!)
  read -r -t 20 number <"$work/display"
  export DISPLAY=":$number"
  sleep 2
  "$program" >"$work/program.log" 2>&1 & pids+=($!)
  window=$(xdotool search --sync --name "木棉" | head -n 1)
  sleep 2
  xdotool mousemove 300 70 click 1
  xdotool type --delay 50 "jia"
  xdotool key Return
  sleep 2
  xdotool mousemove 150 122 click --repeat 2 --delay 80 1
  sleep 2
  # Rygel answers the searches of the program.
  sleep 4
  xdotool mousemove 334 540 click 1  # open the device box
  sleep 1
  import -window root -crop 632x560+50+40 +repage "${shot%.png}-devices.png"
  xdotool key Escape
  sleep 1
  xdotool mousemove 546 540 click 1
  sleep 3
  import -window root "${shot%.png}-message.png"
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
print("Rygel plays:", re.search(r"<CurrentURI>(.*?)</CurrentURI>", answer).group(1))
PY
  echo "window title: $(xdotool getwindowname "$window")"
' demo-cast "$program" "$shot"
echo "Screenshots: ${shot%.png}-devices.png ${shot%.png}-message.png"
