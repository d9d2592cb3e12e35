#!/usr/bin/env bash
# Downloads through the real window, read through the accessibility bus as a screen reader reads
# them. The local catalogue site gives a title of two HLS episodes (AES-128, two-second transport-
# stream segments made here with ffmpeg) and serves every segment slowly, so that progress can be
# watched. The program searches, opens the title and keeps episode 1 (下载本集); the script reads
# the downloads window while it runs, pauses and continues it, queues the rest (下载全部集数),
# kills the program (SIGKILL) while episode 2 runs and starts it again: the downloads window comes
# back by itself and the download goes on. It cancels nothing the user keeps; it opens the folder
# (a recording file manager stands in for the desktop's). At the end the kept files are compared
# with the decrypted segments and ffprobe gives their durations. Screenshots go to the folder
# given in MUMIAN_SCREENSHOTS (default build/downloads-demo).
# Give the program in MUMIAN_PROGRAM (default: the debug build).
set -euo pipefail
cd "$(dirname "$0")/.."
program="${MUMIAN_PROGRAM:-$PWD/build/debug/src/qt_window/mumian}"
out="${MUMIAN_SCREENSHOTS:-$PWD/build/downloads-demo}"
[ -x "$program" ] || { echo "build the program first" >&2; exit 1; }
mkdir -p "$out"
scripts/netns-run dbus-run-session -- bash -c '
  set -euo pipefail
  program=$1 out=$2
  ini="$(dirname "$program")/源站配置.ini"
  source scripts/peers.sh
  start_run "$ini"
  start_xvfb 1100x760

  make_hls_site "$work/hls" 30
  cp "$work/hls/aes.m3u8" "$work/hls/index.m3u8"
  MUMIAN_SITE_RATE=6000 python3 scripts/demo_site.py 18083 "" "$work/hls" 2>"$work/site.log" & pids+=($!)
  write_demo_ini "$ini"

  # The desktop: videos in a folder of this run, and a file manager that writes down what it
  # was asked to show.
  export XDG_VIDEOS_DIR="$work/videos" XDG_DATA_HOME="$work/data" XDG_CONFIG_DIRS="$work/config-dirs"
  mkdir -p "$work/data/applications" "$work/config-dirs"
  printf "#!/bin/sh\necho \"\$@\" >>%s\n" "$work/opened" >"$work/file-manager"; chmod +x "$work/file-manager"
  printf "[Desktop Entry]\nType=Application\nName=Files\nExec=%s %%u\nMimeType=inode/directory;\n" \
    "$work/file-manager" >"$work/data/applications/files.desktop"
  printf "[Default Applications]\ninode/directory=files.desktop\n" >"$work/config-dirs/mimeapps.list"

  read_list() { /usr/bin/python3 scripts/read_downloads.py mumian "$@"; }
  start_program --accessible "$program"
  open_first_title jia
  sleep 3
  xdotool mousemove 634 540 click 1   # 下载本集 (episode 1 is chosen)
  sleep 4
  echo "-- the downloads window, 4 s after 下载本集:"; read_list
  import -window root "$out/running.png"
  sleep 3
  echo "-- 3 s later:"; read_list
  echo "-- 暂停:"; read_list --choose 0 --press 暂停
  sleep 2
  echo "-- 2 s later, still paused:"; read_list
  echo "-- 继续:"; read_list --press 继续
  echo "-- 下载全部集数:"; read_list --press 下载全部集数
  sleep 3
  read_list
  import -window root "$out/two.png"

  # The program killed while a download runs, then started again, as after a crash.
  kill -9 "$(pgrep -x mumian | head -n 1)"
  sleep 1
  echo "-- killed; the files of the folder now:"; ls -l "$work/videos/木棉"
  "$program" >>"$work/program.log" 2>&1 & pids+=($!)
  sleep 4
  echo "-- started again, the downloads window by itself:"; read_list
  for i in $(seq 1 150); do
    [ "$(read_list --timeout 1 2>/dev/null | grep -c "已完成")" -ge 2 ] && break
    sleep 1
  done
  echo "-- at the end:"; read_list
  import -window root "$out/done.png"
  read_list --choose 0 --press 打开文件夹 >/dev/null
  sleep 2
  echo "-- the file manager was asked to show: $(cat "$work/opened" 2>/dev/null || echo nothing)"

  echo "-- the kept files against the decrypted segments, and their durations:"
  cat $(ls "$work"/hls/plain*.ts | sort -V) >"$work/expected.ts"
  for file in "$work/videos/木棉"/*; do
    if cmp -s "$file" "$work/expected.ts"; then same="equal to the decrypted segments"; else same="DIFFERENT"; fi
    echo "$(basename "$file"): $(stat -c %s "$file") bytes, $same, ffprobe: $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file") s"
  done
  echo "segment requests at the origin: $(grep -c "GET /hls/aes" "$work/site.log") for 2 x $(ls "$work"/hls/aes*.ts | wc -l) segments"
' demo-downloads "$program" "$out"
