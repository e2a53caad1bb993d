#!/bin/sh
# The link-cycle check passes on the tree and fails on a copy of its build files with a
# planted cycle: two libraries that link each other, and a longer round through three.
# Usage: PlantedLinkCycle.sh <source tree>
set -eu
src=$1
check="$src/scripts/check-link-cycles.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$src" && find . -name CMakeLists.txt -not -path './build*' -not -path './.git/*' |
  while read -r f; do mkdir -p "$work/$(dirname "$f")" && cp "$f" "$work/$f"; done)
python3 "$check" "$work" >"$work/out" || { echo "the copied tree should pass:"; cat "$work/out"; exit 1; }

plant() {  # <CMakeLists.txt> <library> <linked library> <expected cycle>
  cp "$work/$1" "$work/$1.kept"
  printf 'target_link_libraries(%s PRIVATE\n  %s)\n' "$2" "$3" >>"$work/$1"
  if python3 "$check" "$work" >"$work/out"; then
    echo "planted $2 -> $3 was not found"; exit 1
  fi
  grep -qx "$4" "$work/out" || { echo "report does not name $4:"; cat "$work/out"; exit 1; }
  mv "$work/$1.kept" "$work/$1"
}
# enb_schedule links enb_message, which links enb_common, which links zlog.
plant framework/system/message/CMakeLists.txt enb_message enb_schedule "enb_message -> enb_schedule -> enb_message"
plant platform/zlog/CMakeLists.txt zlog enb_schedule "enb_common -> zlog -> enb_schedule -> enb_message -> enb_common"
echo "planted link cycles found"
