# The local catalogue site of the demo and check scripts, which is also the video host: one
# title (and a second one) whose stream group holds .mp4 addresses on this
# server, its poster, and the videos themselves, answered as a DLNA renderer wants them (a
# video type and DLNA features, also to HEAD). A keyword "slow" answers after 4 s, long enough
# to see the busy cover. Given a FILM (a video file), the videos are that film, answered with
# byte ranges, so that a renderer that really decodes can play and seek it.
#
# Given an HLS folder as well, every episode is its index.m3u8 instead, served
# from /hls/ (the kind of address catalogue sites mostly give).
#
# MUMIAN_SITE_RATE (bytes a second) makes every video answer that slow, so that a download can be
# watched while it runs.
#
# MUMIAN_SITE_LINES=3 gives the titles three play lines (see below).
#
# MUMIAN_SITE_MISSING names episodes (comma-separated numbers) whose video answers 404, as a
# dead address on a catalogue site does.
#
# It listens on 127.0.0.1, or on the address in MUMIAN_SITE_HOST (a site elsewhere on the
# network, in a namespace that has such an address), and names its addresses there.
#
#   python3 scripts/demo_site.py PORT [FILM [HLS_FOLDER]]
import http.server, json, os, re, struct, sys, time, zlib
port = int(sys.argv[1]) if len(sys.argv) > 1 else 18083
film = open(sys.argv[2], "rb").read() if len(sys.argv) > 2 and sys.argv[2] else None
# The film's own kind, by its name: WebM (VP8) or Ogg (Theora), both decoded by GStreamer's base
# and good plugins.
film_extension = sys.argv[2].rsplit(".", 1)[-1] if film else "mp4"
film_type = {"webm": "video/webm", "ogv": "video/ogg"}.get(film_extension, "video/mp4")
hls = sys.argv[3] if len(sys.argv) > 3 else None
host = os.environ.get("MUMIAN_SITE_HOST", "127.0.0.1")
rate = int(os.environ.get("MUMIAN_SITE_RATE", "0"))
missing = [n for n in os.environ.get("MUMIAN_SITE_MISSING", "").split(",") if n]
def png(width, height):
    rows = b"".join(b"\0" + b"".join(bytes((40 + 200 * x // width, 90 + 120 * y // height, 160)) for x in range(width)) for y in range(height))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
poster = png(120, 170)
episode = (lambda n: f"http://{host}:{port}/hls/index.m3u8?e={n}") if hls else (lambda n: f"http://{host}:{port}/film{n}.{film_extension}")
web = (lambda n: episode(n)) if hls else (lambda n: f"http://{host}:{port}/w/{n}")
url = f"第01集${web(1)}#第02集${web(2)}$$$第01集${episode(1)}#第02集${episode(2)}"
play_from = "web$$$mp4"
# MUMIAN_SITE_LINES=3: three play lines, as sites offer them: the web pages, then two stream
# lines named ffm3u8 and lzm3u8 whose addresses tell the line (?line=2, ?line=3).
if os.environ.get("MUMIAN_SITE_LINES") == "3":
    line = lambda n, l: episode(n) + ("&" if "?" in episode(n) else "?") + f"line={l}"
    url = (f"第01集${web(1)}#第02集${web(2)}$$$第01集${line(1, 2)}#第02集${line(2, 2)}"
           f"$$$第01集${line(1, 3)}#第02集${line(2, 3)}")
    play_from = "web$$$ffm3u8$$$lzm3u8"
answer = {"code": 1, "msg": "ok", "page": 1, "pagecount": 1, "limit": "20", "total": 2, "list": [{
    "vod_id": 1, "vod_name": "流浪地球", "type_name": "科幻", "vod_pic": f"http://{host}:{port}/poster.png",
    "vod_actor": "演员甲,演员乙", "vod_director": "导演乙", "vod_area": "大陆", "vod_lang": "国语", "vod_year": "2026",
    "vod_remarks": "全2集", "vod_content": "本地演示：太阳即将毁灭，人类带着地球逃离太阳系。", "vod_play_from": play_from,
    "vod_play_url": url}, {
    "vod_id": 2, "vod_name": "流浪地球 幕后", "type_name": "纪录", "vod_pic": "", "vod_actor": "", "vod_director": "",
    "vod_area": "大陆", "vod_lang": "国语", "vod_year": "2026", "vod_remarks": "", "vod_content": "",
    "vod_play_from": play_from, "vod_play_url": url}]}
body = json.dumps(answer, ensure_ascii=False, separators=(",", ":")).encode()
class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, with_body):
        if self.path.startswith("/list.json"):
            if "wd=slow" in self.path:
                time.sleep(4)  # long enough to see the busy cover
            data, kind = body, "application/json; charset=utf-8"
        elif self.path.startswith("/poster.png"):
            data, kind = poster, "image/png"
        elif hls and self.path.startswith("/hls/") and re.fullmatch(r"/hls/[\w.]+", self.path.split("?")[0]):
            name = self.path.split("?")[0][5:]
            try:
                data = open(f"{hls}/{name}", "rb").read()
            except OSError:
                self.send_error(404); return
            kind = "application/vnd.apple.mpegurl" if name.endswith(".m3u8") else "video/mp2t"
            if name.endswith(".bin"): kind = "application/octet-stream"
        elif self.path.startswith("/film"):
            if (number := re.match(r"/film(\d+)", self.path)) and number.group(1) in missing:
                self.send_error(404); return
            data, kind = (film, film_type) if film else (b"\0" * 4096, "video/mp4")
        else:
            self.send_error(404); return
        ranged = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if film and ranged and int(ranged.group(1)) < len(data):
            first = int(ranged.group(1))
            last = min(int(ranged.group(2)) if ranged.group(2) else len(data) - 1, len(data) - 1)
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {first}-{last}/{len(data)}")
            data = data[first:last + 1]
        else:
            self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        if film: self.send_header("Accept-Ranges", "bytes")
        if kind.startswith("video/"):
            self.send_header("contentFeatures.dlna.org", "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000")
        self.end_headers()
        if with_body and rate and kind.startswith("video/"):
            for at in range(0, len(data), max(1, rate // 10)):
                self.wfile.write(data[at:at + max(1, rate // 10)])
                time.sleep(0.1)
        elif with_body: self.wfile.write(data)
    def do_GET(self): self.answer(True)
    def do_HEAD(self): self.answer(False)
    def log_message(self, *args): print(self.command, self.path, file=sys.stderr)
http.server.ThreadingHTTPServer((host, port), Handler).serve_forever()
