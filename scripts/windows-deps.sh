#!/usr/bin/env bash
# Cross-builds the static libraries the Windows core needs (PCRE2, curl with Schannel, pugixml,
# googletest/gmock) from Debian's own source packages, and gathers the header-only ones
# (nlohmann/json, cpp-httplib) beside them.
#
# The machine's apt configuration is left alone: the source lists live in a private folder under
# build/, pointing at the same archive as the machine's own apt sources.
#
# Everything lands in build/windows-deps/prefix-KEY, KEY being a hash of the source versions, the
# compiler and the build flags; build/windows-deps/prefix links to the current one. A second run
# finds the folder and returns at once. `--update` refreshes the source lists first (a point
# release then gives new versions and so a new folder).
#
# Usage: scripts/windows-deps.sh [--update]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
top="$root/build/windows-deps"
toolchain="$root/cmake/windows-mingw.cmake"
jobs="${MUMIAN_JOBS:-2}"

update=0
[ "${1:-}" = "--update" ] && update=1

# The toolchain (idempotent: present packages cost a dpkg query).
bash scripts/install-deps.sh

# --- the flags, part of the cache key -----------------------------------------------------------
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF)
pcre2_flags=(
  -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF
  -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON
  -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
  -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF
  -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF
)
# Schannel for TLS, HTTP only. No certificate bundle or folder is compiled in: the build
# machine's paths mean nothing on Windows.
curl_flags=(
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON
  -DCURL_USE_LIBPSL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
)
pugixml_flags=(-DPUGIXML_BUILD_TESTS=OFF)
gtest_flags=(-DBUILD_GMOCK=ON -DINSTALL_GTEST=ON)

# --- Debian's source lists, private --------------------------------------------------------------
source scripts/debian-source.sh
if [ "$update" = 1 ]; then debian_sources_open "$top" --update; else debian_sources_open "$top"; fi
pcre2_dsc=$(debian_dsc pcre2)
curl_dsc=$(debian_dsc curl)
pugixml_dsc=$(debian_dsc pugixml)
for d in pcre2_dsc curl_dsc pugixml_dsc; do
  [ -n "${!d}" ] || { echo "windows-deps: no source package for ${d%_dsc}" >&2; exit 1; }
done
gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev)
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)

key=$(printf '%s\n' "$pcre2_dsc" "$curl_dsc" "$pugixml_dsc" "gtest $gtest_version" "g++ $compiler" \
        "$(dpkg-query -W -f='${Version}' nlohmann-json3-dev libcpp-httplib-dev)" \
        "${common[*]}" "${pcre2_flags[*]}" "${curl_flags[*]}" "${pugixml_flags[*]}" "${gtest_flags[*]}" \
        "$(sha256sum "$toolchain" | cut -c1-64)" | sha256sum | cut -c1-12)
prefix="$top/prefix-$key"

if [ -f "$prefix/.complete" ]; then
  ln -sfn "prefix-$key" "$top/prefix"
  echo "windows-deps: $prefix (cached)"
  exit 0
fi

echo "windows-deps: building ${pcre2_dsc%.dsc} ${curl_dsc%.dsc} ${pugixml_dsc%.dsc} googletest $gtest_version"
rm -rf "$prefix" "$top/work"
mkdir -p "$top/work" "$prefix"

cross_build() {
  local name=$1 src=$2; shift 2
  local started=$SECONDS
  cmake -S "$src" -B "$top/work/$name" "${common[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" > "$top/work/$name.log"
  cmake --build "$top/work/$name" -j "$jobs" >> "$top/work/$name.log"
  cmake --install "$top/work/$name" >> "$top/work/$name.log"
  echo "windows-deps: $name built in $((SECONDS - started)) s"
}

cross_build pcre2 "$(debian_unpack pcre2 "$pcre2_dsc")" "${pcre2_flags[@]}"
cross_build curl "$(debian_unpack curl "$curl_dsc")" "${curl_flags[@]}"
cross_build pugixml "$(debian_unpack pugixml "$pugixml_dsc")" "${pugixml_flags[@]}"
cross_build googletest /usr/src/googletest "${gtest_flags[@]}"

# Header-only libraries: the same headers as the Linux build, with nlohmann/json's package files
# (they locate the headers relative to themselves).
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
cp /usr/include/httplib.h "$prefix/include/"

rm -rf "$top/work"
touch "$prefix/.complete"
ln -sfn "prefix-$key" "$top/prefix"
# Older keys are of no further use.
find "$top" -maxdepth 1 -name 'prefix-*' ! -name "prefix-$key" -exec rm -rf {} +
echo "windows-deps: $prefix"
