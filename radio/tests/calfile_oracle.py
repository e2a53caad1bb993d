#!/usr/bin/env python3
"""Independent encoder and decoder of the radio board's binary calibration file.

  calfile_oracle.py encode <file> [v1|v2]   writes a sample calibration below (the version 3 one by default)
  calfile_oracle.py describe [v1|v2]        prints the sample's summary
  calfile_oracle.py decode <file>   prints the summary of a file (exit 1 on a bad CRC)

Format: level-1 items (tag, 2-byte length), level-2 items (tag, 2-byte length), level-3
items (tag, 1-byte length), big-endian two's-complement numbers, and a CRC-32 trailer
(polynomial 0x04C11DB7, MSB first, no reflection, initial value 1, no final XOR).
"""
import struct
import sys

SAMPLE = {
    "model": "KOVRAL-104_RF_SB41_ADI", "hardware": "V02", "pwm": (7, -9), "dac": 34123, "version": 3,
    "chips": 1, "ants": 2, "vswr_pair": 2,
    "bands": [
        {"band": 41, "maxpower": 23,
         "tx": [[(26, 250000, 231, 99, 410, 20), (27, 260000, 212, 121, 395, 20)], [(-3, 255000, -5, 7, 380, 10)]],
         "rx": [[(25, 255000, -150, 1, -2, 3, -4, 5, -6, 7, -8, 20)], []],
         "snf": [[], [(24, 256000, 40, 0, 0, 0, 0, 0, 0, 0, 0, 20)]],
         "vswr": [[(255000, (10, 20), (300, 400))], []]},
        {"band": 3, "maxpower": 21,
         "tx": [[(25, 184000, 200, 90, 400, 10)], []],
         "rx": [[], [(25, 174000, 10, 0, 0, 0, 0, 0, 0, 0, 0, 10)]],
         "snf": [[], []], "vswr": [[], []]},
    ],
}

# A version 1 file: no band list (a list entry is band x 100 + its power), no VSWR, no sniffer.
SAMPLE_V1 = {
    "model": "KOVRAL-101_RF_SB3_ADI", "hardware": "V01", "pwm": (7, -9), "dac": 36000, "version": 1,
    "chips": 1, "ants": 2, "vswr_pair": 0,
    "bands": [
        {"band": 3, "maxpower": 320,
         "tx": [[(25, 184000, 200, 90, 400, 10)], [(24, 184500, 195, 97, 420, 10)]],
         "rx": [[(25, 174000, 60, 4, -8, 12, -16, 3, -6, 9, -12, 10)], []],
         "snf": [[], []], "vswr": [[], []]},
    ],
}

# A version 2 file: the version 3 sample without its sniffer points.
SAMPLE_V2 = dict(SAMPLE, version=2, bands=[dict(b, snf=[[], []]) for b in SAMPLE["bands"]])


def crc32(data, crc=1):
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def num(value, width):
    return (value & ((1 << (8 * width)) - 1)).to_bytes(width, "big") if width else b""


def item2(tag, content):
    return bytes([tag]) + struct.pack(">H", len(content)) + content


def item3(tag, value, width):
    return bytes([tag, width]) + num(value, width)


def encode(s):
    ants = range(s["ants"])
    h = item2(5, s["model"].encode() + b"\0") + item2(12, s["hardware"].encode() + b"\0")
    h += item2(6, num(s["pwm"][0], 4)) + item2(7, num(s["pwm"][1], 4)) + item2(17, num(s["dac"], 4))
    h += item2(8, num(s["version"], 1)) + item2(9, num(len(s["bands"]), 1))
    for b in s["bands"]:
        h += item2(10, num(b["maxpower"], 2))
    h += item2(13, num(s["chips"], 1)) + item2(14, num(s["ants"], 1))
    for kind, tag in (("tx", 15), ("rx", 16)):
        for b in s["bands"]:
            for a in ants:
                h += item2(tag, num(len(b[kind][a]), 1))
    if s["version"] >= 2:  # the band list and the VSWR counts
        for b in s["bands"]:
            h += item2(20, num(b["band"], 2))
        h += item2(21, num(s["vswr_pair"], 1))
        for b in s["bands"]:
            for a in ants:
                h += item2(22, num(len(b["vswr"][a]), 1))
    if s["version"] >= 3:  # the sniffer counts
        for b in s["bands"]:
            for a in ants:
                h += item2(25, num(len(b["snf"][a]), 1))
    out = item2(3, h)

    def points(kind, widths, tags):
        blocks = b""
        for a in ants:
            block = b""
            for b in s["bands"]:
                if not b[kind][a]:
                    continue
                block += item3(1, b["band"], 1)
                for p in b[kind][a]:
                    block += b"".join(item3(t, v, w) for t, v, w in zip(tags, p, widths))
            blocks += item2(tags_antenna[kind][a], block)
        return blocks

    tags_antenna = {"tx": (1, 2), "rx": (3, 4), "snf": (23, 24)}
    out += item2(1, points("tx", (2, 4, 2, 2, 2, 1), (2, 3, 4, 5, 6, 16)))
    rx_tags = (2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)
    rx_widths = (2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1)
    out += item2(2, points("rx", rx_widths, rx_tags))
    vswr = b""
    for a in ants:
        block = b""
        for freq, powers, adcs in s["bands"][0]["vswr"][a]:
            block += item3(17, freq, 4) + b"".join(item3(18, v, 4) for v in powers) + b"".join(item3(19, v, 4) for v in adcs)
        vswr += item2((18, 19)[a], block)
    if s["version"] >= 2:
        out += item2(4, vswr)
    if s["version"] >= 3:
        out += item2(5, points("snf", rx_widths, rx_tags))
    return out + struct.pack(">I", crc32(out))


