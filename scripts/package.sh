#!/usr/bin/env bash
# Builds the Debian package of the program, from a fresh Debian 12 machine (run as root, or with
# sudo), and prints its path. Install it with
#     sudo apt-get install ./build/package/mumian_<version>_<arch>.deb
# which also installs the libraries it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset package
cmake --build --preset package
# A package of a previous version must not be mistaken for this one.
rm -f build/package/mumian_*.deb
cpack --preset package
deb=$(ls build/package/mumian_*.deb)
echo "Debian package: $PWD/$deb"
