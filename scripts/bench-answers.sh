#!/usr/bin/env bash
# Reading one 1 MiB catalogue answer (JSON and RSS-shaped XML) into the rows the search adds,
# timed with the release build beside Python's json.loads and xml.etree with the same extraction
# on the same bytes, in the same run. With --callgrind it also counts the instructions of one
# reading of each (valgrind's callgrind, the conversion tables already built).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build build/release --target search_bench -j2 >/dev/null
bench=build/release/bench/search_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
MUMIAN_BENCH_ANSWERS="$work" "$bench" --benchmark_filter='Read(Json|Xml)Answer' \
  --benchmark_repetitions=10 --benchmark_out="$work/report.json" --benchmark_out_format=json >/dev/null
python3 scripts/bench_answers.py "$work" "$work/report.json"
if [ "${1:-}" = --callgrind ]; then
  for shape in json xml; do
    valgrind --tool=callgrind --callgrind-out-file="$work/$shape.out" \
      --toggle-collect='mm::ReadSourceAnswer*' "$bench" --read-once="$shape" 2>/dev/null
    total=$(callgrind_annotate "$work/$shape.out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
    echo "callgrind, one $shape answer: $total instructions"
    callgrind_annotate --inclusive=yes "$work/$shape.out" 2>/dev/null | sed -n '/^Ir/,$p' | sed -n '3,10p'
  done
fi
