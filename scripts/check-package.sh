#!/usr/bin/env bash
# Installs a built Debian package on a fresh Debian 12 system and starts the program there, as
# a new user's computer would: a minimal bookworm tree from debootstrap, `apt-get install
# ./mumian_*.deb` (which must pull in every library from the archive), then the program under
# Xvfb as an ordinary user, inside a private network namespace that routes multicast as a
# computer on a network does: its window comes up without a message, a search of a local
# catalogue site named in ~/.config/mumian fills it, and the first title's episode files land in
# ~/.local/state/mumian.
#
# The archive is the one this machine's apt uses: the first URIs: line of
# /etc/apt/sources.list.d/*.sources, else the first deb line of /etc/apt/sources.list.
#
# usage (as root): scripts/check-package.sh [DEB]     (default: the one scripts/package.sh built)
# MUMIAN_BOOKWORM_TAR=FILE reuses a tar of a fresh debootstrap tree instead of bootstrapping;
# MUMIAN_CHECK_DIR=DIR keeps the tree there (default: a temporary folder, removed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-$(ls build/package/mumian_*.deb 2>/dev/null | head -n1)}
[ -f "$deb" ] || { echo "no package: run scripts/package.sh first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot)" >&2; exit 2; }

keep=${MUMIAN_CHECK_DIR:-}
work=${keep:-$(mktemp -d /var/tmp/mumian-check.XXXXXX)}
root="$work/root"
cleanup() { [ -n "$keep" ] || rm -rf "$work"; }
trap cleanup EXIT
rm -rf "$root"
mkdir -p "$root"

# The first archive this machine's apt is configured with (deb822 files first, as apt reads
# them), so that the check asks the same mirror or proxy the machine itself does.
apt_archive() {
  local file uri
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    uri=$(awk 'tolower($1) == "uris:" { print $2; exit }' "$file")
    if [ -n "$uri" ]; then echo "$uri"; return; fi
  done
  if [ -f /etc/apt/sources.list ]; then
    # deb [options] URI suite components
    sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p' \
      /etc/apt/sources.list | head -n1
  fi
}

if [ -n "${MUMIAN_BOOKWORM_TAR:-}" ]; then
  tar -C "$root" -xf "$MUMIAN_BOOKWORM_TAR"
else
  archive=$(apt_archive)
  [ -n "$archive" ] || { echo "no archive in /etc/apt/sources.list.d/*.sources or /etc/apt/sources.list" >&2; exit 2; }
  echo "== debootstrap bookworm from $archive"
  command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap
  debootstrap --variant=minbase bookworm "$root" "$archive" >"$work/debootstrap.log"
fi
cp "$deb" "$root/tmp/mumian.deb"
cp -r tests/fixtures/demo "$root/tmp/fixtures"
chmod -R a+rX "$root/tmp/fixtures"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# Runs inside the fresh system, as root.
cat >"$root/tmp/check-inside.sh" <<'INSIDE'
set -euo pipefail
apt-get update -qq
echo "== apt-get install /tmp/mumian.deb"
apt-get install -y -q /tmp/mumian.deb >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
grep -A3 "NEW packages" /tmp/apt.log | head -n4
echo "   ($(grep -c '^Setting up' /tmp/apt.log) packages set up)"
dpkg-query -W -f='${Package} ${Version}: ${Status}\n' mumian
if ldd /usr/bin/mumian | grep "not found"; then echo "missing libraries" >&2; exit 1; fi

# What the check itself needs, not the package: an X server, window tools, a web server.
apt-get install -y -q --no-install-recommends xvfb xauth x11-utils x11-apps xdotool iproute2 \
  python3 >/dev/null 2>&1
useradd --create-home viewer
# An ordinary user, no network but loopback, no window manager. Multicast is routed onto
# loopback, as a computer on a network routes it to its adapter: the first search for
# renderers then goes out, and nothing leaves the namespace.
unshare --net -- bash -c 'ip link set lo up
  ip route add 239.0.0.0/8 dev lo
  exec runuser -u viewer -- env HOME=/home/viewer bash /tmp/check-window.sh'

