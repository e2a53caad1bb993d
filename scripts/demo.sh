#!/usr/bin/env bash
# The demo: builds (unless --no-build), then runs enb_demo, which starts redis-server and
# nats-server on free loopback ports in a private temporary folder, loads the default cell,
# starts the simulated peers, cellcore and the radio board's service, prints the timeline
# (ending with a UE handed over to a second eNB of its own programs) and stops everything;
# with --stay it first leaves the cell running for the tools, each one's command line printed,
# until Ctrl-C.
#
#   scripts/demo.sh [--no-build] [--short] [--stop-at-missing] [--silent-firmware] [--stay] [build-dir]
#
# --no-build and the build folder (default: build) are this script's; --short,
# --stop-at-missing, --silent-firmware and --stay go on to enb_demo. JOBS: parallel build jobs.
set -euo pipefail

usage() {
  echo "usage: scripts/demo.sh [--no-build] [--short] [--stop-at-missing] [--silent-firmware] [--stay] [build-dir]"
  echo "  --no-build         run what is built, build nothing"
  echo "  --short            the same story with shorter pauses"
  echo "  --stop-at-missing  end the story at its first missing step"
  echo "  --silent-firmware  l2phy_sim takes and posts nothing"
  echo "  --stay             then leave the cell running for dsquery, dpshell, a NETCONF client and"
  echo "                     clocktrim, each one's command line printed, until Ctrl-C"
  echo "  build-dir          the build folder (default: build)"
}

demo_options=()
build=1
dir=""
for arg in "$@"; do
  case "$arg" in
    --short | --stop-at-missing | --silent-firmware | --stay) demo_options+=("$arg") ;;
    --no-build) build=0 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "scripts/demo.sh: unknown option \"$arg\"" >&2; usage >&2; exit 2 ;;
    *)
      if [ -n "$dir" ]; then
        echo "scripts/demo.sh: a second build folder \"$arg\" (the first is \"$dir\")" >&2
        usage >&2
        exit 2
      fi
      dir="$arg" ;;
  esac
done
# A relative build folder is one of the checkout's.
dir="${dir:-build}"
cd "$(dirname "$0")/.."
if [ "$build" = 1 ]; then
  bash scripts/install-deps.sh
  cmake -S . -B "$dir" -G Ninja >/dev/null
  cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target enb_demo cellcore cellcore_board l2phy_sim_main envctl gnss_sim mgmtagent upcore radioctl_sim rfclient \
    dsquery dpshell cliserver clocktrim oct_linux_csr_stub
fi
program="$dir/tests/demo/enb_demo"
if [ ! -x "$program" ]; then
  echo "scripts/demo.sh: no demo program \"$program\" (build it, or leave out --no-build)" >&2
  exit 1
fi
exec "$program" ${demo_options[@]+"${demo_options[@]}"}
