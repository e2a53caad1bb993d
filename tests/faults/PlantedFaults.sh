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
cp "$src/scripts/plant-faults.py" "$src/scripts/fault_operators.py" "$src/scripts/ctest_view.py" "$work/scripts/"
cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(planted C)
enable_testing()
add_executable(t t.c)
add_test(NAME t COMMAND t)
add_executable(u t.c)
add_test(NAME u COMMAND u)
set_tests_properties(t PROPERTIES TIMEOUT 600)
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

# A fault that makes the test hang is caught once its run far outlives the unmodified one,
# not after the test's own ten minutes, and nothing of the run is left behind.
printf '%s\n' '#!regex ^t$' "t.c	int next(int x) { return x + 1; }	int next(int x) { for (;;) { } return x; }" >"$work/hang.tsv"
python3 "$work/scripts/plant-faults.py" "$work/hang.tsv" "$work/build" -j 2 --hang-margin 3 >"$work/hang" || {
  echo "the planter failed on a hanging fault"; cat "$work/hang"; exit 1; }
grep -q "^2: caught (hung: stopped after [0-9]* s) t.c: " "$work/hang" || { echo "the hang was not caught:"; cat "$work/hang"; exit 1; }
expect_hang="planted 1, caught 1 (100 %), equivalent 0 (not planted), not building 0 (not planted), skipped 0"
grep -qxF "$expect_hang" "$work/hang" || { echo "missing: $expect_hang"; cat "$work/hang"; exit 1; }
if pgrep -f "$work/build/t\$" >/dev/null; then echo "the hung test was left running"; exit 1; fi
cmp -s "$work/t.c" "$work/t.c.orig" || { echo "t.c was not restored after the hang"; exit 1; }

# A stop (SIGTERM) while a fault's test runs ends that test with the planter, and the file is
# restored: nothing of the fault goes on after the planter.
python3 "$work/scripts/plant-faults.py" "$work/hang.tsv" "$work/build" -j 2 --hang-margin 600 >"$work/stop" 2>&1 &
planter=$!
tries=0
until pgrep -f "$work/build/t\$" >/dev/null && sleep 1 && pgrep -f "$work/build/t\$" >/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -lt 300 ] || { echo "the hung test never ran"; kill "$planter"; exit 1; }
  sleep 0.2
done
kill -TERM "$planter"
wait "$planter" || true
if pgrep -f "$work/build/t\$" >/dev/null; then
  echo "the stopped planter left its test running"
  for left in $(pgrep -f "$work/build/t\$"); do kill -KILL "$left"; done
  exit 1
fi
cmp -s "$work/t.c" "$work/t.c.orig" || { echo "t.c was not restored after the stop"; exit 1; }

# Random faults nobody chose: drawn from the #!source files, each applied, built, tested and
# undone; the same seed draws the same faults; the counts add up to what was drawn.
cat >"$work/r.c" <<'C'
int clamp(int x, int lo, int hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}
int both(int a, int b) { return a > 0 && b > 0; }
int main(void) { return clamp(5, 0, 3) == 3 && clamp(-1, 0, 3) == 0 && both(1, 1) && !both(1, 0) ? 0 : 1; }
C
cat >>"$work/CMakeLists.txt" <<'CMAKE'
add_executable(r r.c)
add_test(NAME r COMMAND r)
CMAKE
printf '%s\n' '#!regex ^r$' '#!source r.c' >"$work/random.tsv"
cp "$work/r.c" "$work/r.c.orig"
"$cmake" -S "$work" -B "$work/build" >/dev/null
random_run() {  # <output file>
  python3 "$work/scripts/plant-faults.py" "$work/random.tsv" "$work/build" --random 4 --seed 7 -j 2 \
    --emit "$work/missed.tsv" >"$1" || { echo "the random mode failed"; cat "$1"; exit 1; }
}
random_run "$work/random1"
random_run "$work/random2"
cmp -s "$work/r.c" "$work/r.c.orig" || { echo "r.c was not restored"; exit 1; }
grep -q "^random faults: seed 7, at most 4 (one a line) drawn from r.c$" "$work/random1" || { echo "no seed line:"; cat "$work/random1"; exit 1; }
cmp -s "$work/random1" "$work/random2" || { echo "the same seed drew other faults:"; diff "$work/random1" "$work/random2"; exit 1; }
drawn=$(grep -c '^R[0-9]*: ' "$work/random1")
caught=$(grep -c '^R[0-9]*: caught ' "$work/random1" || true)
missed=$(grep -c '^R[0-9]*: MISSED ' "$work/random1" || true)
unbuilt=$(grep -c '^R[0-9]*: NOT PLANTED ' "$work/random1" || true)
[ "$drawn" -eq 4 ] || { echo "drew $drawn faults, not 4"; cat "$work/random1"; exit 1; }
[ "$caught" -ge 1 ] || { echo "no random fault was caught"; cat "$work/random1"; exit 1; }
expect_in() {  # <file> <line>
  grep -qxF "$2" "$1" || { echo "missing: $2"; cat "$1"; exit 1; }
}
expect_in "$work/random1" "seed 7: drawn 4, not building $unbuilt, equivalent 0 (marked in the list), planted $((caught + missed)), caught $caught ($((100 * caught / (caught + missed))) %)"
[ "$(grep -c . "$work/missed.tsv" || true)" -eq "$missed" ] || { echo "missed list does not match"; exit 1; }
# Each missed fault, planted again from its list line, is missed again: the line names it exactly.
if [ "$missed" -gt 0 ]; then
  { echo '#!regex ^r$'; cat "$work/missed.tsv"; } >"$work/replant.tsv"
  python3 "$work/scripts/plant-faults.py" "$work/replant.tsv" "$work/build" -j 2 >"$work/replant" || {
    echo "a missed fault's list line does not plant"; cat "$work/replant"; exit 1; }
  expect_in "$work/replant" "planted $missed, caught 0 (0 %), equivalent 0 (not planted), not building 0 (not planted), skipped 0"
