#!/bin/sh
# The tree-rules check passes on the tree and fails, naming the fault, on a copy with one
# planted fault of each kind: a benchmark source outside bench/, a benchmark declared outside
# bench/, a test source outside tests/, a comment naming a file and a path that do not exist,
# and a README holding a run's clock time and a path of one machine.
# Usage: PlantedTreeRules.sh <source tree>
set -eu
src=$1
check="$src/scripts/check-tree-rules.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for top in platform framework application upcore radio tools libheapwatch sim tests scripts docs cmake .ci; do
  [ -d "$src/$top" ] && cp -r "$src/$top" "$work/$top"
done
cp "$src/README.md" "$src/CMakeLists.txt" "$work/"
python3 "$check" "$work" >"$work/out" || { echo "the copied tree should pass:"; cat "$work/out"; exit 1; }

plant() {  # <file> <text to append> <expected line>
  cp "$work/$1" "$work/saved"
  printf '%s\n' "$2" >>"$work/$1"
  if python3 "$check" "$work" >"$work/out"; then
    echo "planted fault in $1 was not found: $3"; exit 1
  fi
  grep -qF "$3" "$work/out" || { echo "report does not name: $3"; cat "$work/out"; exit 1; }
  cp "$work/saved" "$work/$1"
}
plant framework/common/tests/LoggingUtilsTest.cpp '#include <benchmark/benchmark.h>' \
  "framework/common/tests/LoggingUtilsTest.cpp:"
plant framework/common/CMakeLists.txt 'enb_benchmark(planted_bench SOURCES bench/Planted.cpp LIBS enb_common)' \
  "enb_benchmark planted_bench is declared outside a bench/ folder"
plant framework/common/GblBase.h '#include <gtest/gtest.h>' "framework/common/GblBase.h:"
plant framework/common/GblBase.h '// The rows come from NoSuchTable.inc.' "names NoSuchTable.inc, which no file of the tree is"
plant framework/common/GblBase.h '// See framework/common/NoSuchHeader.h.' "names framework/common/NoSuchHeader.h, which does not exist"
plant upcore/README.md 'One run, 16:08:02-16:08:30 UTC (load 7.1).' "upcore/README.md:"
plant upcore/README.md 'Run it under `flock /work/wt/bench.lock`.' "a path of one machine (/work/wt/bench.lock"
echo "planted faults found"
