#!/bin/sh
# The flows check fails, naming the hop, on copies of docs/flows.md with a planted fault: a hop
# renamed to a function that is not there, a hop that names a function its file only calls, a
# function that is defined but not on the road (the single-datagram receive, which the batch
# road never calls), and a crossing left unmarked.
# Usage: PlantedFlows.sh <source tree>
set -eu
src=$1
check="$src/scripts/check-flows.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$check" --root "$src" "$src/docs/flows.md" >"$work/out" || { echo "the doc should pass:"; cat "$work/out"; exit 1; }

plant() {  # <doc> <expected line>
  if python3 "$check" --root "$src" "$1" >"$work/out"; then
    echo "planted fault was not found: $2"; exit 1
  fi
  grep -qF "$2" "$work/out" || { echo "report does not name: $2"; cat "$work/out"; exit 1; }
}
sed '0,/CellConfigController::setUpCell`/s//CellConfigController::setUpTheCell`/' "$src/docs/flows.md" >"$work/renamed.md"
plant "$work/renamed.md" "sim/controllers/CellConfigController.cpp does not define CellConfigController::setUpTheCell"
printf '%s\n' '- `application/stacks/cavium/cavium/stacklink/ShmMgr.cpp:shmMgrSendToCore2`' >"$work/call.md"
plant "$work/call.md" "application/stacks/cavium/cavium/stacklink/ShmMgr.cpp does not define shmMgrSendToCore2"
sed 's/`upcore\/gtpu\/Gtpu.cpp:gtp_receiveDownlinkBatch`/`upcore\/gtpu\/Gtpu.cpp:gtp_receiveDownlinkData`/' \
  "$src/docs/flows.md" >"$work/offroad.md"
plant "$work/offroad.md" "gtp_receiveDownlinkData is not named by an earlier hop of its leg"
sed 's/↳`sim\/l2phy\/Firmware.cpp:Firmware::pollOnce`/`sim\/l2phy\/Firmware.cpp:Firmware::pollOnce`/' \
  "$src/docs/flows.md" >"$work/unmarked.md"
plant "$work/unmarked.md" "Firmware::pollOnce is not named by an earlier hop of its leg"
echo "planted faults found"
