#!/usr/bin/env python3
"""A strict TV beside a real renderer, on the renderer's own address: once the renderer plays a
relayed address (its GetMediaInfo names this computer's relay, and not the address it had
when the check started and said "waiting"), it asks HEAD first, refuses an HLS type, then
reads the whole stream, checks the transport stream's sync bytes and compares the bytes with
FILES joined (the decrypted segments, the image header cut, or the fMP4 init section and
fragments). The relay serves the renderer's address and nobody else, so the check must come
from there; the same address asked from OTHER_ADDRESS (another of this computer's) must be
refused with 403, and the renderer's address with another token answered 404.

Usage: relayed_stream_check.py DESCRIPTION_URL RELAY_ADDRESS OTHER_ADDRESS TIMEOUT FILE...
Exit 0 when the bytes are equal and the others were refused."""
import html
import http.client
import re
import sys
import time
import urllib.parse
import urllib.request

description_url, relay_address, other_address = sys.argv[1:4]
timeout, files = float(sys.argv[4]), sys.argv[5:]
expected = b"".join(open(f, "rb").read() for f in files)

description = urllib.request.urlopen(description_url, timeout=5).read().decode("utf-8")
service = re.search(r"<serviceType>(urn:schemas-upnp-org:service:AVTransport:\d)</serviceType>.*?"
                    r"<controlURL>\s*([^<\s]+)\s*</controlURL>", description, re.S)
kind, control = service.groups()
control = urllib.parse.urljoin(description_url, control)


def current_uri():
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>'
            f'<u:GetMediaInfo xmlns:u="{kind}"><InstanceID>0</InstanceID></u:GetMediaInfo></s:Body></s:Envelope>')
    request = urllib.request.Request(control, body.encode(), {"Content-Type": 'text/xml; charset="utf-8"',
                                                              "SOAPAction": f'"{kind}#GetMediaInfo"'})
    found = re.search(r"<CurrentURI>(.*?)</CurrentURI>", urllib.request.urlopen(request, timeout=5).read().decode())
    return html.unescape(found.group(1)) if found else ""


# A renderer keeps telling the address it played last after a stop: wait for a new one.
before = uri = current_uri()
print(f"strict TV: waiting for a relayed address (the renderer has {before or 'nothing'})", flush=True)
relayed = lambda: uri != before and uri.startswith(f"http://{relay_address}:")
deadline = time.time() + timeout
while time.time() < deadline and not relayed():
    time.sleep(0.3)
    uri = current_uri()
if not relayed():
    print(f"strict TV: the renderer never played a relayed address (last: {uri or 'nothing'})")
    sys.exit(1)
print(f"strict TV: the renderer plays {uri}")

target = urllib.parse.urlsplit(uri)
path = target.path + (f"?{target.query}" if target.query else "")


def ask(method, source=relay_address, asked=path):
    connection = http.client.HTTPConnection(target.hostname, target.port, timeout=20, source_address=(source, 0))
    connection.request(method, asked)
    answer = connection.getresponse()
    body = answer.read()
    connection.close()
    return answer, body


# Anyone else, and a token that is not this cast's: asked first, while the cast surely lasts.
stranger, _ = ask("GET", source=other_address)
token = path.split("/")[1]
wrong_token, _ = ask("GET", asked=path.replace(token, "0" * len(token), 1))
print(f"strict TV: the same address from {other_address}: {stranger.status}; another token: {wrong_token.status}")

head, _ = ask("HEAD")
mime = head.getheader("Content-Type", "")
print(f"strict TV: HEAD {head.status} {mime}; contentFeatures.dlna.org: {head.getheader('contentFeatures.dlna.org')}")
if head.status != 200 or "mpegurl" in mime.lower() or not head.getheader("transferMode.dlna.org"):
    print("strict TV: refused")
    sys.exit(1)
get, body = ask("GET")
transport_stream = "mp4" not in mime
in_sync = len(body) % 188 == 0 and all(body[i] == 0x47 for i in range(0, len(body), 188))
print(f"strict TV: GET {get.status}, {len(body)} bytes" +
      (f", sync bytes {'kept' if in_sync else 'LOST'}" if transport_stream else ""))
equal = body == expected
if equal:
    print(f"strict TV: the stream equals {len(files)} files joined, byte for byte")
else:
    first = next((i for i, (a, b) in enumerate(zip(body, expected)) if a != b), min(len(body), len(expected)))
    print(f"strict TV: the stream differs from the {len(expected)} bytes expected at byte {first}")

sys.exit(0 if equal and get.status == 200 and (in_sync or not transport_stream)
         and stranger.status == 403 and wrong_token.status == 404 else 1)
