#!/usr/bin/env bash
# The real program on a network that holds a hostile device, without any outside traffic.
# Inside the private network namespace the computer gets two adapters besides loopback (two
# veth pairs; the route for the SSDP group picks the first). A good renderer, gmediarender
# (libupnp), is on before the program on the second network, its start-up announcements over.
# On the first network sits scripts/hostile_device.py, which answers every search (and
# announces) with LOCATIONs on other hosts, on loopback and behind redirects, descriptions
# whose URLBase or control URL name other hosts, and one good renderer of its own whose answer
# carries a UTF-8 header before LOCATION. Decoys listen on every address of the namespace on
# the ports those answers name and record whatever reaches them.
#
# The program runs under Xvfb (the Qt program with the accessibility bus on; or, with
# --windows, mumian.exe on a Wine desktop). After its searches and a Refresh the script checks:
# the program still runs; its device box lists the good renderers, gmediarender's "书房盒子"
# and the hostile device's own "客厅的电视", and nothing else (read through the accessibility
# bus; for the Windows program look at the screenshot); no request reached a decoy, that is,
# no host that a device did not answer from. A screenshot of the open device box is written
# beside the logs.
#
#   scripts/demo-hostile.sh [--nested] [--icmp] [PROGRAM]
#   scripts/demo-hostile.sh --windows [--nested] [--icmp] [MUMIAN.EXE]
#
# --nested adds a description that nests 80,000 elements inside friendlyName. --icmp makes the
# hostile device answer each search with forged ICMP errors aimed at the program's sockets
# first: Windows reports them to the reader (WSAECONNRESET, WSAENETRESET); Linux reports none
# to an unconnected socket, and Wine 8 showed none in these runs. PROGRAM defaults to
# build/release/src/qt_window/mumian, MUMIAN.EXE to build/windows/src/win32/mumian.exe. Logs,
# the hostile device's and the decoys' request records and the screenshot go to
# MUMIAN_DEMO_DIR (default build/demo-hostile, or build/demo-hostile-windows). Exit status 0
# when every check passed. Needs root (namespace), Xvfb, xdotool, ImageMagick, gmediarender;
# the Qt program at-spi2-core and python3-pyatspi, the Windows one wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
windows="" options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) windows=1 ;;
    --nested | --icmp) options+=("$1") ;;
    *) break ;;
  esac
  shift
done
if [ -n "$windows" ]; then
  program="${1:-$PWD/build/windows/src/win32/mumian.exe}"
  out="${MUMIAN_DEMO_DIR:-$PWD/build/demo-hostile-windows}"
  tools=(gmediarender Xvfb xdotool import /usr/lib/wine/wine64)
else
  program="${1:-$PWD/build/release/src/qt_window/mumian}"
  out="${MUMIAN_DEMO_DIR:-$PWD/build/demo-hostile}"
  tools=(gmediarender Xvfb xdotool import /usr/libexec/at-spi-bus-launcher)
