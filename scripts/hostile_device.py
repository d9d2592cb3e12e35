# A device on the network that tries to aim the program's requests elsewhere, for
# scripts/demo-hostile.sh (inside its private namespace, never elsewhere). From its own
# address it answers every search, and announces itself, once for each of these:
#
#   another host      LOCATION on another host than the device (a decoy)
#   own address       LOCATION on the program's own address on that network (a decoy)
#   loopback          LOCATION on 127.0.0.1, an admin page there (a decoy)
#   host name         LOCATION naming "localhost" instead of an address (a decoy)
#   redirect loopback its own description, which answers 302 to the loopback decoy
#   redirect away     its own description, which answers 302 to the other host's decoy
#   control away      its own DLNA description whose only AVTransport is on the other host
#   URLBase away      its own DLNA description whose URLBase names the loopback decoy
#   UTF-8 room        a good renderer of its own, its answer carrying a UTF-8 X-Room header
#                     before LOCATION (the program must list it)
#   nested            with --nested: a description nesting 80,000 elements in friendlyName
#
# With --icmp it also answers every search with forged ICMP errors (time exceeded, network,
# host and port unreachable) that quote a datagram the searcher's two sockets might have sent
# (from the search's port and from the SSDP port), before its SSDP answers: a socket layer that
# reports such errors (Windows: WSAENETRESET, WSAECONNRESET, ...) hands them to the program's
# receive threads, which must go on reading. Needs root (a raw socket).
#
# Its own server listens on ADDRESS:8102; the decoys listen on every address of the namespace
# on ports 8100 and 8101 and answer as a renderer would, so that a request that reaches them
# would list a device. Every request either server receives is one JSON line in LOG_DIR
# (device.log, decoy.log), with the address it reached.
#
#   python3 scripts/hostile_device.py ADDRESS OTHER_HOST PROGRAM_ADDRESS LOG_DIR [--nested] [--icmp]
import http.server, json, socket, socketserver, struct, sys, threading, time

address, other_host, program_address, log_dir = sys.argv[1:5]
nested = "--nested" in sys.argv[5:]
icmp = "--icmp" in sys.argv[5:]
GROUP, SSDP_PORT, OWN_PORT = "239.255.255.250", 1900, 8102
DLNA = "urn:schemas-dlna-org:device-1-0"
AVT = "urn:schemas-upnp-org:service:AVTransport:1"

def description(name, control, url_base=""):
    base = f"<URLBase>{url_base}</URLBase>" if url_base else ""
    return (f'<?xml version="1.0" encoding="utf-8"?><root xmlns="urn:schemas-upnp-org:device-1-0" xmlns:dlna="{DLNA}">'
            f"<specVersion><major>1</major><minor>0</minor></specVersion>{base}<device>"
            f"<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><friendlyName>{name}</friendlyName>"
            f"<UDN>uuid:{name}</UDN><dlna:X_DLNADOC>DMR-1.50</dlna:X_DLNADOC><serviceList><service>"
            f"<serviceType>{AVT}</serviceType><serviceId>urn:upnp-org:serviceId:AVTransport</serviceId>"
            f"<SCPDURL>/scpd.xml</SCPDURL><controlURL>{control}</controlURL><eventSubURL>/event</eventSubURL>"
            "</service></serviceList></device></root>").encode()

def nested_description():
    depth = 80000
    return (f'<?xml version="1.0"?><root xmlns:dlna="{DLNA}"><device><dlna:X_DLNADOC>DMR-1.50</dlna:X_DLNADOC>'
            "<friendlyName>" + "<a>" * depth + "deep" + "</a>" * depth + "</friendlyName></device></root>").encode()

SOAP_OK = (b'<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>'
           b'<u:PlayResponse xmlns:u="' + AVT.encode() + b'"/></s:Body></s:Envelope>')
decoy = f"http://{other_host}:8100"
own = f"http://{address}:{OWN_PORT}"
pages = {
    "/good.xml": (200, description("客厅的电视", "/AVTransport/control"), {}),
    "/redirect-loopback.xml": (302, b"", {"Location": "http://127.0.0.1:8101/admin?reboot=1"}),
    "/redirect-away.xml": (302, b"", {"Location": f"{decoy}/desc.xml"}),
    "/control-away.xml": (200, description("Hostile: control away", f"{decoy}/AVTransport/control"), {}),
    "/urlbase-away.xml": (200, description("Hostile: URLBase away", "/AVTransport/control", "http://127.0.0.1:8101/"), {}),
    "/nested.xml": (200, nested_description() if nested else b"", {}),
}
answers = [
    ("another host", f"{decoy}/desc.xml", ""),
    ("own address", f"http://{program_address}:8100/desc.xml", ""),
    ("loopback", "http://127.0.0.1:8101/admin?reboot=1", ""),
    ("host name", "http://localhost:8101/admin?reboot=1", ""),
    ("redirect loopback", f"{own}/redirect-loopback.xml", ""),
    ("redirect away", f"{own}/redirect-away.xml", ""),
    ("control away", f"{own}/control-away.xml", ""),
    ("URLBase away", f"{own}/urlbase-away.xml", ""),
    ("UTF-8 room", f"{own}/good.xml", "X-Room: 客厅的电视\r\n"),
] + ([("nested", f"{own}/nested.xml", "")] if nested else [])

