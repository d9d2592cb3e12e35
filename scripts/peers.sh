# Real peers for the scripts that run the program against them, sourced inside the private
# network namespace (scripts/netns-run).

# Starts Rygel's playbin renderer on the loopback, every media-server plugin off, its
# configuration and log in DIR (it reads its configuration only from $XDG_CONFIG_HOME).
# Prints the process id.
start_rygel() {
  local dir=$1 name=$2
  mkdir -p "$dir/rygel"
  {
    printf "[general]\ninterface=lo\nipv6=false\nenable-transcoding=false\n"
    for plugin in MediaExport Tracker Tracker3 LMS GstLaunch External MPRIS Ruih; do printf "[%s]\nenabled=false\n" $plugin; done
    printf "[Playbin]\nenabled=true\ntitle=%s\naudio-sink=fakesink\nvideo-sink=fakesink\n" "$name"
  } >"$dir/rygel/rygel.conf"
  setsid env XDG_CONFIG_HOME="$dir/rygel" XDG_CACHE_HOME="$dir/cache" HOME="$dir" \
    dbus-run-session -- rygel >"$dir/rygel.log" 2>&1 &
  echo $!
}

# Waits until a device has announced itself on the SSDP port and then been quiet for 3 s, as
# a TV that is on before the program starts.
wait_until_announcements_end() {
  python3 - <<"PY"
import socket, struct, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", 1900))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton("0.0.0.0")))
heard, last, start = 0, time.time(), time.time()
s.settimeout(0.2)
while time.time() - start < 40 and (heard == 0 or time.time() - last < 3):
    try:
        if s.recv(4096).startswith(b"NOTIFY"):
            heard, last = heard + 1, time.time()
    except socket.timeout:
        pass
print(f"the renderer announced itself {heard} times and has been quiet for 3 s")
PY
}
