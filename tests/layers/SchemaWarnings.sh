#!/bin/sh
# Every protobuf schema of the tree compiles without a protocol-compiler warning (a stated
# syntax, no unused import), so that a new warning fails here instead of scrolling by.
# Usage: SchemaWarnings.sh <protoc> <source tree>
set -eu
protoc=$1
src=$2
common="$src/application/networkbuffer/module"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
count=0
for schema in $(find "$src" -name '*.proto' -not -path '*/build*' -not -path '*/.git/*' | sort); do
  # Some warnings (a missing syntax) are only logged: any output counts.
  if ! "$protoc" --fatal_warnings -I"$(dirname "$schema")" -I"$common" --descriptor_set_out=/dev/null \
       "$schema" >"$out" 2>&1 || [ -s "$out" ]; then
    echo "${schema#"$src"/}:"; cat "$out"; exit 1
  fi
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "no schema found below $src"; exit 1; }
echo "$count schemas without a warning"