def summary(s):
    lines = ["model=%s" % s["model"], "hardware=%s" % s["hardware"], "dac=%d" % s["dac"], "version=%d" % s["version"]]
    for i, b in enumerate(s["bands"]):
        lines.append("band %d key=%d" % (i, b["band"]))
        for kind in ("tx", "rx", "snf"):
            for a in range(s["ants"]):
                for k, p in enumerate(b[kind][a]):
                    lines.append("%s %d %d %d %s" % (kind, i, a, k, " ".join(str(v) for v in p)))
    for a in range(s["ants"]):
        for k, (freq, powers, adcs) in enumerate(s["bands"][0]["vswr"][a]):
            lines.append("vswr %d %d %d %s / %s" % (a, k, freq, " ".join(map(str, powers)), " ".join(map(str, adcs))))
    return "\n".join(lines) + "\n"


def signed(raw):
    if not raw:
        return 0
    v = int.from_bytes(raw, "big")
    return v - (1 << (8 * len(raw))) if raw[0] & 0x80 else v


def walk(data, lbytes):
    at = 0
    while at < len(data):
        tag = data[at]
        n = data[at + 1] if lbytes == 1 else struct.unpack(">H", data[at + 1:at + 3])[0]
        at += 1 + lbytes
        yield tag, data[at:at + n]
        at += n


def decode(data):
    body, crc = data[:-4], struct.unpack(">I", data[-4:])[0]
    if crc32(body) != crc:
        raise ValueError("CRC")
    s = {"bands": [], "ants": 2, "vswr_pair": 0, "version": 0}
    counts = {}
    fields = {"tx": (2, 3, 4, 5, 6, 16), "rx": (2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)}
    fields["snf"] = fields["rx"]
    for tag, content in walk(body, 2):
        if tag == 3:
            powers, bands = [], []
            for t, v in walk(content, 2):
                if t in (5, 12):
                    s["model" if t == 5 else "hardware"] = v.split(b"\0")[0].decode()
                elif t == 17:
                    s["dac"] = signed(v)
                elif t == 8:
                    s["version"] = signed(v)
                elif t == 14:
                    s["ants"] = signed(v)
                elif t == 10:
                    powers.append(signed(v))
                elif t == 20:
                    bands.append(signed(v))
            keys = bands if s["version"] >= 2 else [p // 100 for p in powers]
            s["bands"] = [{"band": k, "tx": [[] for _ in range(s["ants"])], "rx": [[] for _ in range(s["ants"])],
                           "snf": [[] for _ in range(s["ants"])], "vswr": [[] for _ in range(s["ants"])]} for k in keys]
        elif tag in (1, 2, 5) or tag == 4:
            kind = {1: "tx", 2: "rx", 5: "snf", 4: "vswr"}[tag]
            for t, block in walk(content, 2):
                a = 0 if t in (1, 3, 18, 23) else 1
                band = None
                for ft, raw in walk(block, 1):
                    v = signed(raw)
                    if kind == "vswr":
                        if ft == 17:
                            s["bands"][0]["vswr"][a].append((v, [], []))
                        else:
                            s["bands"][0]["vswr"][a][-1][1 if ft == 18 else 2].append(v)
                    elif ft == 1:
                        band = [b for b in s["bands"] if b["band"] == v][-1]
                    elif ft in fields[kind]:
                        if ft == 2:
                            band[kind][a].append([None] * len(fields[kind]))
                        band[kind][a][-1][fields[kind].index(ft)] = v
    for b in s["bands"]:
        for a in range(s["ants"]):
            b["vswr"][a] = [(f, tuple(p), tuple(d)) for f, p, d in b["vswr"][a]]
    return s


if __name__ == "__main__":
    sample = {"v1": SAMPLE_V1, "v2": SAMPLE_V2}.get(sys.argv[-1], SAMPLE)
    if sys.argv[1] == "encode":
        open(sys.argv[2], "wb").write(encode(sample))
    elif sys.argv[1] == "describe":
        sys.stdout.write(summary(sample))
    else:
        try:
            sys.stdout.write(summary(decode(open(sys.argv[2], "rb").read())))
        except ValueError:
            sys.exit(1)
