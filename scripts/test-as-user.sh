#!/usr/bin/env bash
# Runs the tests that meet folder permissions (the program's own folder read-only, the user's
# folders writable or not) as an ordinary user. As root a read-only folder is only a read-only
# mount, since root writes through permissions; the user of an installed program meets the
# permissions themselves, and that path runs only here.
#
# usage (as root): scripts/test-as-user.sh [BUILD_DIR]     (default: build/debug)
# The executables are copied to a folder the user owns, so the tree may lie where the user
# cannot reach (under /root, say).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/debug}
tests=(test_util test_title)
[ "$(id -u)" -eq 0 ] || { echo "run as root: it creates the user and runs the tests as that user" >&2; exit 2; }
for t in "${tests[@]}"; do
  [ -x "$build/tests/$t" ] || { echo "no $build/tests/$t: build the debug preset first" >&2; exit 2; }
done

user=mumian-tester
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
fi
work=$(mktemp -d /tmp/mumian-as-user.XXXXXX)
trap 'rm -rf "$work"' EXIT
for t in "${tests[@]}"; do install -m 0755 "$build/tests/$t" "$work/$t"; done
chown -R "$user:" "$work"

failed=0
for t in "${tests[@]}"; do
  echo "== $t as $user"
  # Inside the private network namespace (the title tests ask local servers), then as the user.
  if ! bash scripts/netns-run runuser -u "$user" -- env HOME="$work" TMPDIR="$work" "$work/$t" \
      >"$work/$t.log" 2>&1; then
    cat "$work/$t.log"
    failed=1
    continue
  fi
  tail -n 3 "$work/$t.log"
  # A read-only folder is what these runs are for: a test that could not make one has proved
  # nothing.
  if grep -q "SKIPPED \]" "$work/$t.log"; then
    grep -A2 "SKIPPED \]" "$work/$t.log"
    echo "$t: a test skipped as $user" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "the folder tests passed as $user"
exit "$failed"
