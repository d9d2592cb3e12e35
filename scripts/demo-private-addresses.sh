#!/usr/bin/env bash
# Catalogue data that leads into the home network, with the real window. This computer has a
# home network (192.168.77.1) and a way to the internet (203.0.113.1): two veth pairs to a second
# network namespace that holds the far ends. There, at 203.0.113.5, a catalogue site out on the
# internet gives an HLS episode whose playlist names four segments of its own and then one on
# this computer's loopback (and, cast again, one on a device of the home network); on the home
# network sit that device (192.168.77.10), a catalogue site run at home (192.168.77.20) and
# gmediarender as the TV (192.168.77.2, its sink list without HLS, so the cast goes through the
# relay). Both decoys log every request they get.
#
# The program (on an Xvfb) searches the internet site, opens the title and casts episode 1: the
# relay plays the site's own segments and refuses the decoy's; the cast bar, read through the
# accessibility bus, must say 中转中断：片段地址指向本地网络. Then the same with the playlist
# pointing at the home device. Then the configuration names the site at home instead: its
# episode is relayed from the home network and gmediarender plays it (its transport state
# asked). Last, no request may have reached either decoy. Screenshots in build/private-demo
# (default): refused-loopback.png, refused-lan.png, home.png.
# Give the program in MUMIAN_PROGRAM (default: the debug build).
set -euo pipefail
cd "$(dirname "$0")/.."
program="${MUMIAN_PROGRAM:-$PWD/build/debug/src/qt_window/mumian}"
out="${MUMIAN_SCREENSHOTS:-$PWD/build/private-demo}"
[ -x "$program" ] || { echo "build the program first" >&2; exit 1; }
mkdir -p "$out"
scripts/netns-run dbus-run-session -- bash -c '
  set -euo pipefail
  program=$1 out=$2
  ini="$(dirname "$program")/源站配置.ini"
  source scripts/peers.sh
  start_run "$ini"

  # The far side: the internet and the home network, in a namespace of their own.
  unshare --net sleep infinity & far=$!; pids+=($far)
  for _ in $(seq 100); do
    [ "$(readlink /proc/$far/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.05
  done
  # Run there; in the background as nsenter itself (it becomes the program), so that the
  # process id in $pids is the one to end.
  there() { nsenter --net="/proc/$far/ns/net" "$@"; }
  far_net="--net=/proc/$far/ns/net"
  ip link add ni0 type veth peer name ni1 netns "$far"
  ip link add nh0 type veth peer name nh1 netns "$far"
  ip addr add 203.0.113.1/24 dev ni0
  ip addr add 192.168.77.1/24 dev nh0
  echo 0 > /proc/sys/net/ipv6/conf/all/accept_dad
  ip link set ni0 up; ip link set nh0 up
  ip route replace 239.0.0.0/8 dev nh0   # the SSDP search goes out to the home network
  there sh -c "
    echo 0 > /proc/sys/net/ipv6/conf/all/accept_dad
    echo 0 > /proc/sys/net/ipv6/conf/default/accept_dad
    ip link set lo up
    ip addr add 203.0.113.5/24 dev ni1
    ip addr add 192.168.77.2/24 dev nh1
    ip addr add 192.168.77.10/24 dev nh1
    ip addr add 192.168.77.20/24 dev nh1
    ip link set ni1 up; ip link set nh1 up
    ip route add 239.0.0.0/8 dev nh1"

  # The TV on the home network, on before the program starts.
  pids+=($(there bash -c "source scripts/peers.sh; start_gmediarender \"\$1\" nh1 \"客厅电视\" \
    uuid:4d696e69-0000-0000-0000-0000000000e7 --port 49494 --mime-filter \"\$2\"" tv "$work/box" "$no_hls_sinks"))
  wait_until_announcements_end

  # The media: a test pattern in two-second segments, the same for both sites.
  mkdir -p "$work/public" "$work/home" "$work/decoy"
  (cd "$work/home" && ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 40 -c:v libx264 \
    -profile:v baseline -preset ultrafast -g 50 -pix_fmt yuv420p -f hls -hls_time 2 -hls_playlist_type vod \
    -hls_segment_filename "plain%d.ts" index.m3u8)
  cp "$work"/home/plain*.ts "$work/public/"
  cp "$work"/home/plain*.ts "$work/decoy/"
  # Four segments of the site itself, then two at DECOY.
  public_playlist() {
    { sed -n "1,/^plain3\.ts$/p" "$work/home/index.m3u8"
      printf "#EXTINF:2.000000,\n%s/plain4.ts\n#EXTINF:2.000000,\n%s/plain5.ts\n#EXT-X-ENDLIST\n" "$1" "$1"
    } >"$work/public/index.m3u8"
  }
  python3 -m http.server --bind 127.0.0.1 --directory "$work/decoy" 18090 2>"$work/decoy-loopback.log" & pids+=($!)
  nsenter "$far_net" python3 -m http.server --bind 192.168.77.10 --directory "$work/decoy" 18090 2>"$work/decoy-lan.log" & pids+=($!)
  nsenter "$far_net" env MUMIAN_SITE_HOST=203.0.113.5 python3 scripts/demo_site.py 18083 "" "$work/public" 2>"$work/public.log" & pids+=($!)
  nsenter "$far_net" env MUMIAN_SITE_HOST=192.168.77.20 python3 scripts/demo_site.py 18083 "" "$work/home" 2>"$work/home.log" & pids+=($!)
  sleep 1
  write_ini() {
    printf "[源站配置]\r\n数量=1\r\n解析地址=\r\n[源站]\r\n1=http://%s:18083/list.json?wd=|%s\r\n" "$1" "$2" \
      | iconv -f UTF-8 -t CP936 >"$ini"
  }

  start_xvfb 720x640
  start_program --accessible "$program"
  cast_episode_one() {   # of the title open: the HLS group, episode 1, then 投屏播放
    sleep 6
    xdotool mousemove 546 540 click 1
    sleep 8
    xdotool key Return   # the message that the cast is done
    sleep 3
  }
  # Reads the bar until it says TEXT (the relay tells why once the TV has read what came
  # before the refused segment), 30 s at most; shows the last reading.
  bar_says() {
    local i
    for i in $(seq 30); do
      /usr/bin/python3 scripts/read_cast_bar.py mumian >"$work/bar.txt" 2>&1 || true
      grep -q "$1" "$work/bar.txt" && break
      sleep 1
    done
    cat "$work/bar.txt"
    grep -q "$1" "$work/bar.txt"
  }
  failed=0

  write_ini 203.0.113.5 "公网站"
  for decoy in loopback lan; do
    [ $decoy = loopback ] && public_playlist http://127.0.0.1:18090 || public_playlist http://192.168.77.10:18090
    [ $decoy = loopback ] && open_first_title jia
    cast_episode_one
    echo "-- the cast bar, playlist from the internet naming a segment on the $decoy decoy:"
    bar_says "中转中断：片段地址指向本地网络" || { echo "FAIL: the bar does not say why"; failed=1; }
    import -window root "$out/refused-$decoy.png"
  done

  write_ini 192.168.77.20 "家里"
  xdotool mousemove 300 70 click 1 key ctrl+a
  open_first_title jia
  cast_episode_one
  sleep 3
  import -window root "$out/home.png"
  echo "-- the cast bar, the site at home:"
  /usr/bin/python3 scripts/read_cast_bar.py mumian
  echo "-- the TV, asked:"
  ask_renderers_what_they_play 192.168.77.1 | tee "$work/tv.txt"
  grep -q "state: PLAYING" "$work/tv.txt" || { echo "FAIL: the TV does not play the episode from home"; failed=1; }
  grep -q "GET /hls/plain" "$work/home.log" || { echo "FAIL: no segment came from the site at home"; failed=1; }

  for decoy in loopback lan; do
    reached=$(grep -c "\"\(GET\|HEAD\) " "$work/decoy-$decoy.log" || true)
    echo "requests at the $decoy decoy: $reached"
    [ "$reached" = 0 ] || failed=1
  done
  echo "segments relayed from the internet site: $(grep -c "GET /hls/plain" "$work/public.log" || true)"
  [ $failed = 0 ] && echo "OK" || { echo "FAILED"; exit 1; }
' demo-private-addresses "$program" "$out"
