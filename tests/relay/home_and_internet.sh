#!/usr/bin/env bash
# Runs a test program where this computer has a home network and a way to the internet, as a
# user's has: a network namespace of its own whose loopback is this computer's, joined by two
# veth pairs to a second namespace that holds the far ends: "internet" (this side 203.0.113.1,
# a public origin at 203.0.113.5 there) and "home" (this side 192.168.77.1, a device at
# 192.168.77.10 there). The program finds the second namespace at $MUMIAN_FAR_NETNS and puts its
# servers there. /etc/hosts, for this run only, names the home device nas.home and the origin
# catalogue.example. Every address lives only inside the two namespaces. Needs root.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: tests/relay/home_and_internet.sh PROGRAM [ARGS...]" >&2
  exit 2
fi
exec unshare --net --mount -- bash -c '
  set -euo pipefail
  mount --make-rprivate /
  ip link set lo up
  unshare --net sleep infinity &
  far=$!
  trap "kill $far 2>/dev/null || true" EXIT
  for _ in $(seq 100); do
    [ "$(readlink /proc/$far/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.05
  done
  ip link add ni0 type veth peer name ni1 netns "$far"
  ip link add nh0 type veth peer name nh1 netns "$far"
  ip addr add 203.0.113.1/24 dev ni0
  ip addr add 192.168.77.1/24 dev nh0
  ip link set ni0 up
  ip link set nh0 up
  nsenter --net="/proc/$far/ns/net" sh -c "
    ip link set lo up
    ip addr add 203.0.113.5/24 dev ni1
    ip addr add 192.168.77.10/24 dev nh1
    ip link set ni1 up
    ip link set nh1 up"
  hosts=$(mktemp)
  printf "127.0.0.1 localhost\n::1 localhost\n192.168.77.10 nas.home\n203.0.113.5 catalogue.example\n" >"$hosts"
  mount --bind "$hosts" /etc/hosts
  export MUMIAN_FAR_NETNS="/proc/$far/ns/net"
  "$@"
' home-and-internet "$@"
