#!/usr/bin/env bash
# Runs a command with a /tmp of its own (an empty folder bound over /tmp in a mount namespace
# of its own, so what other programs of the machine do there does not count) and fails when
# the command leaves anything there, naming each entry. Ends with the command's status when
# it left nothing; 77 (a skip for ctest) when this user cannot make a mount namespace.
#
#   scripts/leaves-nothing.sh COMMAND [ARG...]
#
# A whole test run: scripts/leaves-nothing.sh ctest --test-dir build -j 8
set -uo pipefail
if (($# == 0)); then
  echo "usage: scripts/leaves-nothing.sh COMMAND [ARG...]" >&2
  exit 2
fi
folder=$(mktemp -d "${TMPDIR:-/var/tmp}/leaves-nothing-XXXXXX") || exit 1
trap 'rm -rf --one-file-system "$folder"' EXIT
chmod 1777 "$folder"
if ! unshare -m --propagation private true 2>/dev/null; then
  echo "leaves-nothing: cannot make a mount namespace as $(id -un) (needs root): not run" >&2
  exit 77
fi
# What the run needs from under /tmp (a checkout or a build living there, the command itself) stays
# where it is: its top folder is bound into the empty /tmp and is not counted as left behind.
kept=$(for path in "$PWD" "$(command -v "$1" || true)" "$(dirname "$(readlink -f "$0")")"; do
  case $(readlink -f "$path" 2>/dev/null) in /tmp/?*) readlink -f "$path" | cut -d/ -f3 ;; esac
done | sort -u)
stash=$(mktemp -d "${TMPDIR:-/var/tmp}/leaves-nothing-tmp-XXXXXX") || exit 1
trap 'rmdir "$stash" 2>/dev/null; rm -rf --one-file-system "$folder"' EXIT
unshare -m --propagation private sh -c '
  stash=$1 folder=$2 kept=$3; shift 3
  IFS="
"
  mount --bind /tmp "$stash" && mount --bind "$folder" /tmp || exit 125
  for top in $kept; do mkdir -p "/tmp/$top" && mount --bind "$stash/$top" "/tmp/$top" || exit 125; done
  exec "$@"' sh "$stash" "$folder" "$kept" "$@"
status=$?
while IFS= read -r top; do [ -z "$top" ] || rmdir "$folder/$top" 2>/dev/null; done <<<"$kept"
left=$(cd "$folder" && ls -A)
if [ -n "$left" ]; then
  echo "leaves-nothing: \"$*\" left in /tmp:" >&2
  printf '%s\n' "$left" | sed 's/^/  /' >&2
  exit 1
fi
exit "$status"
