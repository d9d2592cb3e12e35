#!/usr/bin/env bash
# A relayed cast to a real renderer, for each kind the relay serves: gmediarender (libupnp,
# GStreamer with sinks that keep real time) in a network namespace of its own, as a TV is a
# computer of its own, joined by a veth pair to the private namespace where the relay listens
# (192.0.2.1; the TV is 192.0.2.2), the origin a local web server. With both ends of the pair
# in one namespace the TV's requests would come from the relay's own address, and the relay
# serves the TV's address only.
# For AES-128 without an IV attribute, segments behind a PNG header and fMP4, tests/relay_probe
# casts the relay's address and prints the renderer's state and position once a second, then
# casts again from the segment holding 20 s, as a seek from the cast bar does; last an MP4 file.
#
# With --session the program's own cast session does it instead, to a gmediarender whose sink
# list names no HLS type (as most TVs): the session must relay the playlists by itself, say
# 经本机中转, seek from the bar into the right segment and stop the relay with 停止.
#
# Usage: scripts/relay-renderer.sh [--session] [SECONDS]     (after a debug build of relay_probe)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${MUMIAN_IN_NETNS:-}" ]; then exec bash scripts/netns-run bash scripts/relay-renderer.sh "$@"; fi
session=""
if [ "${1:-}" = "--session" ]; then session=1; shift; fi
seconds=${1:-6}
probe=build/debug/tests/relay_probe
[ -x "$probe" ] || { echo "build it first: cmake --build build/debug --target relay_probe" >&2; exit 2; }
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# The TV's namespace, held by a sleeping process, and the cable to it.
setsid unshare --net sleep 100000 &
tv=$!
pids+=($tv)
sleep 0.2
ip link add bt0 type veth peer name bt1
ip link set bt1 netns "$tv"
ip addr add 192.0.2.1/24 dev bt0
ip link set bt0 up
ip route replace 239.0.0.0/8 dev bt0
in_tv() { nsenter --net="/proc/$tv/ns/net" "$@"; }
in_tv ip link set lo up
in_tv ip addr add 192.0.2.2/24 dev bt1
in_tv ip link set bt1 up
in_tv ip route add 239.0.0.0/8 dev bt1
for conf in all default bt1; do in_tv sh -c "echo 0 > /proc/sys/net/ipv6/conf/$conf/accept_dad" 2>/dev/null || true; done

source scripts/peers.sh
site=$work/site
make_hls_site "$site" 30
setsid python3 -m http.server 8000 --bind 127.0.0.1 --directory "$site" >"$work/origin.log" 2>&1 &
pids+=($!)
filter=()
if [ -n "$session" ]; then
  filter=(--mime-filter "$no_hls_sinks")
fi
setsid env CHARSET=UTF-8 HOME="$work" nsenter --net="/proc/$tv/ns/net" gmediarender -I bt1 -f "客厅电视" \
  -u "uuid:relay-renderer-0001" "${filter[@]}" --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" \
  >"$work/gmediarender.log" 2>&1 &
pids+=($!)
sleep 2

status=0
if [ -n "$session" ]; then
  for kind in plain aes; do
    echo "== $kind through the cast session"
    "$probe" "http://127.0.0.1:8000/$kind.m3u8" session "$seconds" 20 || status=1
  done
  exit $status
fi
for kind in aes png fmp4; do
  echo "== $kind"
  "$probe" "http://127.0.0.1:8000/$kind.m3u8" 192.0.2.1 "$seconds" 20 || status=1
done
echo "== file"
"$probe" "http://127.0.0.1:8000/film.mp4" 192.0.2.1 "$seconds" || status=1
echo "== gmediarender's log (errors)"
grep -i "error\|warn" "$work/gmediarender.log" | head -20 || true
exit $status
