#!/usr/bin/env bash
# Runs a download test with a small disk of its own: a mount namespace in which a tmpfs of
# 256 KiB is mounted on a new folder, named to the test in $MUMIAN_SMALL_DISK. The test may
# remount it (bigger, read-only, writable again): nothing outside this run sees it. Needs root.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: tests/download/small_disk.sh PROGRAM [ARGS...]" >&2
  exit 2
fi
exec unshare --mount -- bash -c '
  set -euo pipefail
  mount --make-rprivate /
  disk=$(mktemp -d)
  mount -t tmpfs -o size=256k tmpfs "$disk"
  status=0
  MUMIAN_SMALL_DISK="$disk" "$@" || status=$?
  umount "$disk"
  rmdir "$disk"
  exit $status
' small-disk "$@"
