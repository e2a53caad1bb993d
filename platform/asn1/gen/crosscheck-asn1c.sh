#!/bin/bash
# Compares our unaligned-PER encodings of random RRC values with asn1c's, an independent
# PER implementation (Debian package asn1c): asn1c decodes each of our encodings and encodes
# it again, and the two encodings are compared. A developer's check, not part of the build
# or of the tests (asn1c generates and compiles some 2000 C files).
#
#   platform/asn1/gen/crosscheck-asn1c.sh <asn1 folder> <built asn1tool> [count per PDU] [seed]
#
# Known differences, all on asn1c's side: asn1c 0.9.28 fails to decode many values with
# extension additions ([[ ]] groups), which tshark decodes; it leaves out DEFAULT
# components equal to their default (basic PER lets the encoder send them); and it writes
# extension bitmaps only up to the last present addition.
set -euo pipefail
asn1dir=$(cd "${1:?asn1 folder}" && pwd)
tool=$(cd "$(dirname "${2:?asn1tool}")" && pwd)/$(basename "$2")
count=${3:-200}
seed=${4:-1}
command -v asn1c >/dev/null || { echo "asn1c is not installed (apt-get install asn1c)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
asn1c -fcompound-names -gen-PER "$asn1dir/EUTRA-RRC-Definitions.asn" "$asn1dir/EUTRA-InterNodeDefinitions.asn" \
  > gen.log 2>&1
rm -f converter-sample.c

pdus="BCCH-BCH-Message BCCH-DL-SCH-Message PCCH-Message DL-CCCH-Message UL-CCCH-Message DL-DCCH-Message
UL-DCCH-Message UECapabilityInformation UE-EUTRA-Capability UERadioAccessCapabilityInformation
HandoverPreparationInformation HandoverCommand"
{
  echo '#include <stdio.h>'
  echo '#include <stdlib.h>'
  echo '#include <string.h>'
  for p in $pdus; do echo "#include \"$p.h\""; done
  echo 'static asn_TYPE_descriptor_t* find(const char* n) {'
  for p in $pdus; do echo "  if (!strcmp(n, \"$p\")) return &asn_DEF_${p//-/_};"; done
  cat <<'C'
  return 0;
}
int main(void) {
  static char name[128], hex[400000];
  static unsigned char buf[200000];
  while (scanf("%127s %399999s", name, hex) == 2) {
    asn_TYPE_descriptor_t* d = find(name);
    size_t n = strlen(hex) / 2;
    for (size_t i = 0; i < n; ++i) { unsigned v; sscanf(hex + 2 * i, "%2x", &v); buf[i] = (unsigned char)v; }
    void* s = 0;
    asn_dec_rval_t r = uper_decode_complete(0, d, &s, buf, n);
    if (r.code != RC_OK) { printf("DECODE-FAILED\n"); ASN_STRUCT_FREE(*d, s); continue; }
    void* out = 0;
    ssize_t len = uper_encode_to_new_buffer(d, 0, s, &out);
    if (len < 0) { printf("ENCODE-FAILED\n"); ASN_STRUCT_FREE(*d, s); continue; }
    for (ssize_t i = 0; i < len; ++i) printf("%02x", ((unsigned char*)out)[i]);
    printf("\n");
    free(out);
    ASN_STRUCT_FREE(*d, s);
  }
  return 0;
}
C
} > harness.c
printf 'OBJS := $(patsubst %%.c,%%.o,$(wildcard *.c))\nharness: $(OBJS)\n\t$(CC) -o $@ $(OBJS) -lm\n%%.o: %%.c\n\t$(CC) -O1 -w -I. -c $< -o $@\n' > Makefile
make -j"$(nproc)" >make.log 2>&1

for p in $pdus; do "$tool" random "$p" "$count" "$seed" | sed "s/^/$p /"; done > ours.txt
./harness < ours.txt > theirs.txt
paste -d' ' ours.txt theirs.txt | awk '
  { names[$1] = 1; if ($2 == $3) same[$1]++; else if ($3 ~ /FAILED/) failed[$1]++; else { differ[$1]++; if (shown++ < 5) print "differs: " $1 " ours " $2 " asn1c " $3 } }
  END { for (n in names) printf "%-36s same %5d  differ %4d  asn1c failed %4d\n", n, same[n], differ[n], failed[n] }'
