"""What renderers answer over SOAP themselves, for the scripts that check a cast against them.

  renderer_answers.py [ADAPTER...]       every renderer that answers a search out of each adapter
                                         address given (the routing table's choice when none):
                                         "NAME plays: URI", then its state and its position twice,
                                         3 s apart
  renderer_answers.py --find [ADAPTER...]  the description address of each renderer found, one a line
  renderer_answers.py --at LOCATION      one line of what the renderer described at LOCATION says
                                         now: GetTransportInfo's state, GetPositionInfo's RelTime,
                                         TrackDuration and TrackURI, GetMediaInfo's CurrentURI
  renderer_answers.py --watch LOCATION SECONDS   its state, RelTime, TrackDuration and TrackURI
                                         every 0.1 s for SECONDS, each line after the time since
                                         the start (while a cast runs: what the renderer says
                                         meanwhile)
"""
import re
import socket
import sys
import time
import urllib.parse
import urllib.request

SEARCH = (b"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
          b"ST: upnp:rootdevice\r\n\r\n")


def find(adapters):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(2)
    for adapter in adapters or [None]:
        if adapter:
            s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(adapter))
        s.sendto(SEARCH, ("239.255.255.250", 1900))
    locations = set()
    try:
        while True:
            found = re.search(rb"(?i)location:\s*(\S+)", s.recvfrom(4096)[0])
            if found:
                locations.add(found.group(1).decode())
    except socket.timeout:
        pass
    return sorted(locations)


class Renderer:
    """A renderer's AVTransport, read from its description at `location`; None when it has none."""

    @staticmethod
    def at(location):
        description = urllib.request.urlopen(location, timeout=5).read().decode("utf-8")
        service = re.search(r"<serviceType>(urn:schemas-upnp-org:service:AVTransport:\d)</serviceType>.*?"
                            r"<controlURL>\s*([^<\s]+)\s*</controlURL>", description, re.S)
        if not service:
            return None
        renderer = Renderer()
        renderer.name = re.search(r"<friendlyName>(.*?)</friendlyName>", description).group(1)
        base = (re.search(r"<URLBase>\s*(\S+?)\s*</URLBase>", description) or re.match(r"(.*)", location)).group(1)
        renderer.kind, control = service.groups()
        renderer.control = urllib.parse.urljoin(base, control)
        return renderer

    def ask(self, action, field_names):
        body = ("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                f"<u:{action} xmlns:u=\"{self.kind}\"><InstanceID>0</InstanceID></u:{action}></s:Body></s:Envelope>")
        request = urllib.request.Request(self.control, body.encode(),
                                         {"Content-Type": "text/xml; charset=\"utf-8\"",
                                          "SOAPAction": f"\"{self.kind}#{action}\""})
        answer = urllib.request.urlopen(request, timeout=5).read().decode("utf-8")
        values = [re.search(f"<{f}>(.*?)</{f}>", answer, re.S) for f in field_names]
        return [v.group(1).replace("&amp;", "&") if v else "" for v in values]


def what_they_play(adapters):
    for location in find(adapters):
        renderer = Renderer.at(location)
        if renderer is None:
            continue
        uri, = renderer.ask("GetMediaInfo", ["CurrentURI"])
        print(f"{renderer.name} plays: {uri or '(nothing)'}")
        # An accepted address proves nothing: the state, and a position that moves, show it plays.
        state, = renderer.ask("GetTransportInfo", ["CurrentTransportState"])
        first, = renderer.ask("GetPositionInfo", ["RelTime"])
        time.sleep(3)
        second, = renderer.ask("GetPositionInfo", ["RelTime"])
        print(f"{renderer.name} state: {state}, position {first} then {second} 3 s later")


def now(location):
    renderer = Renderer.at(location)
    state, = renderer.ask("GetTransportInfo", ["CurrentTransportState"])
    rel, duration, track = renderer.ask("GetPositionInfo", ["RelTime", "TrackDuration", "TrackURI"])
    current, = renderer.ask("GetMediaInfo", ["CurrentURI"])
    print(f"{state} RelTime={rel} TrackDuration={duration} TrackURI={track or '-'} CurrentURI={current or '-'}")


def watch(location, seconds):
    renderer = Renderer.at(location)
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        state, = renderer.ask("GetTransportInfo", ["CurrentTransportState"])
        rel, duration, track = renderer.ask("GetPositionInfo", ["RelTime", "TrackDuration", "TrackURI"])
        print(f"{time.monotonic() - start:5.2f} s: {state} RelTime={rel} TrackDuration={duration} TrackURI={track or '-'}",
              flush=True)
        time.sleep(0.1)


def main(args):
    if args[:1] == ["--find"]:
        print("\n".join(find(args[1:])))
    elif args[:1] == ["--at"] and len(args) == 2:
        now(args[1])
    elif args[:1] == ["--watch"] and len(args) == 3:
        watch(args[1], float(args[2]))
    else:
        what_they_play(args)


if __name__ == "__main__":
    main(sys.argv[1:])
