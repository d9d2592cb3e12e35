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
# The program runs under Xvfb with the accessibility bus on. After the searches and a Refresh
# the script checks: the program still runs; its device box (read through the accessibility
# bus) lists the good renderers, gmediarender's "书房盒子" and the hostile device's own
# "客厅的电视", and nothing else; no request reached a decoy, that is, no host that a device did
# not answer from. A screenshot of the open device box is written beside the logs.
#
#   scripts/demo-hostile.sh [--nested] [PROGRAM]
#
# --nested adds a description that nests 80,000 elements inside friendlyName. PROGRAM is the
# Qt program (default build/release/src/qt_window/mumian). Logs, the hostile device's and the
# decoys' request records and the screenshot go to MUMIAN_DEMO_DIR (default
# build/demo-hostile). Exit status 0 when every check passed. Needs root (namespace), Xvfb,
# xdotool, ImageMagick, gmediarender, at-spi2-core and python3-pyatspi.
set -euo pipefail
cd "$(dirname "$0")/.."
nested=""
if [ "${1:-}" = "--nested" ]; then
  nested="--nested"
  shift
fi
program="${1:-$PWD/build/release/src/qt_window/mumian}"
out="${MUMIAN_DEMO_DIR:-$PWD/build/demo-hostile}"
[ -x "$program" ] || { echo "build the program first: bash scripts/run.sh" >&2; exit 1; }
for tool in gmediarender Xvfb xdotool import /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: bash scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$out"
rm -f "$out"/*.log "$out"/*.png
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
out="$(cd "$out" && pwd)"

scripts/netns-run bash -c '
  set -euo pipefail
  program=$1 out=$2 nested=$3
  work=$(mktemp -d)
  pids=()
  cleanup() {
    for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
  }
  trap cleanup EXIT

  source scripts/peers.sh
  make_two_adapters
  mkdir -p "$work/box"
  pids+=($(start_gmediarender "$work/box" bw1 "书房盒子" uuid:4d696e69-0000-0000-0000-0000000000e1))
  wait_until_announcements_end
  setsid python3 scripts/hostile_device.py 192.0.2.2 198.51.100.2 192.0.2.1 "$out" $nested >"$out/hostile.log" 2>&1 &
  pids+=($!)
  sleep 1

  # A session bus with the accessibility bus on it, as a desktop session has.
  eval "$(dbus-launch --sh-syntax 2>/dev/null || true)"
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus" 4>"$work/bus.pid"
    export DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus")
    pids+=($(cat "$work/bus.pid"))
  else
    pids+=($DBUS_SESSION_BUS_PID)
  fi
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
  for _ in $(seq 100); do
    xdotool search --name "木棉" >/dev/null 2>&1 && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.2
  done
  # The searches (three, half a second apart), the announcements (every 5 s) and the
  # description fetches; then a Refresh, and the same once more.
  sleep 8
  xdotool mousemove 458 540 click 1 || true  # Refresh
  sleep 8

  status=0
  if kill -0 "$app" 2>/dev/null; then
    echo "PASS the program runs"
  else
    wait "$app" && code=0 || code=$?
    echo "FAIL the program ended (status $code); its output:"
    tail -n 20 "$out/program.log"
    status=1
  fi

  if [ $status -eq 0 ]; then
    xdotool mousemove 334 540 click 1  # open the device box
    sleep 1
    import -window root -crop 632x560+50+40 +repage "$out/device-box.png"
    xdotool key Escape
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
  fi

  searches=$(cat "$out/searches.log" 2>/dev/null | wc -l)
  fetched=$(grep -c "\"GET\"" "$out/device.log" 2>/dev/null || true)
  echo "the hostile device heard $searches searches; ${fetched:-0} requests reached its own address"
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
' demo-hostile "$program" "$out" "$nested" && result=0 || result=$?
echo "Logs and the screenshot of the device box: $out"
exit $result
