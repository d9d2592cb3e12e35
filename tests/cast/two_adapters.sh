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
peers="$(cd "$(dirname "$0")/../../scripts" && pwd)/peers.sh"
exec unshare --net -- bash -c '
  set -euo pipefail
  source "$1"
  shift
  ip link set lo up
  make_two_adapters
  export MUMIAN_TWO_ADAPTERS="192.0.2.1 198.51.100.1"
  exec "$@"
' two-adapters "$peers" "$@"