log_lock = threading.Lock()
def log(name, entry):
    with log_lock, open(f"{log_dir}/{name}.log", "a", encoding="utf-8") as f:
        f.write(json.dumps(entry, ensure_ascii=False) + "\n")

class Handler(http.server.BaseHTTPRequestHandler):
    log_name = "device"
    def record(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        log(self.log_name, {"method": self.command, "reached": "%s:%d" % self.connection.getsockname()[:2],
                            "path": self.path, "from": self.client_address[0], "body": body.decode("utf-8", "replace")[:200]})
    def send(self, status, data, headers):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Type", "text/xml; charset=\"utf-8\"")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_GET(self):
        self.record()
        status, data, headers = pages.get(self.path, (404, b"", {}))
        self.send(status, data, headers)
    def do_POST(self):
        self.record()
        self.send(200, SOAP_OK, {})
    def log_message(self, *args):
        pass

class Decoy(Handler):
    # Answers like a renderer: whatever reaches it would be listed and cast to.
    log_name = "decoy"
    def do_GET(self):
        self.record()
        self.send(200, description("Decoy", "/AVTransport/control"), {})

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

servers = [Server((address, OWN_PORT), Handler), Server(("0.0.0.0", 8100), Decoy), Server(("0.0.0.0", 8101), Decoy)]
for server in servers:
    threading.Thread(target=server.serve_forever, daemon=True).start()

def message(first_line, location, extra, usn, kind):
    return (f"{first_line}\r\nCACHE-CONTROL: max-age=1800\r\n{extra}LOCATION: {location}\r\n"
            f"SERVER: Linux/6 UPnP/1.0 Hostile/1.0\r\n{kind}USN: {usn}\r\n\r\n").encode()

# Heard on this adapter only; spoken from this address only.
listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listen.setsockopt(socket.IPPROTO_IP, 49, 0)  # IP_MULTICAST_ALL off
listen.bind(("", SSDP_PORT))
listen.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(address)))
speak = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
speak.bind((address, 0))
speak.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))

def announce():
    while True:
        for i, (name, location, extra) in enumerate(answers):
            usn = f"uuid:hostile-{i}::upnp:rootdevice"
            speak.sendto(message("NOTIFY * HTTP/1.1", location, extra, usn,
                                 f"HOST: {GROUP}:{SSDP_PORT}\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"), (GROUP, SSDP_PORT))
        time.sleep(5)

def checksum(data):
    data += b"\0" * (len(data) % 2)
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    total = (total >> 16) + (total & 0xFFFF)
    return ~(total + (total >> 16)) & 0xFFFF

def icmp_error(kind, code, source, source_port):
    # The quoted datagram: its IP header and the first 8 bytes of its UDP header.
    quoted = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 36, 0, 0, 1, socket.IPPROTO_UDP, 0,
                         socket.inet_aton(source), socket.inet_aton(address))
    quoted = quoted[:10] + struct.pack("!H", checksum(quoted)) + quoted[12:]
    quoted += struct.pack("!HHHH", source_port, SSDP_PORT, 16, 0)
    body = struct.pack("!BBHI", kind, code, 0, 0) + quoted
    return body[:2] + struct.pack("!H", checksum(body)) + body[4:]

raw = None
if icmp:
    raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    raw.bind((address, 0))

def forge_errors(searcher, port):
    for source_port in (port, SSDP_PORT):
        for kind, code in ((11, 0), (3, 0), (3, 1), (3, 3)):
            raw.sendto(icmp_error(kind, code, searcher, source_port), (searcher, 0))
    log("icmp", {"to": searcher, "ports": [port, SSDP_PORT]})

threading.Thread(target=announce, daemon=True).start()
print(f"hostile device on {address}: {len(answers)} answers", flush=True)
while True:
    data, sender = listen.recvfrom(65536)
    if not data.startswith(b"M-SEARCH"):
        continue
    log("searches", {"from": "%s:%d" % sender})
    if raw:
        forge_errors(*sender)
        time.sleep(0.3)
    for i, (name, location, extra) in enumerate(answers):
        speak.sendto(message("HTTP/1.1 200 OK", location, extra, f"uuid:hostile-{i}::upnp:rootdevice",
                             "EXT:\r\nST: upnp:rootdevice\r\n"), sender)
