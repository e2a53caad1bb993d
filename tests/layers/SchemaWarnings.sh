#!/bin/sh
# Every protobuf schema of the tree compiles without a protocol-compiler warning (a stated
# syntax, no unused import), so that a new warning fails here instead of scrolling by.
# Usage: SchemaWarnings.sh <protoc> <source tree>
set -eu
protoc=$1
src=$2
common="$src/application/networkbuffer/module"
out=$(mktemp)
list=$(mktemp)
trap 'rm -f "$out" "$list"' EXIT
# One schema a line, read whole: the tree's path may hold blanks. Build folders are skipped
# inside the tree only (the path to the tree may itself hold the word "build").
(cd "$src" && find . -name '*.proto' -not -path './build*' -not -path './.git/*') | sort >"$list"
count=0
while IFS= read -r name; do
  schema="$src/${name#./}"
  # Some warnings (a missing syntax) are only logged: any output counts.
  if ! "$protoc" --fatal_warnings -I"$(dirname "$schema")" -I"$common" --descriptor_set_out=/dev/null \
       "$schema" >"$out" 2>&1 || [ -s "$out" ]; then
    echo "${name#./}:"; cat "$out"; exit 1
  fi
  count=$((count + 1))
done <"$list"
[ "$count" -gt 0 ] || { echo "no schema found below $src"; exit 1; }
echo "$count schemas without a warning"
