#!/usr/bin/env bash
# One search, the same local catalogue sites, two builds: the Linux build's rows and the
# Windows build's rows under Wine must be the same bytes. Inside the private network namespace
# small HTTP servers on 127.0.0.1 answer in the JSON and the RSS-shaped XML form of the demo
# fixtures and with 20 long titles (scripts/catalogue_sources.py), an INI in code page 936
# names them, and tests/tools/search_rows of each build writes the window title
# and every cell of every row; cmp compares the two.
#
# Needs both builds (scripts/test.sh makes them; or cmake --build --preset debug --target
# search_rows and cmake --build --preset windows --target search_rows).
set -euo pipefail
cd "$(dirname "$0")/.."
linux="$PWD/build/debug/tests/search_rows"
windows="$PWD/build/windows/tests/search_rows.exe"
for f in "$linux" "$windows"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "compare-windows-search: missing $f" >&2; exit 1; }
done
# 投屏 as hexadecimal UTF-8: the keyword travels percent-escaped in the query, so the two
# builds' encoding of it is compared too (the stand-in sites answer whatever the keyword).
keyword=e68a95e5b18f

export WINEPREFIX="$PWD/build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
bash scripts/netns-run bash -c '
  set -euo pipefail
  linux=$1 windows=$2 keyword=$3 fixtures=$4 catalogue=$5
  work=$(mktemp -d)
  pids=()
  cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$work"
  }
  trap cleanup EXIT
  python3 -m http.server 18081 --bind 127.0.0.1 --directory "$fixtures" >"$work/a.log" 2>&1 & pids+=($!)
  python3 -m http.server 18082 --bind 127.0.0.1 --directory "$fixtures" >"$work/b.log" 2>&1 & pids+=($!)
  python3 "$catalogue" 18083 >"$work/c.log" 2>&1 & pids+=($!)
  mkdir "$work/program"
  printf "[源站配置]\r\n数量=3\r\n解析地址=\r\n[源站]\r\n1=http://127.0.0.1:18081/list.json?wd=|本地甲\r\n2=http://127.0.0.1:18082/rss.xml?wd=|本地乙\r\n3=http://127.0.0.1:18083/instant/s7?wd=|本地丙\r\n" \
    | iconv -f UTF-8 -t CP936 >"$work/program/源站配置.ini"
  # Each server must accept connections before the searches start; bash opens the connection
  # itself (/dev/tcp), so no client program is needed.
  for port in 18081 18082 18083; do
    up=0
    for _ in $(seq 50); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then up=1; break; fi
      sleep 0.1
    done
    [ "$up" = 1 ] || { echo "compare-windows-search: no server on port $port" >&2; exit 1; }
  done
  "$linux" "$work/program" "$keyword" >"$work/linux.rows"
  /usr/lib/wine/wine64 "$windows" "$work/program" "$keyword" </dev/null >"$work/windows.rows"
  rows=$(( ($(grep -c "" "$work/linux.rows") - 1) / 12 ))
  echo "Linux:   $(wc -c <"$work/linux.rows") bytes, $rows rows, title: $(head -n 1 "$work/linux.rows" | cut -d: -f2- | iconv -f CP936 -t UTF-8)"
  echo "Windows: $(wc -c <"$work/windows.rows") bytes"
  if cmp "$work/linux.rows" "$work/windows.rows"; then
    echo "compare-windows-search: the same rows, byte for byte"
  else
    echo "compare-windows-search: the rows differ" >&2
    exit 1
  fi
' compare "$linux" "$windows" "$keyword" "$PWD/tests/fixtures/demo" "$PWD/scripts/catalogue_sources.py"
