# Real peers for the scripts that run the program against them, and what every such run needs
# (a scratch folder, processes ended with it, X displays, the configuration naming the demo
# site), sourced inside the private network namespace (scripts/netns-run).

# A scratch folder ($work) and a list of process ids ($pids, each ended with its group), both
# cleaned up when the script exits, with every FILE given and the Wine server of $WINEPREFIX
# when one is set.
start_run() {
  work=$(mktemp -d)
  pids=()
  run_leftovers=("$@")
  trap end_run EXIT
}
end_run() {
  local p
  if [ -n "${WINEPREFIX:-}" ]; then /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
  rm -rf "$work" "${run_leftovers[@]}"
}

# Starts an Xvfb of WIDTHxHEIGHT on a free display, exports DISPLAY and adds the server to
# $pids when a run was started (start_run); its process id is also left in XVFB_PID.
start_xvfb() {
  local size=$1 fifo number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  if declare -p pids >/dev/null 2>&1; then pids+=("$XVFB_PID"); fi
  read -r -t 20 number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
}

# Starts the Qt program PROGRAM on $DISPLAY with settings of this run only (a renderer remembered
# from another run would be selected by itself), readable through the accessibility bus with
# --accessible first; returns once its window ($program_window) is up. Output: $work/program.log.
start_program() {
  if [ "$1" = "--accessible" ]; then
    shift
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 & pids+=($!)
    sleep 1
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  fi
  export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
  "$1" >"$work/program.log" 2>&1 & pids+=($!)
  program_window=$(xdotool search --sync --name "木棉" | head -n 1)
  sleep 2
}

# In the Qt window at the screen's top left: searches KEYWORD and opens the first title found.
open_first_title() {
  xdotool mousemove 300 70 click 1
  # Characters outside the keymap are typed through a keycode remapped for each; typed faster,
  # the server can read one under the next mapping ("流浪" came out "流地"). xdotool reads its
  # text in the locale's encoding: UTF-8 whatever the machine set (a fresh one sets none).
  LC_ALL=C.UTF-8 xdotool type --delay 150 "$1"
  xdotool key Return
  sleep 2
  xdotool mousemove 150 122 click --repeat 2 --delay 80 1
}

# Writes to FILE the program's configuration naming one source: the local catalogue site of
# scripts/demo_site.py on PORT (18083 when not given), in the code page the program reads.
write_demo_ini() {
  local file=$1 port=${2:-18083}
  printf "[源站配置]\r\n数量=1\r\n解析地址=\r\n[源站]\r\n1=http://127.0.0.1:%s/list.json?wd=|本地\r\n" "$port" \
    | iconv -f UTF-8 -t CP936 >"$file"
}

# Gives the namespace two adapters besides loopback, as a computer with wired and wireless (or
# a VPN) has: two veth pairs, both ends here, addresses from the documentation ranges (bv0
# 192.0.2.1 - bv1 192.0.2.2, bw0 198.51.100.1 - bw1 198.51.100.2). The routing table sends the
# SSDP group out of bv0 only, as a real one picks one adapter. Needs root.
make_two_adapters() {
  ip link add bv0 type veth peer name bv1
  ip link add bw0 type veth peer name bw1
  ip addr add 192.0.2.1/24 dev bv0
  ip addr add 192.0.2.2/24 dev bv1
  ip addr add 198.51.100.1/24 dev bw0
  ip addr add 198.51.100.2/24 dev bw1
  # A datagram from one of our own addresses arrives on the other end of its pair; libupnp
  # binds the link-local IPv6 address at once.
  local conf
  for conf in all default bv0 bv1 bw0 bw1; do
    echo 1 > /proc/sys/net/ipv4/conf/$conf/accept_local
    echo 0 > /proc/sys/net/ipv4/conf/$conf/rp_filter
    echo 0 > /proc/sys/net/ipv6/conf/$conf/accept_dad 2>/dev/null || true
  done
  for conf in bv0 bv1 bw0 bw1; do ip link set $conf up; done
  ip route replace 239.0.0.0/8 dev bv0
}

