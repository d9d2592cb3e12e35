#!/usr/bin/env python3
"""Local catalogue sites for the soak run, on 127.0.0.1: fast, slow, silent, broken-off and huge
answers, and a fast and a slow poster. Prints its port on the first line of its output."""
import json
import struct
import sys
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def png_bytes():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)
    rows = b"".join(b"\x00" + b"\xff\x00\x00" * 4 for _ in range(4))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def json_answer(port, content_size):
    items = []
    for i in range(1, 21):
        poster = "/poster.png" if i % 2 else "/poster-slow.png"
        episodes = "#".join(f"第{e:02d}集$http://127.0.0.1:{port}/w/{i}/{e}" for e in range(1, 41))
        streams = "#".join(f"第{e:02d}集$http://127.0.0.1:{port}/s/{i}/{e}.m3u8" for e in range(1, 41))
        items.append({"vod_id": i, "vod_name": f"名字{i}", "type_name": "剧情", "vod_pic": f"http://127.0.0.1:{port}{poster}",
                      "vod_actor": "演员", "vod_director": f"导演{i}", "vod_area": "大陆", "vod_lang": "国语",
                      "type_year": "2024", "vod_remarks": "HD", "vod_content": "简" * content_size,
                      "vod_play_url": episodes + "$$$" + streams})
    return json.dumps({"code": 1, "page": 1, "pagecount": 1, "limit": "20", "total": 20, "list": items},
                      ensure_ascii=False, separators=(",", ":")).encode()


def xml_answer(port):
    videos = "".join(
        f"<video><last>2024-01-01</last><id>{i}</id><tid>1</tid><name><![CDATA[片名{i}]]></name><type>剧情</type>"
        f"<pic>http://127.0.0.1:{port}/poster.png</pic><lang>粤语</lang><area>香港</area><year>2019</year>"
        f"<state>0</state><note><![CDATA[更新至10集]]></note><actor><![CDATA[主演]]></actor>"
        f"<director><![CDATA[导演{i}]]></director><dl><dd flag=\"web\"><![CDATA[第01集$http://w/{i}]]></dd>"
        f"<dd flag=\"m3u8\"><![CDATA[第01集$http://s/{i}.m3u8]]></dd></dl><des><![CDATA[简介]]></des></video>"
        for i in range(1, 21))
    return ('<?xml version="1.0" encoding="utf-8"?><rss version="5.1"><list page="1" pagecount="1" '
            f'pagesize="20" recordcount="20">{videos}</list></rss>').encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body, content_type="text/plain; charset=utf-8"):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        port = self.server.server_address[1]
        path = self.path.split("?")[0]
        try:
            if path == "/fast":
                self.answer(self.server.fast)
            elif path == "/slow":
                time.sleep(0.5)
                self.answer(self.server.slow)
            elif path == "/silent":
                time.sleep(30)
            elif path == "/broken":
                self.send_response(200)
                self.send_header("Content-Length", "100000")
                self.end_headers()
                self.wfile.write(self.server.fast[:1000])
                self.wfile.flush()
                self.close_connection = True
            elif path == "/huge":
                self.answer(self.server.huge)
            elif path == "/poster.png":
                self.answer(self.server.png, "image/png")
            elif path == "/poster-slow.png":
                time.sleep(0.8)
                self.answer(self.server.png, "image/png")
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128


def main():
    server = Server(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    server.fast = json_answer(port, 20)
    server.huge = json_answer(port, 100000)  # about 6 MB
    server.slow = xml_answer(port)
    server.png = png_bytes()
    print(port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