fi
cmp -s "$work/r.c" "$work/r.c.orig" || { echo "r.c was not restored"; exit 1; }

# --operators draws faults of those operators only: each drawn fault names one of them.
python3 "$work/scripts/plant-faults.py" "$work/random.tsv" "$work/build" --random 3 --seed 7 -j 2 --operators operand,shift \
  >"$work/operators" || { echo "the random mode failed with --operators"; cat "$work/operators"; exit 1; }
grep -q "^random faults: seed 7, at most 3 (one a line) drawn from r.c (operators operand,shift only)$" "$work/operators" || {
  echo "no line naming the operators:"; cat "$work/operators"; exit 1; }
[ "$(grep -c '^R[0-9]*: ' "$work/operators")" -ge 1 ] || { echo "no operand fault drawn:"; cat "$work/operators"; exit 1; }
if grep '^R[0-9]*: ' "$work/operators" | grep -qv ' r\.c:[0-9]* (operand): '; then
  echo "a fault of another operator:"; cat "$work/operators"; exit 1
fi
cmp -s "$work/r.c" "$work/r.c.orig" || { echo "r.c was not restored"; exit 1; }

# A source named with a function draws from that function's body only (found by its braces, the
# calls of it passed over); a function the file does not define is one line naming it.
printf '%s\n' '#!regex ^r$' '#!source r.c::clamp' >"$work/function.tsv"
python3 "$work/scripts/plant-faults.py" "$work/function.tsv" "$work/build" --random 9 --seed 7 -j 2 >"$work/function" || {
  echo "the random mode failed on a function"; cat "$work/function"; exit 1; }
[ "$(grep -c '^R[0-9]*: ' "$work/function")" -ge 2 ] || { echo "too few faults of clamp:"; cat "$work/function"; exit 1; }
if grep '^R[0-9]*: ' "$work/function" | grep -qv ' r\.c:[1-5] '; then echo "a fault outside clamp:"; cat "$work/function"; exit 1; fi
cmp -s "$work/r.c" "$work/r.c.orig" || { echo "r.c was not restored"; exit 1; }
printf '%s\n' '#!regex ^r$' '#!source r.c::nosuch' >"$work/nosuch.tsv"
if python3 "$work/scripts/plant-faults.py" "$work/nosuch.tsv" "$work/build" --random 2 -j 2 >"$work/out" 2>&1; then
  echo "the planter drew from a function that is not there"; cat "$work/out"; exit 1
fi
grep -qF "no definition of nosuch in $work/r.c to draw from" "$work/out" || { echo "no line naming the function:"; cat "$work/out"; exit 1; }

# Without --seed the seed is the clock's microseconds at the start, printed as such; drawing again
# with that seed draws the same faults, so a run nobody tuned to can still be repeated.
before=$(date +%s%6N)
python3 "$work/scripts/plant-faults.py" "$work/random.tsv" "$work/build" --random 4 -j 2 >"$work/clock" || {
  echo "the random mode failed without a seed"; cat "$work/clock"; exit 1; }
