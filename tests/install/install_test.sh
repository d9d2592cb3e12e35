#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop finds there: the
# executable, a valid menu entry that names it and its icon, a valid AppStream file that names
# the menu entry, the icon in the hicolor theme at every size, and the example configuration
# file. Nothing else may be installed.
#
# usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

sizes=(16 22 24 32 48 64 128 256)
expected=(
  bin/mumian
  share/applications/org.example.mumian.desktop
  share/metainfo/org.example.mumian.metainfo.xml
  share/doc/mumian/源站配置.ini
  share/icons/hicolor/scalable/apps/mumian.svg
)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/mumian.png"); done

actual=$(cd "$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [ "$actual" != "$wanted" ]; then
  diff <(echo "$wanted") <(echo "$actual") >&2 || true
  fail "installed files differ from the expected set (< expected, > installed)"
fi

[ -x "$prefix/bin/mumian" ] || fail "bin/mumian is not executable"

# Every file and folder must be readable by every user of the machine.
unreadable=$(find "$prefix" -mindepth 1 ! -perm -o=r)
[ -z "$unreadable" ] || fail "not world-readable: $unreadable"

entry="$prefix/share/applications/org.example.mumian.desktop"
command -v desktop-file-validate >/dev/null ||
  fail "desktop-file-validate is missing: install desktop-file-utils (scripts/install-deps.sh)"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"

# The keys the menu shows, in both languages, and what it starts.
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Name)" = "木棉" ] || fail "Name is '$(key Name)'"
[ -n "$(key Comment)" ] || fail "no English Comment"
key 'Comment\[zh_CN\]' | grep -q '[^ -~]' || fail "no Chinese Comment[zh_CN]"
[[ ";$(key Categories)" == *";AudioVideo;"* && ";$(key Categories)" == *";Video;"* ]] ||
  fail "Categories '$(key Categories)' do not file it under video"
[ -x "$prefix/bin/$(key Exec | cut -d' ' -f1)" ] || fail "Exec '$(key Exec)' is not the installed program"
[ "$(key Icon)" = mumian ] || fail "Icon is '$(key Icon)'"

# What a software centre reads: the AppStream file, valid, for the menu entry beside it (the
# tree check pairs them), with its name and summary in English and Chinese.
metainfo="$prefix/share/metainfo/org.example.mumian.metainfo.xml"
command -v appstreamcli >/dev/null ||
  fail "appstreamcli is missing: install appstream (scripts/install-deps.sh)"
appstreamcli validate --no-net "$metainfo" >&2 || fail "appstreamcli rejects the metainfo file"
appstreamcli validate-tree --no-net "$prefix" >&2 || fail "appstreamcli rejects the installed tree"
grep -q '<launchable type="desktop-id">org.example.mumian.desktop</launchable>' "$metainfo" ||
  fail "the metainfo file does not name the menu entry"
grep -q '<name xml:lang="zh-CN">木棉</name>' "$metainfo" && grep -q '<summary xml:lang="zh-CN">' "$metainfo" ||
  fail "the metainfo file has no Chinese name or summary"

# Each PNG is the size its folder names (width and height from the IHDR chunk).
for s in "${sizes[@]}"; do
  png="$prefix/share/icons/hicolor/${s}x${s}/apps/mumian.png"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$dims" = "$s $s" ] || fail "$png is $dims, not ${s}x${s}"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/mumian.svg" || fail "the scalable icon is no SVG"

# The example configuration names its sections, so a user can copy and edit it.
ini="$prefix/share/doc/mumian/源站配置.ini"
grep -q '^\[源站配置\]' "$ini" && grep -q '^\[源站\]' "$ini" && grep -q '^数量=' "$ini" ||
  fail "the example 源站配置.ini lacks its sections"

echo "installed layout OK"
