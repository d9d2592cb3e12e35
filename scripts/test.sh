#!/usr/bin/env bash
# Builds everything and runs every test, from a fresh Debian 12 machine (run as root, or with sudo):
# the suite, the folder tests again as an ordinary user, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short fuzzing run of every parser, then the core built for
# Windows with its suite under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# What software centres and desktop menus read: the AppStream file and the menu entry. (The
# install test checks them again where `cmake --install` puts them.)
appstreamcli validate --no-net data/org.example.mumian.metainfo.xml
desktop-file-validate data/org.example.mumian.desktop
cmake --preset debug
cmake --build --preset debug
# The core and the program once more as the package builds them (-O3), warnings as errors: some
# warnings (GCC's -Wrestrict among them) come only from what the optimiser inlines, and the
# debug presets never see them. A user's own build (release, package) never fails on one.
cmake --preset optimised
cmake --build --preset optimised
# The tests run inside a private network namespace: servers and multicast stay on loopback.
bash scripts/netns-run ctest --preset debug -j2 --timeout 300
# The folder tests once more as an ordinary user: as root a read-only folder is only a mount.
bash scripts/test-as-user.sh build/debug
# The whole suite again under ASan and UBSan; the first report fails the test it happens in.
cmake --preset asan
cmake --build --preset asan
bash scripts/netns-run ctest --preset asan -j2 --timeout 600
# About ten seconds of fuzzing per target.
bash scripts/fuzz.sh 10
# The core for Windows (MinGW-w64, libraries cross-built once into build/windows-deps), its
# suite under Wine, and one search compared byte for byte with the Linux build's.
# Under a heavy load Wine now and then fails to start a test program at all (no output, 10 ms),
# so a test that failed is run once more; a test that fails twice fails the run.
bash scripts/test-windows.sh --repeat until-pass:2
bash scripts/compare-windows-search.sh
# The Windows build finds Rygel (on before it, on the Linux side of the namespace) and casts.
bash scripts/cast-windows-rygel.sh
# The Windows build's cast session relays HLS (AES-128 from a master, PNG headers, fMP4) from
# inside Wine to gmediarender, which plays it; a strict TV beside it reads the same bytes.
bash scripts/relay-windows.sh
