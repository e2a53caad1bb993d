#!/bin/sh
# radio/sim/demo.sh answers its commands and leaves no shared-memory object behind: not the
# arena an OCTEON_ARENA of the caller's environment names (a running system's, say), nor its
# own "/enb-radio-demo-<pid>".
# Usage: RadioDemo.sh <source tree> <build folder>
set -eu
src=$1
build=$2
mine="/radio-demo-check-$$"
rm -f "/dev/shm$mine"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
OCTEON_ARENA=$mine sh "$src/radio/sim/demo.sh" "$build" >"$work/out" 2>&1 &
demo=$!
status=0
wait $demo || status=$?
out=$(cat "$work/out")
fail() { echo "FAIL: $*"; echo "$out"; exit 1; }
[ "$status" -eq 0 ] || fail "the demo ended with $status"
echo "$out" | grep -qF "RF Init Success" || fail "no RF initialisation"
echo "$out" | grep -qF "Set DL_Earfcn=39200 Success" || fail "no EARFCN reply"
# Every refused request is explained on the line before it, radioctl's warnings are shown, and
# the demo's reference-signal power is within its board's capability (no warning).
echo "$out" | grep -B2 -F "Fail" | grep -q "^(asked on purpose" || fail "a refused request without its reason"
echo "$out" | grep -qF "radioctl's warnings (its standard output): none" || fail "radioctl warned, or its warnings were not shown"
echo "$out" | grep -qF "Set Reference Signal Power=-8 Success" || fail "no reference-signal power reply"
if [ -e "/dev/shm$mine" ]; then
  rm -f "/dev/shm$mine"
  fail "the demo left /dev/shm$mine (the caller's OCTEON_ARENA) behind"
fi
[ ! -e "/dev/shm/enb-radio-demo-$demo" ] || fail "the demo left /dev/shm/enb-radio-demo-$demo behind"
echo "radio demo ran and left no arena"
