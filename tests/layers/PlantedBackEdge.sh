#!/bin/sh
# The layering check passes on the tree and fails on the same tree with one planted back-edge
# of each kind (framework including application, platform including framework).
# Usage: PlantedBackEdge.sh <source tree>
set -eu
src=$1
check="$src/scripts/check-layers.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for top in platform framework application sim tests; do
  [ -d "$src/$top" ] && cp -r "$src/$top" "$work/$top"
done
python3 "$check" "$work" >/dev/null || { echo "the copied tree should pass"; exit 1; }

plant() {  # <file> <include>
  printf '#include "%s"\n' "$2" >>"$work/$1"
  if python3 "$check" "$work" >"$work/out"; then
    echo "planted $1 -> $2 was not found"; exit 1
  fi
  grep -q "^$1:[0-9]*: includes $2\$" "$work/out" || { echo "report does not name $1:"; cat "$work/out"; exit 1; }
  cp "$src/$1" "$work/$1"
}
plant framework/common/GblBase.h application/lifecyclemgmt/LifecycleMgmt.h
plant platform/zlog/zlog.cpp framework/common/RootPath.h
plant application/proxy/ProxyRPC.h sim/l2phy/Firmware.h
plant framework/common/LoggingUtils.cpp tests/support/TestSupport.h
echo "planted back-edges found"
