#!/usr/bin/env bash
# The JSON document against a JavaScript engine: generated documents, paths and changes from a
# fixed seed, evaluated by JsonDocument (through a small driver built from the project) and by
# node, with the mismatches counted and grouped by kind. Needs nodejs (Debian: apt-get install
# nodejs). Not part of the test command. Exits 0 when nothing differs.
#
#   bash scripts/json-differential.sh [DOCUMENTS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v node >/dev/null || { echo "json-differential: needs node (apt-get install nodejs)" >&2; exit 2; }
cmake --preset debug >/dev/null
cmake --build build/debug --target json_differential_driver -j2 >/dev/null
work=build/json-differential
mkdir -p "$work"
node scripts/json_differential.js build/debug/tests/json_differential_driver "${1:-60000}" "${2:-20260712}" "$work"
