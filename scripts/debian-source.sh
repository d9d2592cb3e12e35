# Debian's own source packages, fetched through a private source list: sourced by the scripts
# that build a library from Debian's source (scripts/windows-deps.sh, scripts/fuzz.sh).
#
# The machine's apt configuration is left alone: the list, its indexes and the downloads live in
# a folder of the build tree, and point at the same archive as the machine's own apt sources.
#
#   debian_sources_open DIR [--update]   private lists under DIR/apt, fetched when missing
#   debian_dsc NAME                      the .dsc file name of source package NAME
#   debian_unpack NAME DSC               unpacks it once under DIR/src, prints the folder

# The archive the machine itself installs from: the first URI of a non-security entry.
debian_archive_uri() {
  local f uri=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    uri=$(awk 'tolower($1)=="uris:" { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' "$f")
    [ -n "$uri" ] && { echo "$uri"; return; }
  done
  if [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { if ($i !~ /security/) { print $i; exit } else break } }' \
          /etc/apt/sources.list)
  fi
  [ -n "$uri" ] && { echo "$uri"; return; }
  echo "debian-source: no Debian archive found in the machine's apt sources" >&2
  exit 1
}

debian_sources_open() {
  debian_top=$1
  local aptdir="$debian_top/apt"
  mkdir -p "$aptdir/lists/partial" "$aptdir/cache/archives/partial" "$debian_top/src"
  if [ ! -f "$aptdir/sources.list" ]; then
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(debian_archive_uri) bookworm main" \
      > "$aptdir/sources.list"
  fi
  debian_apt_opts=(
    -o "Dir::Etc::sourcelist=$aptdir/sources.list" -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$aptdir/lists" -o "Dir::Cache=$aptdir/cache"
    -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1"
  )
  if [ "${2:-}" = "--update" ] || ! compgen -G "$aptdir/lists/*Sources*" > /dev/null; then
    apt-get "${debian_apt_opts[@]}" -qq update
  fi
}

# From the private lists only.
debian_dsc() {
  apt-get "${debian_apt_opts[@]}" source --print-uris "$1" 2>/dev/null |
    awk -v n="$1" '$2 ~ "^"n"_.*\\.dsc$" { print $2; exit }'
}

# Fetches a source package once and unpacks it with Debian's patches applied. apt checks the
# files against the archive's signed index; dpkg-source's own look at the uploader's signature
# finds no keyring of Debian developers here and says so, which goes to the log.
debian_unpack() {
  local name=$1 dsc=$2 dir="$debian_top/src/${2%.dsc}"
  if [ ! -d "$dir" ]; then
    (cd "$debian_top/src" &&
       apt-get "${debian_apt_opts[@]}" -qq source --download-only "$name=$(echo "${dsc%.dsc}" | cut -d_ -f2)" &&
       dpkg-source -q -x "$dsc" "$dir") >>"$debian_top/src/unpack.log" 2>&1 ||
      { cat "$debian_top/src/unpack.log" >&2; exit 1; }
  fi
  echo "$dir"
}
