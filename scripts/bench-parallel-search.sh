#!/usr/bin/env bash
# Times a whole search over ten local catalogue sources (release build, the search worker through
# the in-memory form) and, in the same run, curl --parallel --parallel-immediate over the same
# URLs with the same limits as the floor. Three scenarios: every source answers after 100 ms;
# one source never answers; every source answers at once. Runs inside the private network
# namespace. Checks: 100 ms sources within 1.2x of the floor; a silent source costs no more than
# its own time-out, and the other nine sources' rows are in the list. SEARCH_TIMING names another
# build's search_timing to compare with.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${MUMIAN_IN_NETNS:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build build/release --target search_timing -j2 >/dev/null
  exec bash scripts/netns-run bash "$0" "$@"
fi
timing=${SEARCH_TIMING:-build/release/bench/search_timing}
port=18090
runs=${RUNS:-10}
work=$(mktemp -d)
python3 scripts/catalogue_sources.py "$port" & server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/instant/s1" && break; sleep 0.1; done

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
holds() { awk "BEGIN { exit !($1) }"; }

status=0
printf "%-10s %10s %10s %8s %6s\n" scenario program curl ratio rows
for scenario in delay100 silent instant; do
  urls=()
  {
    printf "[源站配置]\r\n数量=10\r\n[源站]\r\n"
    for i in $(seq 10); do printf "%d=http://127.0.0.1:%d/%s/s%d?wd=|源%d\r\n" "$i" "$port" "$scenario" "$i" "$i"; done
  } | iconv -f UTF-8 -t CP936 >"$work/源站配置.ini"
  for i in $(seq 10); do urls+=(-o /dev/null "http://127.0.0.1:$port/$scenario/s$i?wd=k"); done
  n=$runs
  [ "$scenario" = silent ] && n=1
  program=$("$timing" "$work" "$n" k)
  program_time=$(echo "$program" | awk '{print $1}' | median)
  rows=$(echo "$program" | awk '{print $2}' | sort -n | head -n 1)
  floor=()
  for _ in $(seq "$n"); do
    start=$(now)
    # The program's limits: 30 s to connect, 15 s without a byte, 60 s in all.
    curl -s --no-progress-meter --parallel --parallel-immediate --parallel-max 16 --connect-timeout 30 \
      --speed-limit 1 --speed-time 15 --max-time 60 "${urls[@]}" 2>/dev/null || true
    floor+=("$(calc "$(now) - $start")")
  done
  floor_time=$(printf "%s\n" "${floor[@]}" | median)
  ratio=$(calc "$program_time / $floor_time")
  printf "%-10s %9.3fs %9.3fs %7.2fx %6d\n" "$scenario" "$program_time" "$floor_time" "$ratio" "$rows"
  case $scenario in
    delay100)
      if holds "$ratio > 1.2"; then echo "  FAIL: more than 1.2x the floor"; status=1; fi
      [ "$rows" -eq 200 ] || { echo "  FAIL: $rows rows, not 200"; status=1; } ;;
    silent)
      # The floor waits the silent source's own time-out too; the search may add little to it.
      if holds "$program_time > $floor_time + 1"; then echo "  FAIL: more than its own time-out"; status=1; fi
      [ "$rows" -eq 180 ] || { echo "  FAIL: $rows rows, not the other nine sources' 180"; status=1; } ;;
    instant)
      [ "$rows" -eq 200 ] || { echo "  FAIL: $rows rows, not 200"; status=1; } ;;
  esac
done
exit $status
