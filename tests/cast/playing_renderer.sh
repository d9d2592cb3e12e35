#!/usr/bin/env bash
# Runs a test program in a network namespace of its own with two adapters (gmediarender's
# libupnp refuses the loopback) and an X display of its own (Xvfb), so that the renderer's
# GStreamer (gmediarender's or Rygel's) shows the video in a window in real time: a renderer
# that really plays. Needs root (unshare, ip), xvfb-run, ffmpeg and the renderer.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: tests/cast/playing_renderer.sh PROGRAM [ARGS...]" >&2
  exit 2
fi
peers="$(cd "$(dirname "$0")/../../scripts" && pwd)/peers.sh"
exec unshare --net -- bash -c '
  set -euo pipefail
  source "$1"
  shift
  ip link set lo up
  make_two_adapters
  exec xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp" "$@"
' playing-renderer "$peers" "$@"
