#!/usr/bin/env python3
"""The benchmark's origin: files of a folder over HTTP/1.1 with keep-alive and Range, each
connection paced to a byte rate and each answer held back for a while first, as a CDN edge far
away is. Usage: bench_origin.py FOLDER PORT BYTES_PER_SECOND(0: no cap) DELAY_MS"""
import http.server
import os
import socketserver
import sys
import time

folder, port, rate, delay = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]) / 1000.0
cache = {}


def content(path):
    if path not in cache:
        with open(path, "rb") as f:
            cache[path] = f.read()
    return cache[path]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_paced(self, data):
        view = memoryview(data)
        if rate <= 0:
            self.wfile.write(view)
            return
        piece = max(1, rate // 50)
        start = time.monotonic()
        sent = 0
        while sent < len(view):
            self.wfile.write(view[sent:sent + piece])
            sent += min(piece, len(view) - sent)
            ahead = sent / rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)

    def answer(self, body_wanted):
        if delay:
            time.sleep(delay)
        path = os.path.join(folder, self.path.split("?")[0].lstrip("/"))
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = content(path)
        first, last, status = 0, len(data) - 1, 200
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes="):
            a, _, b = wanted[6:].partition("-")
            first = int(a) if a else 0
            last = min(int(b), len(data) - 1) if b else len(data) - 1
            status = 206
        self.send_response(status)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(last - first + 1))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))
        self.end_headers()
        if body_wanted:
            self.send_paced(data[first:last + 1])

    def do_GET(self):
        try:
            self.answer(True)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True  # a client that had enough (ffmpeg's probes do)

    def do_HEAD(self):
        self.answer(False)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 128


Server(("127.0.0.1", port), Handler).serve_forever()
