#!/usr/bin/env bash
# The downloads side by side on one local origin, in one run (release build, inside the private
# network namespace): an AES-128 HLS programme of 60 segments of about 1 MiB, each connection
# of the origin capped at 2 MiB/s and every answer held back 50 ms, fetched by this program,
# by `ffmpeg -i URL -c copy` and by `yt-dlp --concurrent-fragments 8`; the same programme from
# an uncapped origin (this program alone); a 50 MB file with ranges on the capped origin beside
# `aria2c -x8`. Prints the times, the goals and whether they hold. Installs what is missing
# (ffmpeg, yt-dlp, python3-pycryptodome so that yt-dlp decrypts natively, aria2) with apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${MUMIAN_IN_NETNS:-}" ]; then
  need=()
  command -v ffmpeg >/dev/null || need+=(ffmpeg)
  command -v yt-dlp >/dev/null || need+=(yt-dlp)
  command -v aria2c >/dev/null || need+=(aria2)
  command -v openssl >/dev/null || need+=(openssl)
  dpkg -s python3-pycryptodome >/dev/null 2>&1 || need+=(python3-pycryptodome)
  if [ ${#need[@]} -gt 0 ]; then apt-get update -qq && apt-get install -y -qq "${need[@]}"; fi
  cmake --preset release >/dev/null
  cmake --build build/release --target download_timing -j2 >/dev/null
  exec bash scripts/netns-run bash "$0" "$@"
fi
timing=${DOWNLOAD_TIMING:-$PWD/build/release/bench/download_timing}
work=$(mktemp -d)
capped=18201
open=18202
servers=()
trap 'kill "${servers[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

# 60 s of video at 8 Mbit/s in 1 s segments (about 1 MiB each), encrypted with IV = sequence.
mkdir -p "$work/site" "$work/plain"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 -t 60 -c:v libx264 -preset ultrafast \
  -b:v 8M -minrate 8M -maxrate 8M -bufsize 2M -x264-params nal-hrd=cbr -g 25 -f hls -hls_time 1 \
  -hls_playlist_type vod -hls_segment_filename "$work/plain/seg%d.ts" "$work/plain/index.m3u8"
openssl rand -out "$work/site/key.bin" 16
key=$(od -An -tx1 "$work/site/key.bin" | tr -d ' \n')
{
  echo "#EXTM3U"; echo "#EXT-X-VERSION:3"; echo "#EXT-X-TARGETDURATION:2"; echo "#EXT-X-MEDIA-SEQUENCE:0"
  echo "#EXT-X-PLAYLIST-TYPE:VOD"; echo "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\""
  i=0
  while [ -f "$work/plain/seg$i.ts" ]; do
    openssl enc -aes-128-cbc -K "$key" -iv "$(printf '%032x' "$i")" -in "$work/plain/seg$i.ts" -out "$work/site/seg$i.ts"
    echo "#EXTINF:1.000000,"; echo "seg$i.ts"
    i=$((i + 1))
  done
  echo "#EXT-X-ENDLIST"
} >"$work/site/index.m3u8"
segments=$(grep -c '^seg' "$work/site/index.m3u8")
cat $(for i in $(seq 0 $((segments - 1))); do echo "$work/plain/seg$i.ts"; done) >"$work/expected.ts"
head -c 50000000 /dev/urandom >"$work/site/file.bin"
total=$(stat -c %s "$work/expected.ts")

python3 scripts/bench_origin.py "$work/site" $capped $((2 * 1024 * 1024)) 50 & servers+=($!)
python3 scripts/bench_origin.py "$work/site" $open 0 0 & servers+=($!)
for port in $capped $open; do
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/key.bin" && break; sleep 0.1; done
done

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }
holds() { awk "BEGIN { exit !($1) }" && echo yes || echo NO; }
ours() {  # URL -> "seconds bytes peak-MiB path"
  rm -rf "$work/out" "$work/state"; mkdir -p "$work/out" "$work/state"
  "$timing" "$1" "$work/out" "$work/state" 8
}

read -r ours_s ours_bytes ours_peak ours_path < <(ours "http://127.0.0.1:$capped/index.m3u8")
cmp -s "$ours_path" "$work/expected.ts" && same=yes || same=NO
t0=$(now); ffmpeg -nostdin -v error -y -i "http://127.0.0.1:$capped/index.m3u8" -c copy "$work/ffmpeg.ts"; t1=$(now)
ffmpeg_s=$(calc "$t1 - $t0")
t0=$(now)
yt-dlp -q --no-progress --concurrent-fragments 8 --downloader m3u8:native -o "$work/ytdlp.ts" \
  "http://127.0.0.1:$capped/index.m3u8"
t1=$(now)
ytdlp_s=$(calc "$t1 - $t0")
limit=$(calc "$total / (8 * 2 * 1024 * 1024) + $segments * 0.05 / 8")
# The uncapped case is over in a fraction of a second: the median of three runs.
for run in 1 2 3; do ours "http://127.0.0.1:$open/index.m3u8"; done >"$work/open.txt"
read -r open_s _ open_peak _ < <(sort -n "$work/open.txt" | sed -n 2p)
open_rate=$(calc "$total / $open_s / 1000000")
read -r file_s _ file_peak _ < <(ours "http://127.0.0.1:$capped/file.bin")
t0=$(now)
aria2c -q -x8 -s8 -k1M --allow-overwrite=true -d "$work" -o aria.bin "http://127.0.0.1:$capped/file.bin"
t1=$(now)
aria_s=$(calc "$t1 - $t0")

echo "HLS: $segments segments, $total bytes, AES-128, 2 MiB/s per connection, 50 ms per answer"
printf "  %-34s %8s s\n" "this program (8 connections)" "$ours_s" "ffmpeg -c copy" "$ffmpeg_s" \
  "yt-dlp --concurrent-fragments 8" "$ytdlp_s" "the limit (8 x 2 MiB/s + delays)" "$limit"
echo "  output equals the decrypted segments: $same; peak memory above idle: $ours_peak MiB"
echo "  at most 0.2x ffmpeg's time: $(holds "$ours_s <= 0.2 * $ffmpeg_s") ($(calc "$ours_s / $ffmpeg_s")x)"
echo "  at most 0.9x yt-dlp's time: $(holds "$ours_s <= 0.9 * $ytdlp_s") ($(calc "$ours_s / $ytdlp_s")x)"
echo "  within 1.2x of the limit: $(holds "$ours_s <= 1.2 * $limit") ($(calc "$ours_s / $limit")x)"
echo "  peak memory at most 64 MiB above idle: $(holds "$ours_peak <= 64")"
echo "Uncapped loopback origin (median of 3): $open_s s, $open_rate MB/s (goal 400): $(holds "$open_rate >= 400"); peak $open_peak MiB"
echo "File of 50 MB with ranges, capped origin: this program $file_s s, aria2c -x8 -s8 -k1M $aria_s s:" \
  "at most 1.0x: $(holds "$file_s <= $aria_s") ($(calc "$file_s / $aria_s")x); peak $file_peak MiB"
