#!/bin/sh
# Radio demo: radioctl on simulated hardware (band 40 TDD board) in a temporary root;
# command 1 from the band 40 TDD file, then a few commands with their replies (one refused on
# purpose, said so), and the warnings radioctl wrote, before the root is removed.
#   radio/sim/demo.sh [build folder]
# radioctl_sim maps a shared-memory arena of its own (RADIO_DEMO_ARENA names it, default
# "/enb-radio-demo-<pid>"; 64 MiB), removed at the end with the temporary root, so neither the
# default arena of a running system nor an 8 GiB object in /dev/shm is left behind.
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
root=$(mktemp -d)
arena=${RADIO_DEMO_ARENA:-/enb-radio-demo-$$}
sim=""
trap 'if [ -n "$sim" ]; then kill $sim 2>/dev/null; wait $sim 2>/dev/null || true; fi; rm -rf "$root"; rm -f "/dev/shm$arena"' EXIT
mkdir -p "$root/tmp" "$root/tmpfs" "$root/var/log" "$root/etc" "$root/usr/bin" "$root/bin"
printf '#!/bin/sh\necho "$@" >> "%s/memory-writes"\n' "$root" > "$root/usr/bin/oct-linux-memory"
printf '#!/bin/sh\nexit 0\n' > "$root/bin/mknod"
chmod +x "$root/usr/bin/oct-linux-memory" "$root/bin/mknod"
echo "a b c d 7 tddspecialsubframe" > "$root/etc/startup.cfg"
cp "$top/radio/sim/boards/band40-tdd.cfg" "$root/tmpfs/TVX_RF_CONFIG.txt"
cat > "$root/setup" <<SETUP
board=$top/radio/sim/boards/band40.txt
output=$root/radioctl.out
trace=$root/trace
dac=$root/dac
syslog=$root/syslog
SETUP
OCTEON_ARENA=$arena OCTEON_ARENA_SIZE=$((64 << 20)) ENB_ROOT=$root "$build/radio/sim/radioctl_sim" "$root/setup" &
sim=$!
i=0
while [ ! -S "$root/tmp/RF_msg_center" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
ask() {
  echo "> rfclient $*"
  ENB_ROOT=$root "$build/sim/rfclient/rfclient" "$@"
}
ask 1 0 /tmpfs/TVX_RF_CONFIG.txt
ask 2 39200
# -8 dBm per resource element is 22.8 dBm over the 1200 resource elements of 20 MHz
# (+30.8 dB), within the board's transmission power capability (24 dBm, command 11 below);
# radioctl warns of a power above it on its standard output, shown at the end.
echo "(reference-signal power -8 dBm per resource element: 22.8 dBm over the 1200 resource elements of 20 MHz, within the board's 24 dBm)"
ask 4 -8
ask 5 30
echo "(asked on purpose: 60 dB is above the Rx gain range radioctl takes, 0 to 50 dB; it is refused and the gain stays 30 dB)"
ask 5 60
ask 10
ask 11
ask 12
echo "chip register writes: $(grep -c '^W' "$root/trace"), switching-event words written: $(wc -l < "$root/memory-writes")"
warnings=$(grep -F '[WARNING]' "$root/radioctl.out" || true)
echo "radioctl's warnings (its standard output): ${warnings:-none}"