# Starts Rygel's playbin renderer on adapter IFACE (lo when not given), every media-server
# plugin off, its configuration and log in DIR (it reads its configuration only from
# $XDG_CONFIG_HOME). MUMIAN_RYGEL_VIDEO_SINK names its video sink (fakesink when not set;
# ximagesink, with DISPLAY set, for a renderer that plays in real time). Prints the process id.
start_rygel() {
  local dir=$1 name=$2 iface=${3:-lo}
  mkdir -p "$dir/rygel"
  {
    printf "[general]\ninterface=%s\nipv6=false\nenable-transcoding=false\n" "$iface"
    for plugin in MediaExport Tracker Tracker3 LMS GstLaunch External MPRIS Ruih; do printf "[%s]\nenabled=false\n" $plugin; done
    printf "[Playbin]\nenabled=true\ntitle=%s\naudio-sink=fakesink\nvideo-sink=%s\n" "$name" "${MUMIAN_RYGEL_VIDEO_SINK:-fakesink}"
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

# Starts gmediarender (libupnp) on adapter IFACE (not loopback: libupnp refuses it) as NAME,
# with fake sinks that keep real time and any further ARGS; its log in DIR. Prints the process id.
# With MUMIAN_GMEDIARENDER_VIDEO_SINK=ximagesink it shows the video on $DISPLAY instead (a
# picture to look at; the audio still goes nowhere).
start_gmediarender() {
  local dir=$1 iface=$2 name=$3 uuid=$4 sinks
  shift 4
  sinks=(--gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true")
  if [ -n "${MUMIAN_GMEDIARENDER_VIDEO_SINK:-}" ]; then
    sinks=(--gstout-videosink "$MUMIAN_GMEDIARENDER_VIDEO_SINK" --gstout-audiosink fakesink)
  fi
  mkdir -p "$dir"
  setsid env CHARSET=UTF-8 HOME="$dir" gmediarender -I "$iface" -f "$name" -u "$uuid" "$@" "${sinks[@]}" \
    >"$dir/gmediarender.log" 2>&1 &
  echo $!
}

# Asks every renderer that answers a search, out of each adapter ADDRESS given (the routing
# table's choice when none), what it plays: one line "NAME plays: URI" each, then its transport
# state and its position twice, 3 s apart.
ask_renderers_what_they_play() {
  python3 scripts/renderer_answers.py "$@"
}

# The sink types of a renderer that cannot play HLS, as most TVs: gmediarender's --mime-filter
# removes every HLS playlist type from its sink list.
no_hls_sinks="-application/x-hls,-application/vnd.apple.mpegurl,-application/x-mpegurl,-audio/mpegurl,-audio/x-mpegurl"

# An HLS origin's files in DIR for a renderer that really plays: SECONDS (30 when not given) of a
# test pattern in baseline H.264, which GStreamer's openh264 decodes, in two-second segments:
# plain.m3u8 (plain*.ts); aes.m3u8, the same encrypted AES-128 with key.bin and no IV attribute
# (the IV is the media sequence number); png.m3u8, each segment behind a PNG picture and named
# .png; fmp4.m3u8 (init.mp4, frag*.m4s); master.m3u8 naming aes.m3u8 at the higher bandwidth
# and low.m3u8 (a smaller picture); film.mp4, the film as one file.
make_hls_site() {
  local dir=$1 seconds=${2:-30}
  mkdir -p "$dir"
  (
    cd "$dir"
    local ff=(ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t "$seconds" -c:v libx264
              -profile:v baseline -preset ultrafast -pix_fmt yuv420p)
    local hls=(-g 50 -f hls -hls_time 2 -hls_playlist_type vod)
    "${ff[@]}" "${hls[@]}" -hls_segment_filename 'plain%d.ts' plain.m3u8
    "${ff[@]}" "${hls[@]}" -hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 -hls_segment_filename 'frag%d.m4s' fmp4.m3u8
    "${ff[@]}" -movflags +faststart film.mp4
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t "$seconds" -c:v libx264 -profile:v baseline \
      -preset ultrafast -pix_fmt yuv420p -b:v 100k "${hls[@]}" -hls_segment_filename 'low%d.ts' low.m3u8
    ffmpeg -nostdin -v error -y -f lavfi -i color=red:s=8x8 -frames:v 1 picture.png
    openssl rand -out key.bin 16
    local key i=0
    key=$(od -An -tx1 key.bin | tr -d ' \n')
    while [ -f "plain$i.ts" ]; do
      openssl enc -aes-128-cbc -K "$key" -iv "$(printf '%032x' $i)" -in "plain$i.ts" -out "aes$i.ts"
      cat picture.png "plain$i.ts" > "png$i.png"
      i=$((i + 1))
    done
    sed -e 's/^plain\([0-9]*\)\.ts$/aes\1.ts/' -e 's/^#EXT-X-PLAYLIST-TYPE:VOD$/&\n#EXT-X-KEY:METHOD=AES-128,URI="key.bin"/' plain.m3u8 > aes.m3u8
    sed -e 's/^plain\([0-9]*\)\.ts$/png\1.png/' plain.m3u8 > png.m3u8
    printf '#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=150000,RESOLUTION=160x120\nlow.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=320x240\naes.m3u8\n' > master.m3u8
  )
}