fi
[ -f "$program" ] || { echo "build the program first: $program is missing" >&2; exit 1; }
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: bash scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$out"
rm -f "$out"/*.log "$out"/*.png "$out"/devices.txt
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
out="$(cd "$out" && pwd)"
if [ -n "$windows" ]; then
  export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # A server of this prefix started outside the namespace would open sockets on the host.
  /usr/lib/wine/wineserver -k 2>/dev/null || true
fi

scripts/netns-run bash -c '
  set -euo pipefail
  program=$1 out=$2 windows=$3
  shift 3
  work=$(mktemp -d)
  pids=()
  cleanup() {
    [ -z "$windows" ] || /usr/lib/wine/wineserver -k 2>/dev/null || true
    for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
  }
  trap cleanup EXIT

  source scripts/peers.sh
  make_two_adapters
  mkdir -p "$work/box"
  pids+=($(start_gmediarender "$work/box" bw1 "书房盒子" uuid:4d696e69-0000-0000-0000-0000000000e1))
  wait_until_announcements_end
  setsid python3 scripts/hostile_device.py 192.0.2.2 198.51.100.2 192.0.2.1 "$out" "$@" >"$out/hostile.log" 2>&1 &
  pids+=($!)
  sleep 1

  # Running: the program, its window found, the points (on the screen) of Refresh and of the
  # device box.
  if [ -n "$windows" ]; then
    source scripts/wine-desktop.sh
    start_xvfb 760x640
    pids+=($XVFB_PID)
    make_wine_prefix
    /usr/lib/wine/wineserver -p
    link_cjk_fonts
    mkdir -p "$work/mumian"
    cp "$program" "$work/mumian/mumian.exe"
    # Without a window manager a window has no frame: a Wine desktop gives it one. Its client
    # area starts at about (54, 73).
    (cd "$work/mumian" && setsid /usr/lib/wine/wine64 explorer /desktop=mumian,760x640 "$work/mumian/mumian.exe" \
      >"$out/program.log" 2>&1) &
    pids+=($!)
    # The program is the Wine process whose command line is its path (its desktop also names
    # it, after /desktop=).
    running() {
      [ -n "${app:-}" ] || app=$(pgrep -f "^$work/mumian/mumian.exe" | head -n 1) || true
      [ -n "$app" ] && kill -0 "$app" 2>/dev/null
    }
    refresh=(462 563) box=(338 563) crop=760x640+0+0
  else
    # A session bus with the accessibility bus on it, as a desktop session has.
    dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus" 4>"$work/bus.pid"
    export DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus")
    pids+=($(cat "$work/bus.pid"))
    setsid /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
    pids+=($!)
    mkfifo "$work/display"
    setsid Xvfb -displayfd 3 -screen 0 720x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    read -r -t 20 number <"$work/display"
    export DISPLAY=":$number"
    sleep 1
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 setsid "$program" >"$out/program.log" 2>&1 &
    app=$!
    pids+=($app)
    running() { kill -0 "$app" 2>/dev/null; }
    # The window sits at (50, 50) without a frame.
    refresh=(458 540) box=(334 540) crop=632x560+50+40
  fi
  for _ in $(seq 150); do
    xdotool search --name "木棉" >/dev/null 2>&1 && break
    sleep 0.2
  done
  running || true
  # The searches (three, half a second apart), the announcements (every 5 s) and the
  # description fetches; then a Refresh, and the same once more.
  sleep 8
  xdotool mousemove "${refresh[@]}" click 1 || true
  sleep 8

  status=0
  if running; then
    echo "PASS the program runs"
  else
    echo "FAIL the program ended; its output:"
    tail -n 20 "$out/program.log"
    status=1
  fi

  if [ $status -eq 0 ]; then
    xdotool mousemove "${box[@]}" click 1  # open the device box
    sleep 1
    import -window root -crop $crop +repage "$out/device-box.png"
    xdotool key Escape
  fi
  if [ $status -eq 0 ] && [ -z "$windows" ]; then
    /usr/bin/python3 - "$out/devices.txt" <<"PY" || status=1
import sys, pyatspi
def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)
def labelled(node, caption):
    # A combo box is named after its current entry; its caption labels it.
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            if any(relation.getTarget(i).name == caption for i in range(relation.getNTargets())):
                return True
    return node.name == caption
names = None
for app in pyatspi.Registry.getDesktop(0):
    for node in walk(app):
        if node.getRole() == pyatspi.ROLE_COMBO_BOX and labelled(node, "投屏设备"):
            names = [item.name for item in walk(node) if item.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_MENU_ITEM)]
            break
    if names is not None:
        break
if names is None:
    print("FAIL the device box was not found on the accessibility bus; it holds:")
    for app in pyatspi.Registry.getDesktop(0):
        for node in walk(app):
            print("  ", node.getRoleName(), node.name)
    sys.exit(1)
open(sys.argv[1], "w", encoding="utf-8").write("\n".join(names) + "\n")
print("device box:", ", ".join(names) or "(empty)")
good = {"书房盒子", "客厅的电视"}
missing, others = good - set(names), [n for n in names if n not in good]
print(("FAIL" if missing else "PASS") + " the good renderers are listed" + (": missing " + ", ".join(sorted(missing)) if missing else ""))
print(("FAIL" if others else "PASS") + " nothing else is listed" + (": " + ", ".join(others) if others else ""))
sys.exit(1 if missing or others else 0)
PY
  elif [ $status -eq 0 ]; then
    echo "LOOK the device box after the Refresh: $out/device-box.png (书房盒子 and 客厅的电视, nothing else)"
  fi

  searches=$( { cat "$out/searches.log" 2>/dev/null || true; } | wc -l)
  fetched=$(grep -c "\"GET\"" "$out/device.log" 2>/dev/null || true)
  forged=$( { cat "$out/icmp.log" 2>/dev/null || true; } | wc -l)
  echo "the hostile device heard $searches searches (answered $forged of them with forged ICMP errors first); ${fetched:-0} requests reached its own address"
  if [ -s "$out/decoy.log" ]; then
    echo "FAIL requests reached hosts that no device answered from:"
    cat "$out/decoy.log"
    status=1
  else
    echo "PASS no request reached a host that no device answered from (decoys on every address, ports 8100 and 8101)"
  fi
  if [ "$searches" -eq 0 ]; then
    echo "FAIL the hostile device never heard a search"
    status=1
  fi
  exit $status
' demo-hostile "$program" "$out" "$windows" "${options[@]}" && result=0 || result=$?
echo "Logs and the screenshot of the device box: $out"
exit $result
