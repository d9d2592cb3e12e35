#!/usr/bin/env bash
# The soak run: the real window against local catalogue sites (tests/soak/soak_server.py) in the
# private network namespace, built with the release preset. Prints the figures; exits non-zero
# on a crash, a hang or resident memory that grows by more than 10% between the 30th and the
# 300th search.
#
#   bash scripts/soak.sh [SEARCHES] [CLOSING-RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target soak
bash scripts/netns-run bash -c '
  coproc SERVER { exec python3 tests/soak/soak_server.py; }
  read -r port <&"${SERVER[0]}"
  status=0
  build/release/tests/soak "$port" "$@" || status=$?
  kill "$SERVER_PID"
  exit "$status"
' soak "$@"
