#!/bin/sh
# The planter on a tree of one C file and one test: its verdicts, its counts, the file left
# as found, and no planting over a failing baseline.
# Usage: PlantedFaults.sh <source tree> <cmake> <ctest>
set -eu
src=$1
cmake=$2
ctest=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/scripts"
cp "$src/scripts/plant-faults.py" "$work/scripts/"
cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(planted C)
enable_testing()
add_executable(t t.c)
add_test(NAME t COMMAND t)
CMAKE
cat >"$work/t.c" <<'C'
int next(int x) { return x + 1; }
int twice(int x) { return x * 2; }
int main(void) { return next(1) == 2 && twice(0) == 0 ? 0 : 1; }
C
printf '%s\n' '#!regex ^t$' \
  "t.c	return x + 1;	return x + 2;" \
  "t.c	return x * 2;	return x * 3;" \
  "t.c	return x + 1;	return x +;" \
  "t.c	return x * 2;	return x * 4;	equivalent: stands in for a fault no caller can see" >"$work/faults.tsv"
cp "$work/t.c" "$work/t.c.orig"
PATH="$(dirname "$cmake"):$(dirname "$ctest"):$PATH"
export PATH
"$cmake" -S "$work" -B "$work/build" >/dev/null
"$cmake" --build "$work/build" >/dev/null
python3 "$work/scripts/plant-faults.py" "$work/faults.tsv" "$work/build" -j 2 >"$work/out" || {
  echo "the planter failed on a sound tree"; cat "$work/out"; exit 1; }
expect() {  # <line of the report>
  grep -qxF "$1" "$work/out" || { echo "missing: $1"; cat "$work/out"; exit 1; }
}
expect "2: caught t.c: 'return x + 1;' -> 'return x + 2;'"
expect "3: MISSED t.c: 'return x * 2;' -> 'return x * 3;'"
expect "4: NOT PLANTED (does not build) t.c: 'return x + 1;' -> 'return x +;'"
expect "5: EQUIVALENT t.c: 'return x * 2;' -> 'return x * 4;' (stands in for a fault no caller can see)"
expect "planted 2, caught 1 (50 %), equivalent 1 (not planted), not building 1 (not planted), skipped 0"
cmp -s "$work/t.c" "$work/t.c.orig" || { echo "t.c was not restored"; exit 1; }

# A failing baseline: nothing is planted, the file is left alone.
sed -i 's/next(1) == 2/next(1) == 3/' "$work/t.c"
cp "$work/t.c" "$work/t.c.orig"
if python3 "$work/scripts/plant-faults.py" "$work/faults.tsv" "$work/build" -j 2 >"$work/out" 2>&1; then
  echo "the planter planted over a failing baseline"; cat "$work/out"; exit 1
fi
grep -q "nothing planted" "$work/out" || { echo "no reason given:"; cat "$work/out"; exit 1; }
if grep -q "caught\|MISSED" "$work/out"; then echo "a fault was planted:"; cat "$work/out"; exit 1; fi
cmp -s "$work/t.c" "$work/t.c.orig" || { echo "t.c was changed"; exit 1; }
echo "planter verdicts and counts as expected"
