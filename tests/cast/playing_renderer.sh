#!/usr/bin/env bash
# Runs a test program with two adapters (tests/cast/two_adapters.sh: gmediarender's libupnp
# refuses the loopback) and an X display of its own (Xvfb), so that the renderer's GStreamer
# (gmediarender's or Rygel's) shows the video in a window in real time: a renderer that really
# plays. Needs root (unshare, ip), xvfb-run, ffmpeg and the renderer.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: tests/cast/playing_renderer.sh PROGRAM [ARGS...]" >&2
  exit 2
fi
exec bash "$(dirname "$0")/two_adapters.sh" xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp" "$@"
