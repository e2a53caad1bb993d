#!/bin/sh
# The dependency check fails when install-deps.sh no longer brings a package whose program
# the tree runs: openssh-client (ssh-keygen makes the demo's and the NETCONF tests' keys).
# Usage: PlantedDeps.sh <source tree>
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed 's/ openssh-client//' "$src/scripts/install-deps.sh" >"$work/install-deps.sh"
if python3 "$src/scripts/check-deps.py" "$src" "$work/install-deps.sh" >"$work/out"; then
  echo "install-deps.sh without openssh-client passed the check"; exit 1
fi
grep -q '^ssh-keygen: its package openssh-client is not installed' "$work/out" ||
  { echo "the report does not name ssh-keygen:"; cat "$work/out"; exit 1; }
echo "a missing package is found"
