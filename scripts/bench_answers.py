#!/usr/bin/env python3
"""Python's readers on the benchmark's 1 MiB answers, with the extraction the search makes: the
shape markers sought in the raw bytes, the counts, up to 20 rows of the same cells, each cell
encoded to code page 936 (GBK, "?" for what it lacks). Prints them beside the program's figures
from a Google Benchmark JSON report.

usage: bench_answers.py DIRECTORY BENCHMARK_JSON
"""
import json
import statistics
import sys
import time
import xml.etree.ElementTree as ET


def text_of(value):
    # What the program's JSON reading gives for a member, near enough for timing.
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (list, dict)):
        return json.dumps(value)
    return str(value)


def gbk(text):
    return text.encode("gbk", "replace")


def read_json(raw):
    low = raw.lower()
    page_shape = b"recordcount" in low
    array = "data" if b'data":[{"vod_id' in low else "list"
    play = "vod_play_url" if b"vod_play_url" in low else "vod_url"
    doc = json.loads(raw)
    count = doc["page"]["recordcount"] if page_shape else doc.get("total", 0)
    items = doc.get(array) or []
    rows = []
    for j in range(min(int(count), 20)):
        item = items[j] if j < len(items) else {}
        f = lambda key: gbk(text_of(item.get(key)))
        rows.append([f("vod_name"), f("vod_pic"), b"s", f("vod_director"), f("vod_actor"),
                     f("type_name") + b" " + f("type_year"), f("vod_area") + b" " + f("vod_lang"),
                     f("vod_remarks"), f("vod_content"), f("vod_duration"), f(play)])
    return rows


def read_xml(raw):
    root = ET.fromstring(raw)
    videos = root[0]
    rows = []
    for j in range(min(int(videos.get("recordcount", "0")), 20)):
        video = videos[j] if j < len(videos) else None

        def child(*path):
            node = video
            for index in path:
                if node is None or index >= len(node):
                    return b""
                node = node[index]
            return gbk("".join(node.itertext()))

        rows.append([child(3), child(5), b"s", child(12), child(11), child(4),
                     child(7) + b" " + child(6), child(10), child(14), child(13, 0) + b"$$$" + child(13, 1)])
    return rows


def timed(read, raw, runs=30):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        rows = read(raw)
        times.append((time.perf_counter() - start) * 1000)
        assert len(rows) == 20
    return statistics.median(times)


def main():
    directory, report = sys.argv[1], sys.argv[2]
    program = {}
    for b in json.load(open(report))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            program[b["run_name"]] = b["real_time"]
    print("%-6s %10s %12s %12s %8s" % ("answer", "KiB", "program ms", "python ms", "ratio"))
    status = 0
    for shape, read, name in (("json", read_json, "BM_ReadJsonAnswer"), ("xml", read_xml, "BM_ReadXmlAnswer")):
        raw = open("%s/answer.%s" % (directory, shape), "rb").read()
        python = timed(read, raw)
        ours = program[name]
        print("%-6s %10.0f %12.2f %12.2f %7.2fx" % (shape, len(raw) / 1024, ours, python, ours / python))
        if ours > python:
            print("  FAIL: slower than Python")
            status = 1
    sys.exit(status)


if __name__ == "__main__":
    main()
