#!/usr/bin/env bash
# Builds the Windows packages of the program from a Debian 12 machine (run as root, or with sudo):
#
#   build/windows-package/mumian-VERSION-windows-x64.zip    the portable folder: mumian.exe
#       (static, stripped, with its icon and version information) and the example 源站配置.ini
#       beside it. Unpacked anywhere the user may write, it keeps everything in that folder.
#   build/windows-package/mumian-VERSION-setup.exe           the installer (NSIS): for this user
#       (default) or for all users, a Start-menu entry and an uninstaller; the example
#       configuration goes to the user's %APPDATA%\mumian\.
#
# Usage: scripts/package-windows.sh [--check]
#   --check   also installs the installer silently under Wine (inside the private network
#             namespace), starts the installed program once, and uninstalls it again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/windows-deps.sh
prefix="$(readlink -f build/windows-deps/prefix)"
out="$PWD/build/windows-package"
version="$(sed -n 's/^project(mumian VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"

cmake -S . -B "$out/build" -G Ninja --toolchain cmake/windows-mingw.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMUMIAN_BUILD_APP=OFF \
  -DMUMIAN_BUILD_BENCHMARKS=OFF -DMUMIAN_WINDOWS_PREFIX="$prefix" >/dev/null
cmake --build "$out/build" --target mumian -j2

stage="$out/mumian"
rm -rf "$stage"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/mumian.exe" "$out/build/src/win32/mumian.exe"
cp data/源站配置.ini "$stage/源站配置.ini"
# The notes, with CR LF for Notepad: among them that Windows asks once about the relay's port.
sed 's/$/\r/' packaging/windows/zip-readme.txt > "$stage/README.txt"

zip="$out/mumian-$version-windows-x64.zip"
rm -f "$zip"
# Info-ZIP marks the Chinese file name as UTF-8, which Windows' own unpacker reads.
(cd "$out" && zip -q -X -r "$zip" mumian)

setup="$out/mumian-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DEXE="$stage/mumian.exe" -DINI="$stage/源站配置.ini" \
  -DICON="$out/build/src/win32/mumian.ico" -DOUTFILE="$setup" packaging/windows/mumian.nsi

echo "package-windows: $zip ($(stat -c %s "$zip") bytes)"
echo "package-windows: $setup ($(stat -c %s "$setup") bytes)"
echo "package-windows: mumian.exe $(stat -c %s "$stage/mumian.exe") bytes"

if [ "${1:-}" = "--check" ]; then
  exec bash scripts/check-windows-install.sh "$setup"
fi
