#!/bin/sh
# CI lists the test cases a ctest run skipped (ctest counts them as passed): from a run's log,
# scripts/ci-skipped.py names the test, the case and the reason it gave, and says "none" when
# nothing was skipped.
# Usage: CiSkipped.sh <source tree>
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Testing/Temporary"
cat >"$work/Testing/Temporary/LastTest.log" <<'LOG'
12/40 Test: crypto_pdcp_tshark_test
[ RUN      ] PdcpTshark.Eea2
[       OK ] PdcpTshark.Eea2 (676 ms)
[ RUN      ] PdcpTshark.Eea1
/a b/PdcpTsharkTest.cpp:195: Skipped
this tshark was built without SNOW 3G
[  SKIPPED ] PdcpTshark.Eea1 (844 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] PdcpTshark.Eea1
13/40 Test: sim_ue_test
[ RUN      ] Asn1Tool.Decodes
[       OK ] Asn1Tool.Decodes (3 ms)
LOG
python3 "$src/scripts/ci-skipped.py" "$work" >"$work/out"
printf '%s\n' 'skipped cases: 1' \
  '  crypto_pdcp_tshark_test: PdcpTshark.Eea1 (this tshark was built without SNOW 3G)' | cmp -s - "$work/out" ||
  { echo "unexpected list:"; cat "$work/out"; exit 1; }
printf '1/1 Test: a_test\n[ RUN      ] A.B\n[       OK ] A.B (1 ms)\n' >"$work/Testing/Temporary/LastTest.log"
python3 "$src/scripts/ci-skipped.py" "$work" | grep -qx 'skipped cases: none' || { echo "a run without skips"; exit 1; }
echo "skipped cases listed"
