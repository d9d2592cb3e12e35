#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, the screenshot run, the Debian
# package, the benchmarks and the Windows build (MinGW-w64 and Wine) need: every program the
# scripts call that a minimal Debian does not have (curl and valgrind for the benchmarks).
# Idempotent: packages already present are left alone, so a second run costs a dpkg query.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libgl1-mesa-dev
  libcurl4-openssl-dev libssl-dev libpugixml-dev nlohmann-json3-dev libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  fonts-wqy-microhei xvfb xauth x11-apps imagemagick xdotool xclip at-spi2-core python3-pyatspi
  iproute2 util-linux ffmpeg openssl mpv xdg-utils libfile-mimeinfo-perl
  rygel rygel-playbin dbus-daemon gstreamer1.0-plugins-base gmediarender
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-x
  librsvg2-bin desktop-file-utils appstream dpkg-dev file
  clang-14 libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 fonts-wine nsis zip python3
  curl valgrind
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
