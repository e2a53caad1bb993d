#!/usr/bin/env bash
# Installs the Debian packages this project builds, runs and tests with.
# Idempotent: asks apt only for what is missing, so a second run does nothing.
set -euo pipefail

packages=(
  # build (make too, which a minimal Debian lacks: build-essential brings it, named here for it)
  make build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libprotobuf-dev protobuf-compiler libnats-dev libhiredis-dev libssl-dev
  libnetconf2-dev libyang2-dev libyang2-tools libssh-dev libyuma-base
  # services the tests and the demo start on loopback
  redis-server nats-server
  # test oracles and test tooling; ssh-keygen makes the NETCONF keys of the demo and the tests
  tshark python3-ncclient curl iproute2 procps util-linux valgrind openssh-client openssl clang
  # scripts/check-bare-root.sh makes its minimal Debian root with it
  debootstrap
)
# scripts/deps-programs.txt names the package of every program the tree runs; the test
# deps_check (scripts/check-deps.py) fails when one is not brought by this list.

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: needs root or sudo to install ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether non-root users may capture; answer it up front.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The packaged services must not run system-wide instances: tests start their own.
for svc in redis-server nats-server; do
  $SUDO systemctl disable --now "$svc" >/dev/null 2>&1 || true
  $SUDO service "$svc" stop >/dev/null 2>&1 || true
done
