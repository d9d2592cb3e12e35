#!/usr/bin/env bash
# Runs a test program in a network namespace of its own that has, besides loopback, two
# adapters, as a computer with wired and wireless (or a VPN) has: two veth pairs, both ends in
# this namespace, addresses from the documentation ranges. The routing table sends the SSDP
# group out of the first pair only, as a real one picks one adapter; the renderer stand-in sits
# on the second. Needs root (unshare, ip).
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: tests/cast/two_adapters.sh PROGRAM [ARGS...]" >&2
  exit 2
fi
exec unshare --net -- bash -c '
  set -euo pipefail
  ip link set lo up
  ip link add bv0 type veth peer name bv1
  ip link add bw0 type veth peer name bw1
  ip addr add 192.0.2.1/24 dev bv0
  ip addr add 192.0.2.2/24 dev bv1
  ip addr add 198.51.100.1/24 dev bw0
  ip addr add 198.51.100.2/24 dev bw1
  # A datagram from one of our own addresses arrives on the other end of its pair.
  for conf in all default bv0 bv1 bw0 bw1; do
    echo 1 > /proc/sys/net/ipv4/conf/$conf/accept_local
    echo 0 > /proc/sys/net/ipv4/conf/$conf/rp_filter
  done
  for link in bv0 bv1 bw0 bw1; do ip link set $link up; done
  ip route add 239.0.0.0/8 dev bv0
  export MUMIAN_TWO_ADAPTERS="192.0.2.1 198.51.100.1"
  exec "$@"
' two-adapters "$@"
