#!/usr/bin/env bash
# Makes the relay tests' HLS fixtures in DIR: six seconds of a test pattern cut into one-second
# transport-stream segments at two bitrates (high*.ts, low*.ts), the same as fragmented MP4
# (init.mp4, frag*.m4s), a small PNG picture, an AES-128 key (key.hex) and the high segments
# encrypted with it by openssl, IV = the media sequence number (high*.ts.enc). The Linux tests
# call it when they start; the Windows run makes the files here and hands Wine the folder.
set -euo pipefail
dir=${1:?usage: scripts/relay-fixtures.sh DIR}
mkdir -p "$dir"
cd "$dir"
ff=(ffmpeg -nostdin -v error -y)
hls=(-f hls -hls_time 1 -hls_playlist_type vod)
x264=(-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p)
"${ff[@]}" -f lavfi -i testsrc=size=320x240:rate=25 -t 6 "${x264[@]}" -b:v 600k "${hls[@]}" \
  -hls_segment_filename 'high%d.ts' high.m3u8
"${ff[@]}" -f lavfi -i testsrc=size=160x120:rate=25 -t 6 "${x264[@]}" -b:v 100k "${hls[@]}" \
  -hls_segment_filename 'low%d.ts' low.m3u8
"${ff[@]}" -f lavfi -i testsrc=size=320x240:rate=25 -t 6 "${x264[@]}" -hls_segment_type fmp4 "${hls[@]}" \
  -hls_fmp4_init_filename init.mp4 -hls_segment_filename 'frag%d.m4s' frag.m3u8
"${ff[@]}" -f lavfi -i color=red:s=8x8 -frames:v 1 picture.png
openssl rand -hex -out key.hex 16
key=$(head -c 32 key.hex)
i=0
while [ -f "high$i.ts" ]; do
  openssl enc -aes-128-cbc -K "$key" -iv "$(printf '%032x' "$i")" -in "high$i.ts" -out "high$i.ts.enc"
  i=$((i + 1))
done
