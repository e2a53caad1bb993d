#!/usr/bin/env bash
# Follows the README as a new user on a minimal Debian 12 does: makes a minbase root with
# debootstrap, copies this checkout into it at a path with a blank, enters it with chroot as
# root (no /etc/hosts, no make, no git, no sudo) and runs the README's first commands there,
# each timed. Prints what they cost: packages installed, the root's and the build folder's
# size, the time of each command. Ends 0 only when every command ended 0.
#
#   scripts/check-bare-root.sh [--demo-only] [--keep] [--cache FILE] [--mirror URL] [FOLDER]
#
# --demo-only   run the first two commands only (not make test)
# --keep        leave FOLDER (the root and the copy) in place at the end
# --cache FILE  a tarball of the fresh minbase root: made on the first run, unpacked after
# --mirror URL  the Debian mirror debootstrap reads (default: debootstrap's)
# FOLDER        where the root is made (default: a new folder under /var/tmp; it needs
#               about 6 GB); removed at the end unless --keep
# JOBS          the parallel jobs of the build inside (passed on to make)
#
# Needs root and debootstrap (scripts/install-deps.sh installs it). Not run by `make test`: it takes
# a quarter of an hour or more and downloads some 200 packages.
set -euo pipefail

# The README's commands, as it shows them (scripts/check-readme-commands.py checks that the
# README shows each of them).
COMMANDS=(
  "bash scripts/install-deps.sh"
  "make demo"
  "make test"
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
if ((demo_only)); then COMMANDS=("${COMMANDS[@]:0:2}"); fi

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

# Processes still running inside the root, then the mounts, then (unless --keep) the folder;
# rm stays on the root's own file system, so a mount left behind is never emptied.
cleanup() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then kill -9 "$pid" 2>/dev/null || true; fi
  done
  # Every mount under the root, deepest first: ours, and those made inside it (ip netns
  # mounts /run/netns).
  local mounts
  mounts=$(awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/mounts | sort -r)
  for m in $mounts; do umount -l "$m" || true; done
  if ((keep == 0)); then
    if grep -q " $root[/ ]" /proc/mounts; then
      echo "check-bare-root: $root still has mounts; left in place" >&2
    else
      rm -rf --one-file-system "$folder"
    fi
  else
    echo "check-bare-root: the root is kept in $root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

started=$(date +%s)
if [ -n "$cache" ] && [ -s "$cache" ]; then
  echo "check-bare-root: unpacking the minbase root from $cache"
  mkdir -p "$root"
  tar -C "$root" -xzf "$cache"
else
  echo "check-bare-root: debootstrap --variant=minbase bookworm $root ${mirror}"
  debootstrap --variant=minbase bookworm "$root" ${mirror:+"$mirror"} >"$folder/debootstrap.log" 2>&1 || {
    tail -20 "$folder/debootstrap.log" >&2
    exit 1
  }
  if [ -n "$cache" ]; then tar -C "$root" -czf "$cache" .; fi
fi
# What a bare root has: the host's resolver settings to reach the mirror, no /etc/hosts.
cp /etc/resolv.conf "$root/etc/resolv.conf"
rm -f "$root/etc/hosts"

packages_before=$(chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c ' installed$')
root_before=$(du -sxm "$root" | cut -f1)

# The checkout as it is now (without its git data and build folders), at a path with a blank.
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

status=0
timeline=()
for command in "${COMMANDS[@]}"; do
  echo "check-bare-root: # $command"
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
  timeline+=("$(printf '%-32s %4ss  exit %s' "$command" "$(($(date +%s) - t0))" "$rc")")
  if [ "$rc" != 0 ]; then status=1; break; fi
done

# The test cases that skipped themselves there (ctest counts them as passed), each with its reason.
skipped=""
if ((status == 0 && demo_only == 0)); then
  skipped=$(chroot "$root" /bin/bash -c 'cd "$1" && python3 scripts/ci-skipped.py build' bash "$CHECKOUT" 2>&1 || true)
fi
packages_after=$(chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c ' installed$')
build_size=0
if [ -d "$root$CHECKOUT/build" ]; then build_size=$(du -sxm "$root$CHECKOUT/build" | cut -f1); fi
root_after=$(du -sxm "$root" | cut -f1)

echo
echo "check-bare-root: on a minimal Debian 12 root, checkout at \"$CHECKOUT\", JOBS=${JOBS:-$(nproc)} of $(nproc) processors:"
printf '  %s\n' "${timeline[@]}"
echo "  packages: $packages_before before, $packages_after after ($((packages_after - packages_before)) installed)"
echo "  root: ${root_before} MB before, ${root_after} MB after (build folder ${build_size} MB)"
echo "  total: $(($(date +%s) - started)) s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$skipped" ]; then printf '%s\n' "$skipped" | sed 's/^/  /'; fi
if ((status)); then echo "check-bare-root: FAILED (output in $folder/commands.log when kept)"; fi
exit "$status"
