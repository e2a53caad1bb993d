#!/bin/sh
# scripts/demo.sh passes the demo program's options on, keeps --no-build and the build
# folder for itself, and refuses an unknown option or a second folder with its usage; the
# demo program refuses a word it does not know the same way. A stand-in program in a build
# folder whose path holds a blank prints the words it was given.
# Usage: DemoScriptOptions.sh <source tree> <enb_demo program>
set -eu
src=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build="$work/a build"
mkdir -p "$build/tests/demo"
cat >"$build/tests/demo/enb_demo" <<'PROGRAM'
#!/bin/sh
printf 'enb_demo'
for word in "$@"; do printf ' [%s]' "$word"; done
printf '\n'
PROGRAM
chmod +x "$build/tests/demo/enb_demo"

fail() { echo "FAIL: $*"; exit 1; }

expect_run() {  # <expected line> <script words...>
  want=$1
  shift
  out=$(bash "$src/scripts/demo.sh" "$@" 2>"$work/err") || fail "demo.sh $* ended $?: $(cat "$work/err")"
  [ "$out" = "$want" ] || fail "demo.sh $*: \"$out\", want \"$want\""
}
expect_run "enb_demo" --no-build "$build"
expect_run "enb_demo [--short]" --short --no-build "$build"
expect_run "enb_demo [--stop-at-missing]" --no-build --stop-at-missing "$build"
expect_run "enb_demo [--short] [--stay]" --short --stay --no-build "$build"
expect_run "enb_demo [--silent-firmware] [--short] [--stop-at-missing]" \
  --silent-firmware --no-build "$build" --short --stop-at-missing

expect_refused() {  # <line the error holds> <script words...>
  want=$1
  shift
  if bash "$src/scripts/demo.sh" "$@" >"$work/out" 2>"$work/err"; then
    fail "demo.sh $* was not refused"
  fi
  grep -qF "$want" "$work/err" || fail "demo.sh $*: no \"$want\" in: $(cat "$work/err")"
  grep -qF "usage: scripts/demo.sh" "$work/err" || fail "demo.sh $*: no usage in: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "demo.sh $* ran something: $(cat "$work/out")"
}
expect_refused 'unknown option "--bogus"' --no-build --bogus "$build"
expect_refused 'unknown option "-x"' -x --no-build "$build"
expect_refused 'a second build folder' --no-build "$build" "$build"

# --help prints the usage on standard output and ends 0, building nothing.
bash "$src/scripts/demo.sh" --help >"$work/out" 2>&1 || fail "demo.sh --help ended $?"
grep -qF -- "--stop-at-missing" "$work/out" || fail "demo.sh --help: $(cat "$work/out")"

# A build folder without the demo program is said, not run.
mkdir "$work/empty build"
if bash "$src/scripts/demo.sh" --no-build "$work/empty build" >"$work/out" 2>"$work/err"; then
  fail "demo.sh without a demo program ended 0"
fi
grep -qF "no demo program" "$work/err" || fail "no demo program: $(cat "$work/err")"

# The demo program itself refuses a word it does not know, before it starts anything.
if "$demo" --bogus >"$work/out" 2>"$work/err"; then fail "enb_demo --bogus ended 0"; fi
grep -qF 'enb_demo: unknown word "--bogus"' "$work/err" || fail "enb_demo --bogus: $(cat "$work/err")"
grep -qF "usage: enb_demo" "$work/err" || fail "enb_demo --bogus: no usage: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "enb_demo --bogus printed: $(cat "$work/out")"
echo "demo.sh options pass on"
