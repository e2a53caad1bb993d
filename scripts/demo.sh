#!/usr/bin/env bash
# The demo: builds (unless --no-build), then runs enb_demo, which starts redis-server and
# nats-server on free loopback ports in a private temporary folder, loads the default cell,
# starts the simulated peers, cellcore and the radio board's service, prints the timeline
# (ending with a UE handed over to a second eNB of its own programs) and stops everything.
#
#   scripts/demo.sh [--short] [--no-build] [build-dir]     (JOBS: parallel build jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
short=""
build=1
dir=build
for arg in "$@"; do
  case "$arg" in
    --short) short="--short" ;;
    --no-build) build=0 ;;
    *) dir="$arg" ;;
  esac
done
if [ "$build" = 1 ]; then
  bash scripts/install-deps.sh
  cmake -S . -B "$dir" -G Ninja >/dev/null
  cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target enb_demo cellcore cellcore_board l2phy_sim_main envctl gnss_sim mgmtagent upcore radioctl_sim rfclient
fi
exec "$dir/tests/demo/enb_demo" $short
