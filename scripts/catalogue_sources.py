#!/usr/bin/env python3
"""Local catalogue sources for the search timing script: GET /<scenario>/s<N>?wd=... answers a
JSON page of 20 titles (about 33 KiB), the way the sites do.

Scenarios: "delay100" answers after 100 ms; "instant" at once; "silent" never answers from
source 1 (the connection stays open) and answers the others after 100 ms.

usage: catalogue_sources.py PORT
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def answer(source):
    items = []
    for i in range(1, 21):
        items.append({
            "vod_id": i, "vod_name": "源%d 片名%d" % (source, i), "type_name": "剧情片",
            "vod_pic": "http://img.example/%d.jpg" % i, "vod_actor": "演员甲,演员乙",
            "vod_director": "导演", "vod_area": "大陆", "vod_lang": "国语", "type_year": "2020",
            "vod_remarks": "HD", "vod_content": "<p>" + "剧情简介" * 80 + "</p>",
            "vod_play_url": "#".join("第%02d集$http://v.example/%d/%d.m3u8" % (e, i, e) for e in range(1, 30)),
        })
    page = {"code": 1, "msg": "数据列表", "page": 1, "pagecount": 1, "limit": "20", "total": 20, "list": items}
    return json.dumps(page, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


ANSWERS = {n: answer(n) for n in range(1, 101)}


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        parts = self.path.split("?")[0].strip("/").split("/")
        scenario, source = parts[0], int(parts[1][1:])
        if scenario == "silent" and source == 1:
            # Hold the connection until the client gives up.
            self.connection.settimeout(None)
            try:
                while self.connection.recv(1024):
                    pass
            except OSError:
                pass
            return
        if scenario in ("delay100", "silent"):
            time.sleep(0.1)
        body = ANSWERS[source]
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128  # a burst of parallel connections must not queue in the backlog


if __name__ == "__main__":
    Server(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
