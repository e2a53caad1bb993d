#!/usr/bin/env bash
# Follows the README as a new user on a minimal Debian 12 does: makes a minbase root with
# debootstrap and, for each of the README's two set-up commands, a fresh copy of it with this
# checkout at a path with a blank; enters it with chroot as root (no /etc/hosts, no make, no
# git, no sudo) and runs the command there as the very first thing, with no step before it.
# Prints what each cost: time, packages installed, the root's and the build folder's size, and
# the test cases that skipped themselves. Ends 0 only when every command ended 0.
#
#   scripts/check-bare-root.sh [--demo-only] [--keep] [--cache FILE] [--mirror URL] [FOLDER]
#
# --demo-only   run the first command only (not the tests)
# --keep        leave FOLDER (the last command's root and the copy) in place at the end
# --cache FILE  a tarball of the fresh minbase root: made on the first run, unpacked after
# --mirror URL  the Debian mirror debootstrap reads (default: debootstrap's)
# FOLDER        where the root is made (default: a new folder under /var/tmp; it needs
#               about 8 GB); removed at the end unless --keep
# JOBS          the parallel jobs of the build inside (passed on to make)
#
# Needs root and debootstrap (scripts/install-deps.sh installs it). Not run by `make test`: it takes
# half an hour or more and downloads some 200 packages twice.
set -euo pipefail

# The README's commands, as it shows them (scripts/check-readme-commands.py checks that the
# README shows each of them).
COMMANDS=(
  "bash scripts/make.sh demo"
  "bash scripts/make.sh test"
)
CHECKOUT="/home/new user/enb checkout"

usage() {
  echo "usage: scripts/check-bare-root.sh [--demo-only] [--keep] [--cache FILE] [--mirror URL] [FOLDER]"
}

demo_only=0
keep=0
cache=""
mirror=""
folder=""
while (($#)); do
  case "$1" in
    --demo-only) demo_only=1 ;;
    --keep) keep=1 ;;
    --cache) cache=${2:?--cache needs a file}; shift ;;
    --mirror) mirror=${2:?--mirror needs a URL}; shift ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "check-bare-root: unknown option \"$1\"" >&2; usage >&2; exit 2 ;;
    *) folder=$1 ;;
  esac
  shift
done
if ((demo_only)); then COMMANDS=("${COMMANDS[@]:0:1}"); fi

if [[ $(id -u) -ne 0 ]]; then
  echo "check-bare-root: needs root (debootstrap, mount and chroot)" >&2
  exit 2
fi
if ! command -v debootstrap >/dev/null; then
  echo "check-bare-root: no debootstrap (bash scripts/install-deps.sh installs it)" >&2
  exit 2
fi

source_tree=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "$folder" ]; then folder=$(mktemp -d /var/tmp/bare-root-XXXXXX); fi
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
root="$folder/root"

# Processes still running inside the root, then its mounts (deepest first: ours, and those made
# inside it, as ip netns mounts /run/netns), then (unless "keep" is given) the root itself; rm
# runs only once no mount is left, so nothing mounted there is ever emptied.
release_root() {
  local pid mounts
  [ -d "$root" ] || return 0
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then kill -9 "$pid" 2>/dev/null || true; fi
  done
  mounts=$(awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/mounts | sort -r)
  for m in $mounts; do umount -l "$m" || true; done
  if grep -q " $root[/ ]" /proc/mounts; then
    echo "check-bare-root: $root still has mounts; left in place" >&2
    return 1
  fi
  if [ "${1:-}" != keep ]; then rm -rf --one-file-system "$root"; fi
}

# At the end: the last root unmounted and kept with --keep, else the root and the folder removed.
cleanup() {
  if ((keep)); then
    release_root keep && echo "check-bare-root: the last root is kept in $root"
    return
  fi
  release_root && rm -rf --one-file-system "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

started=$(date +%s)
# The fresh minbase root, made once: from --cache when it is there, else by debootstrap (and
# then kept as a tarball, in --cache or in FOLDER, for the next command's root).
if [ -z "$cache" ]; then cache="$folder/minbase.tar.gz"; fi
if [ ! -s "$cache" ]; then
  echo "check-bare-root: debootstrap --variant=minbase bookworm ${mirror}"
  mkdir -p "$root"
  debootstrap --variant=minbase bookworm "$root" ${mirror:+"$mirror"} >"$folder/debootstrap.log" 2>&1 || {
    tail -20 "$folder/debootstrap.log" >&2
    exit 1
  }
  tar -C "$root" -czf "$cache" .
  rm -rf --one-file-system "$root"
fi

# fresh_root: the minbase root unpacked anew, with the checkout as it is now (without its git
# data and build folders) at a path with a blank, mounted as a booted system's is.
fresh_root() {
  release_root
  mkdir -p "$root"
  tar -C "$root" -xzf "$cache"
  # What a bare root has: the host's resolver settings to reach the mirror, no /etc/hosts.
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  rm -f "$root/etc/hosts"
  mkdir -p "$root$CHECKOUT"
  (cd "$source_tree" && tar --exclude='./build*' --exclude='./.git' -cf - .) | tar -C "$root$CHECKOUT" -xf -
  # The root a mount point of its own, as a booted system's or a container's is (the tests that
  # make a mount namespace of their own need / to be one).
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount -t tmpfs tmpfs "$root/dev/shm"
}

installed_packages() { chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c ' installed$'; }

status=0
report=()
for command in "${COMMANDS[@]}"; do
  fresh_root
  packages_before=$(installed_packages)
  root_before=$(du -sxm "$root" | cut -f1)
  echo "check-bare-root: # $command    (first, in a fresh root)"
  t0=$(date +%s)
  # In the background and waited for, so that Ctrl-C ends the run at once (the trap runs).
  set +e
  (
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      ${JOBS:+JOBS="$JOBS"} /bin/bash -c 'cd "$1" && eval "$2"' bash "$CHECKOUT" "$command" 2>&1 |
      tee -a "$folder/commands.log" | tail -n 40
    exit "${PIPESTATUS[0]}"
  ) &
  wait $!
  rc=$?
  set -e
  seconds=$(($(date +%s) - t0))
  packages_after=$(installed_packages)
  build_size=0
  if [ -d "$root$CHECKOUT/build" ]; then build_size=$(du -sxm "$root$CHECKOUT/build" | cut -f1); fi
  root_after=$(du -sxm "$root" | cut -f1)
  report+=("$(printf '%-28s %5ss  exit %s; %s packages installed (%s before); root %s MB -> %s MB, build folder %s MB' \
    "$command" "$seconds" "$rc" "$((packages_after - packages_before))" "$packages_before" \
    "$root_before" "$root_after" "$build_size")")
  # The test cases that skipped themselves there (ctest counts them as passed), each with its reason.
  if [ "$rc" = 0 ] && [ -f "$root$CHECKOUT/build/Testing/Temporary/LastTest.log" ]; then
    while IFS= read -r line; do report+=("    $line"); done < <(
      chroot "$root" /bin/bash -c 'cd "$1" && python3 scripts/ci-skipped.py build' bash "$CHECKOUT" 2>&1 || true)
  fi
  if [ "$rc" != 0 ]; then status=1; break; fi
done

echo
echo "check-bare-root: each command first in a fresh minimal Debian 12 root, checkout at \"$CHECKOUT\","
echo "  JOBS=${JOBS:-$(nproc)} of $(nproc) processors:"
printf '  %s\n' "${report[@]}"
echo "  total: $(($(date +%s) - started)) s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
if ((status)); then echo "check-bare-root: FAILED (output in $folder/commands.log when kept)"; fi
exit "$status"
