#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, ASan and UBSan; the 'fuzz' preset) and runs each
# for SECONDS (default 60), starting from the seeds in fuzz/corpus. What a run learns stays in
# build/fuzz/corpus for the next one. Exits non-zero when a target crashes, leaks or times out;
# the input that did it is kept in build/fuzz/artifacts and the log in build/fuzz/logs.
#
#   bash scripts/fuzz.sh [SECONDS-PER-TARGET [TARGET...]]
#
# TARGETs (json_document, xml_tree, ...) choose some targets; without them every one runs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
chosen=" $* "
bash scripts/install-deps.sh
# pugixml is built from Debian's source with the fuzzers' instrumentation, so that they see into
# the XML parsing too; the fuzz preset reads it from build/fuzz-deps/pugixml.
source scripts/debian-source.sh
debian_sources_open "$PWD/build/fuzz-deps"
pugixml_dsc=$(debian_dsc pugixml)
[ -n "$pugixml_dsc" ] || { echo "fuzz: no source package for pugixml" >&2; exit 1; }
ln -sfn "$(debian_unpack pugixml "$pugixml_dsc")" build/fuzz-deps/pugixml
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

out=build/fuzz
mkdir -p "$out/corpus" "$out/artifacts" "$out/logs"
cat fuzz/dict/json.dict fuzz/dict/xml.dict >"$out/catalogue.dict"

dictionary() {
  case "$1" in
    json_document) echo fuzz/dict/json.dict ;;
    xml_tree | encoding | device_description | soap_fault | html_text | action_response) echo fuzz/dict/xml.dict ;;
    http_text | ssdp_headers) echo fuzz/dict/http.dict ;;
    catalogue_answer) echo "$out/catalogue.dict" ;;
  esac
}

# What a target may hold, in MiB. What an origin sends the relay must stay small whatever it is:
# a playlist or a segment that makes it hold hundreds of MiB is a fault, not a large input.
memory_limit() {
  case "$1" in
    hls_playlist | transport_stream) echo 256 ;;
    *) echo 2048 ;;
  esac
}

# The last value a libFuzzer log reports for a counter ("cov: 123", "stat::...: 456").
last_number() { grep -oE "$1[0-9]+" "$2" | tail -1 | grep -oE '[0-9]+$' || echo 0; }

# Each target runs on a 1 MiB stack, what a Windows thread of the program may get, so that a
# walk that recurses once per level of its input overflows here as it would there.
ulimit -s 1024

failed=0
passed_targets=0 failed_targets=0
printf '%-18s %8s %12s %8s %8s %8s\n' target result executions coverage features corpus
for bin in "$out"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name="${bin##*/fuzz_}"
  [ "$chosen" = "  " ] || [[ "$chosen" == *" $name "* ]] || continue
  log="$out/logs/$name.log"
  mkdir -p "$out/corpus/$name"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb="$(memory_limit "$name")" -print_final_stats=1
        -artifact_prefix="$out/artifacts/$name-")
  dict="$(dictionary "$name")"
  if [ -n "$dict" ]; then args+=(-dict="$dict"); fi
  result=ok
  if ! "$bin" "${args[@]}" "$out/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
    result=FAILED
    failed=1
  fi
  printf '%-18s %8s %12s %8s %8s %8s\n' "$name" "$result" \
    "$(last_number 'stat::number_of_executed_units: ' "$log")" "$(last_number 'cov: ' "$log")" \
    "$(last_number 'ft: ' "$log")" "$(find "$out/corpus/$name" -type f | wc -l)"
  if [ "$result" = FAILED ]; then
    failed_targets=$((failed_targets + 1))
    tail -n 40 "$log" >&2
  else
    passed_targets=$((passed_targets + 1))
  fi
done
echo "fuzz: $passed_targets passed, $failed_targets failed"
exit "$failed"
