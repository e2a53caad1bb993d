#!/usr/bin/env bash
# `make ARGS` for a Debian 12 machine that may have nothing installed yet, `make` included:
# installs what the tree needs (scripts/install-deps.sh: only the packages that are missing,
# as root or through sudo), then runs make in this checkout with the arguments given.
#
#   bash scripts/make.sh demo     # the system with its simulated peers
#   bash scripts/make.sh test     # every test
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
exec make "$@"