INSIDE

# Runs as the ordinary user: starts the program, waits for its window, searches a local
# catalogue site named in the user's configuration folder, shows the first title and finds
# its episode files in the user's state folder (the program's own folder, /usr/bin, is not
# the user's).
cat >"$root/tmp/check-window.sh" <<'WINDOW'
set -euo pipefail
cd "$HOME"
mkdir -p .config/mumian
printf '[源站配置]\r\n数量=1\r\n[源站]\r\n1=http://127.0.0.1:18081/list.json?wd=|本地\r\n' \
  >.config/mumian/源站配置.ini
python3 -m http.server 18081 --bind 127.0.0.1 --directory /tmp/fixtures >site.log 2>&1 &
site=$!
trap 'kill $site 2>/dev/null || true' EXIT
xvfb-run -a -s "-screen 0 720x600x24" bash -euo pipefail -c '
  /usr/bin/mumian >"$HOME/mumian.log" 2>&1 &
  app=$!
  win=""
  for _ in $(seq 100); do
    win=$(xwininfo -root -tree 2>/dev/null | awk "/\"青柚 - 木棉 - \"/ {print \$1; exit}")
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then echo "no window appeared"; cat "$HOME/mumian.log"; exit 1; fi
  # The first search for renderers went out: no message box ("信息：") stands over the window.
  no_message() {
    if xwininfo -root -tree 2>/dev/null | grep -q "\"信息：\""; then
      echo "a message box appeared $1"; cat "$HOME/mumian.log"; exit 1
    fi
  }
  echo "== the program runs as $(id -un); its window $win:"
  xprop -id "$win" WM_NAME WM_CLASS
  echo "_NET_WM_ICON holds: $(xprop -id "$win" _NET_WM_ICON | grep -o "Icon ([0-9]* x [0-9]*)" | sort -u | tr "\n" " ")"

  # The first search for renderers goes out once the window is up; give it a moment.
  sleep 1
  no_message "at start"
  # Search: click into the keyword box, type, Enter; the title then counts the rows.
  xdotool mousemove 300 70 click 1
  xdotool type --delay 50 "tl"
  xdotool key Return
  title=""
  for _ in $(seq 100); do
    title=$(xdotool getwindowname "$win")
    [[ "$title" == *"个资源" ]] && break
    sleep 0.1
  done
  echo "after the search: $title"
  [[ "$title" == *"个资源" ]] || { echo "the search did not end"; exit 1; }
  # Show the first title: its episode lists are written.
  xdotool mousemove 150 122 click --repeat 2 --delay 80 1
  state="$HOME/.local/state/mumian"
  for _ in $(seq 100); do
    [ -s "$state/分集OL.txt" ] && break
    sleep 0.1
  done
  ls -ld "$state"
  ls -l "$state"
  [ -s "$state/分集OL.txt" ] || { echo "no episode file in $state"; exit 1; }
  if ls /usr/bin/分集* 2>/dev/null; then echo "episode files beside the installed program"; exit 1; fi
  no_message "after the search"
  # A picture of the screen, to see the captions drawn in the installed CJK font.
  xwd -root -silent >"$HOME/screen.xwd"
  kill -0 "$app"
  kill "$app"
  wait "$app" || true
'
WINDOW

# The mounts live in a private mount namespace, so they vanish with it and never reach the
# host's mount table.
unshare --mount --fork -- bash -euo pipefail -c '
  root=$1
  mount --make-rprivate /
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t sysfs sysfs "$root/sys"
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive bash /tmp/check-inside.sh
' check "$root"
if [ -n "$keep" ] && command -v convert >/dev/null; then
  convert "xwd:$root/home/viewer/screen.xwd" -crop 632x512+50+50 +repage "$work/window.png"
  echo "picture of the window: $work/window.png"
fi
echo "package check passed: $deb"