after=$(date +%s%6N)
seed=$(sed -n 's/^random faults: seed \([0-9][0-9]*\) (from the clock), at most 4 (one a line) drawn from r\.c$/\1/p' "$work/clock")
[ -n "$seed" ] || { echo "no seed from the clock:"; cat "$work/clock"; exit 1; }
[ "$before" -le "$seed" ] && [ "$seed" -le "$after" ] || {
  echo "seed $seed is not the clock's (between $before and $after)"; exit 1; }
python3 "$work/scripts/plant-faults.py" "$work/random.tsv" "$work/build" --random 4 --seed "$seed" -j 2 >"$work/reseeded" || {
  echo "the random mode failed with the clock's seed given"; cat "$work/reseeded"; exit 1; }
grep '^R[0-9]*: \|^seed ' "$work/clock" >"$work/clock.faults"
grep '^R[0-9]*: \|^seed ' "$work/reseeded" >"$work/reseeded.faults"
[ "$(grep -c '^R[0-9]*: ' "$work/clock.faults")" -eq 4 ] || { echo "the clock's draw drew not 4:"; cat "$work/clock"; exit 1; }
cmp -s "$work/clock.faults" "$work/reseeded.faults" || {
  echo "the clock's seed given again drew other faults:"; diff "$work/clock.faults" "$work/reseeded.faults"; exit 1; }
cmp -s "$work/r.c" "$work/r.c.orig" || { echo "r.c was not restored"; exit 1; }

# A drawn fault the list marks equivalent is not planted: the same draw counts it as equivalent,
# with the list's reason, and leaves it out of the share. The mark is found by the change it
# makes, so a line written with its occurrence number matches the draw written without one.
[ "$missed" -gt 0 ] || { echo "seed 7 missed nothing: pick a seed that leaves a miss"; cat "$work/random1"; exit 1; }
first=$(head -n 1 "$work/missed.tsv")
printf '%s\tequivalent: the test marks it\n' "$(printf '%s' "$first" | sed 's/^\([^@\t]*\)\t/\1@1\t/')" >>"$work/random.tsv"
python3 "$work/scripts/plant-faults.py" "$work/random.tsv" "$work/build" --random 4 --seed 7 -j 2 >"$work/random3" || {
  echo "the random mode failed with a marked list"; cat "$work/random3"; exit 1; }
grep -q '^R[0-9]*: EQUIVALENT .*(list line 3: the test marks it)$' "$work/random3" || {
  echo "the marked fault was not counted equivalent"; cat "$work/random3"; exit 1; }
expect_in "$work/random3" "seed 7: drawn 4, not building $unbuilt, equivalent 1 (marked in the list), planted $((caught + missed - 1)), caught $caught ($((100 * caught / (caught + missed - 1))) %)"
cmp -s "$work/r.c" "$work/r.c.orig" || { echo "r.c was not restored"; exit 1; }

# A list or a build folder that is not there is one line naming it, not a traceback.
refused() {  # <line the error holds> <planter words...>
  want=$1
  shift
  if python3 "$work/scripts/plant-faults.py" "$@" >"$work/out" 2>&1; then
    echo "the planter took $*"; cat "$work/out"; exit 1
  fi
  grep -qF "$want" "$work/out" || { echo "no \"$want\":"; cat "$work/out"; exit 1; }
  if grep -q "Traceback" "$work/out"; then echo "a traceback for $*:"; cat "$work/out"; exit 1; fi
}
refused "cannot read the fault list $work/no such list.tsv: No such file or directory" \
  "$work/no such list.tsv" "$work/build"
refused "$work/no build is no configured build folder" "$work/faults.tsv" "$work/no build"

# A list whose regex runs a test that none of its targets rebuilds would test the unmodified
# build on every fault: it is refused, naming the test and its program.
printf '%s\n' '#!regex ^(t|u)$' '#!target t' "t.c	return x + 1;	return x + 2;" >"$work/unbuilt.tsv"
refused "u runs u" "$work/unbuilt.tsv" "$work/build"
printf '%s\n' '#!regex ^(t|u)$' '#!target t' '#!target u' "t.c	return x + 1;	return x + 2;" >"$work/built.tsv"
python3 "$work/scripts/plant-faults.py" "$work/built.tsv" "$work/build" -j 2 >"$work/out" 2>&1 || {
  echo "the planter refused a list whose targets rebuild its tests"; cat "$work/out"; exit 1; }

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
