#!/usr/bin/env python3
"""Generates mgmtagent's YANG modules and editor tables from models.txt.

Run by hand after changing models.txt (or an enumeration table), then commit the output:
    python3 application/remoteManagement/netconf/model/gen_models.py
With --check it writes nothing and exits 1 when a committed file differs from what it would
write (the build's consistency test runs it so).

Outputs, beside this script:
    yang/<module>@<revision>.yang   one per module of models.txt
    NcEditorTable.inc               NC_MODEL_BEGIN(model), NC_EDITOR(model, Class, row, "xpath", kind, "key",
                                    firstLeaf, leafCount, flags) per node, NC_MODEL_END(model)
    NcLeafTable.inc                 NC_LEAF("name", flags, "yang type text")
Flags: 1 config false (state), 2 secret.
"""
import fnmatch
import hashlib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))
ENUM_DIR = os.path.join(TOP, "framework", "datastore", "enums")
NS_HOST = "http://www.orvanta.com/ns/yang/"
STATE, SECRET = 1, 2
MAX_ELEMENTS = 10000          # NETCONF_MAX_ELEMENTS' default: the elements of one message
MAX_CONTENT_BYTES = 1048576   # NETCONF_MAX_CONTENT_BYTES' default: an edit's names and texts
MAX_MESSAGE_BYTES = 4194304   # NETCONF_MAX_MESSAGE_BYTES' default: the message read
EDIT_ENVELOPE = 5             # <rpc><edit-config><target><running/></target><config>
EDIT_ENVELOPE_BYTES = 512     # their text, namespaces and message-id
MAX_ESCAPED = 10              # the longest a character is written: "&#1114111;"
ADDRESS_CHARS = 45            # the address type's length


def fail(msg):
    sys.stderr.write("gen_models: " + msg + "\n")
    sys.exit(2)


def load_enums():
    """{(module, name): [literal, ...]} in value order, from the enumeration tables."""
    enums = {}
    for fname in sorted(os.listdir(ENUM_DIR)):
        if not fname.endswith(".def"):
            continue
        text = open(os.path.join(ENUM_DIR, fname)).read()
        for m in re.finditer(r"DS_ENUM_BEGIN\((\w+), (\w+)\)(.*?)DS_ENUM_END", text, re.S):
            lits = re.findall(r'DS_LITERAL\(\w+, (\d+), "([^"]*)"\)', m.group(3))
            values = [int(v) for v, _ in lits]
            if values != list(range(len(values))):
                fail("enumeration %s.%s is not in value order" % (m.group(1), m.group(2)))
            enums[(m.group(1), m.group(2))] = [lit for _, lit in lits]
    return enums


class Node:
    def __init__(self, kind, path, key=None, state=False, ltype=None, max_entries=0):
        self.kind, self.path, self.key, self.state, self.ltype = kind, path, key, state, ltype
        self.max_entries = max_entries  # lists and leaf-lists: the most entries stored
        self.leaves = []  # (name, type, flags)
        self.name = path.rsplit("/", 1)[1]


class Module:
    def __init__(self, name, revision, prefix, features):
        self.name, self.revision, self.prefix, self.features = name, revision, prefix, features
        self.nodes, self.rpcs = [], []


def loop_values(items, where):
    """srb1 drb-qci-{1..3} -> srb1 drb-qci-1 drb-qci-2 drb-qci-3."""
    values = []
    for item in items:
        m = re.fullmatch(r"(.*)\{(\d+)\.\.(\d+)\}(.*)", item)
        if m is None:
            values.append(item)
            continue
        low, high = int(m.group(2)), int(m.group(3))
        if low > high:
            fail(where + ": empty range " + item)
        values += ["%s%d%s" % (m.group(1), n, m.group(4)) for n in range(low, high + 1)]
    return values


def expand(path):
    """The description's lines with comments dropped and loops unrolled, as (where, text).

    for VAR in ITEM...   repeats the lines up to "end" once per item, $VAR replaced by it;
                         an item NAME{A..B} stands for NAMEA to NAMEB.
    [GLOB] LINE          inside a loop: the line counts only for items matching GLOB
                         (the data bearers' PDCP containers, which the signalling bearers lack).
    The body is repeated whole for each item, so each item's nodes stay together in order.
    """
    out, loop = [], None
    for lineno, raw in enumerate(open(path), 1):
        line = raw.split("#", 1)[0].rstrip()
        if not line.strip():
            continue
        where = "%s:%d" % (os.path.basename(path), lineno)
        words = line.split()
        if words[0] == "for":
            if loop is not None or len(words) < 4 or words[2] != "in" or not re.fullmatch(r"[A-Z]+", words[1]):
                fail(where + ": expected 'for VAR in ITEM...' outside any loop")
            loop = (words[1], loop_values(words[3:], where), [])
        elif words[0] == "end":
            if loop is None:
                fail(where + ": 'end' without 'for'")
            var, values, body = loop
            for value in values:
                for bwhere, text in body:
                    m = re.fullmatch(r"(\s*)\[([^\]]+)\]\s*(.*)", text)
                    if m is not None:
                        if not fnmatch.fnmatchcase(value, m.group(2)):
                            continue
                        text = m.group(1) + m.group(3)
                    out.append((bwhere, text.replace("$" + var, value)))
            loop = None
        elif loop is not None:
            loop[2].append((where, line))
        else:
            out.append((where, line))
    if loop is not None:
        fail("%s: loop over $%s without 'end'" % (os.path.basename(path), loop[0]))
    for where, text in out:
        if "$" in text or text.lstrip().startswith("["):
            fail(where + ": loop variable or guard outside its loop")
    return out


def max_of(words, where):
    """The max=N of a list or leaf-list line (required there, refused elsewhere)."""
    given = [w[4:] for w in words if w.startswith("max=")]
    if words[0] == "container":
        if given:
            fail(where + ": a container has no max=")
        return 0
    if len(given) != 1 or not re.fullmatch(r"[1-9]\d*", given[0]):
        fail(where + ": a list or leaf-list needs max=N (the most entries stored)")
    return int(given[0])


def text_bytes(spec, enums):
    """The most bytes a leaf's text of type `spec` holds (UTF-8, at most 4 bytes a character)."""
    m = re.fullmatch(r"(u?)int(8|16|32|64)(?:\{(-?\d+)\.\.(-?\d+)\})?", spec)
    if m:
        if m.group(3) is not None:
            return max(len(m.group(3)), len(m.group(4)))
        bits = int(m.group(2))
        return len(str(2 ** bits - 1)) if m.group(1) else len(str(-(2 ** (bits - 1))))
    m = re.fullmatch(r"string\{(\d+)\}", spec)
    if m:
        return 4 * int(m.group(1))
    if spec == "address":
        return ADDRESS_CHARS
    if spec == "boolean":
        return len("false")
    m = re.fullmatch(r"enum:(\w+):(\w+)", spec)
    return max(len(lit) for lit in enums[(m.group(1), m.group(2))])


def check_write_back(modules, enums):
    """The whole configuration with every list at its bound, the lists inside its entries at
    theirs, every text at its longest, is written back in one edit (both roots in one config,
    as get-config serves them) within the message limits' defaults: NETCONF_MAX_ELEMENTS
    (elements, the rpc's own included), NETCONF_MAX_CONTENT_BYTES (names and texts) and
    NETCONF_MAX_MESSAGE_BYTES (the XML: each element's tags, its text with every character
    written as an entity of at most MAX_ESCAPED bytes, and the rpc's own text). Each list
    alone is then within them too. Returns (elements, content bytes, message bytes)."""
    totals = [EDIT_ENVELOPE, 0, EDIT_ENVELOPE_BYTES]
    for mod in modules:
        kids = {}
        for n in mod.nodes:
            kids.setdefault(n.path.rsplit("/", 1)[0], []).append(n)

        def sizes(n):  # one entry (a container: itself), its nested lists full
            if n.kind == "leaflist":
                text = text_bytes(n.ltype, enums)
                return [1, len(n.name) + text, 2 * len(n.name) + 5 + MAX_ESCAPED * text]
            own = [1 + len(n.leaves), len(n.name), 2 * len(n.name) + 5]
            for name, spec, _ in n.leaves:
                text = text_bytes(spec, enums)
                own[1] += len(name) + text
                own[2] += 2 * len(name) + 5 + MAX_ESCAPED * text
            for c in kids.get(n.path, []):
                times = c.max_entries if c.kind != "container" else 1
                own = [a + times * b for a, b in zip(own, sizes(c))]
            return own

        for root in (n for n in mod.nodes if n.path.count("/") == 1):
            one = sizes(root)
            one[2] += len(' xmlns=""') + len(NS_HOST + mod.name)
            totals = [a + b for a, b in zip(totals, one)]
    for what, total, most, setting in zip(("elements", "bytes of names and texts", "bytes of XML"), totals,
                                          (MAX_ELEMENTS, MAX_CONTENT_BYTES, MAX_MESSAGE_BYTES),
                                          ("NETCONF_MAX_ELEMENTS", "NETCONF_MAX_CONTENT_BYTES", "NETCONF_MAX_MESSAGE_BYTES")):
        if total > most:
            fail("the whole configuration with every list at its bound is %d %s in one edit, more than %s's "
                 "default %d: lower a list's max= or a text's bound" % (total, what, setting, most))
    return totals


def parse(path):
    modules, current, node = [], None, None
    for where, line in expand(path):
        words = line.split()
        if words[0] == "module":
            feats = words[5:] if len(words) > 4 and words[4] == "features" else []
            current = Module(words[1], words[2], words[3], feats)
            modules.append(current)
            node = None
        elif words[0] in ("container", "list"):
            key = next((w[4:] for w in words if w.startswith("key=")), None)
            if words[0] == "list" and key is None:
                fail(where + ": list without key")
            node = Node(words[0], words[1], key, "state" in words[2:], max_entries=max_of(words, where))
            current.nodes.append(node)
        elif words[0] == "leaflist":
            node = Node("leaflist", words[1], ltype=words[2], max_entries=max_of(words, where))
            current.nodes.append(node)
        elif words[0] == "rpc":
            current.rpcs.append(words[1])
            node = None
        elif words[0] == "leaf":
            if node is None or node.kind == "leaflist":
                fail(where + ": leaf outside a container or list")
            flags = (STATE if "state" in words[3:] else 0) | (SECRET if "secret" in words[3:] else 0)
            node.leaves.append((words[1], words[2], flags))
        else:
            fail(where + ": unknown line " + words[0])
    return modules


def class_name(path):
    """/enb-internal/radio/phy-c -> EnbInternal_Radio_PhyC_Editor."""
    segs = []
    for seg in path.strip("/").split("/"):
        segs.append("".join(p[:1].upper() + p[1:] for p in seg.split("-")))
    return "_".join(segs) + "_Editor"


def yang_type(spec, enums, typedefs, where):
    """The YANG type statement body for a description type; records enumeration typedefs used."""
    m = re.fullmatch(r"(u?int(?:8|16|32|64))(?:\{(-?\d+)\.\.(-?\d+)\})?", spec)
    if m:
        rng = ' { range "%s..%s"; }' % (m.group(2), m.group(3)) if m.group(2) else ";"
        return "type " + m.group(1) + rng
    m = re.fullmatch(r"string\{(\d+)\}", spec)
    if m:
        return 'type string { length "0..%s"; }' % m.group(1)
    if spec == "boolean":
        return "type boolean;"
    if spec == "address":
        return "type address;"
    m = re.fullmatch(r"enum:(\w+):(\w+)", spec)
    if m:
        key = (m.group(1), m.group(2))
        if key not in enums:
            fail(where + ": no enumeration " + spec)
        tname = m.group(2).replace("_", "-")
        other = typedefs.get(tname)
        if other is not None and other != key:
            tname = m.group(1).lower().replace("orvanta", "") + "-" + tname
        typedefs[tname] = key
        return "type %s;" % tname
    fail(where + ": unknown type " + spec)


def emit_module(mod, enums):
    typedefs, body = {}, []
    children = {}
    for n in mod.nodes:
        parent = n.path.rsplit("/", 1)[0]
        children.setdefault(parent, []).append(n)

    def emit(n, depth, parent_state):
        ind = "  " * depth
        where = mod.name + " " + n.path
        if n.kind == "leaflist":
            body.append("%sleaf-list %s {" % (ind, n.name))
            body.append("%s  ordered-by system;" % ind)
            body.append("%s  max-elements %d;" % (ind, n.max_entries))
            body.append("%s  %s" % (ind, yang_type(n.ltype, enums, typedefs, where)))
            body.append("%s}" % ind)
            return
        body.append("%s%s %s {" % (ind, n.kind, n.name))
        if n.kind == "list":
            body.append('%s  key "%s";' % (ind, n.key))
            body.append("%s  max-elements %d;" % (ind, n.max_entries))
        state = n.state and not parent_state
        if state:
            body.append("%s  config false;" % ind)
        names = [l[0] for l in n.leaves]
        if n.kind == "list" and n.key not in names:
            fail(where + ": list key %s is not among its leaves" % n.key)
        for name, spec, flags in n.leaves:
            body.append("%s  leaf %s {" % (ind, name))
            body.append("%s    %s" % (ind, yang_type(spec, enums, typedefs, where + "/" + name)))
            if flags & STATE and not (n.state or parent_state):
                body.append("%s    config false;" % ind)
            body.append("%s  }" % ind)
        for c in children.get(n.path, []):
            emit(c, depth + 1, parent_state or n.state)
        body.append("%s}" % ind)

    roots = [n for n in mod.nodes if n.path.count("/") == 1]
    for r in roots:
        emit(r, 1, False)
    for rpc in mod.rpcs:
        body.append("  rpc %s;" % rpc)

    out = ["module %s {" % mod.name, "  yang-version 1.1;", '  namespace "%s%s";' % (NS_HOST, mod.name),
           "  prefix %s;" % mod.prefix, "",
           '  organization "Orvanta";',
           '  description "Generated from models.txt by gen_models.py; edit the description, not this file.";',
           "", "  revision %s;" % mod.revision, ""]
    for f in mod.features:
        out.append("  feature %s;" % f)
    if mod.features:
        out.append("")
    if any("type address;" in b for b in body):
        out += ["  typedef address {", '    type string { length "0..%d"; pattern "[0-9a-fA-F:.]*"; }' % ADDRESS_CHARS, "  }"]
    for tname in sorted(typedefs):
        out.append("  typedef %s {" % tname)
        out.append("    type enumeration {")
        for value, lit in enumerate(enums[typedefs[tname]]):
            out.append('      enum "%s" { value %d; }' % (lit, value))
        out.append("    }")
        out.append("  }")
    out.append("")
    out += body
    out.append("}")
    return "\n".join(out) + "\n"


def emit_tables(modules, fingerprint):
    eds = ["// Generated by gen_models.py from models.txt (fingerprint %s): do not edit." % fingerprint,
           "// NC_EDITOR(model, Class, row, xpath, kind, key, firstLeaf, leafCount, flags, maxEntries)  flags: 1 whole node"
           " config false; maxEntries: a list's or leaf-list's most entries (0: a container)"]
    leaves = ["// Generated by gen_models.py from models.txt (fingerprint %s): do not edit." % fingerprint,
              "// NC_LEAF(name, flags, type)  flags: 1 config false, 2 secret"]
    count, row = 0, 0
    for mod in modules:
        model = "".join(p.capitalize() for p in mod.name.split("-"))
        if mod.nodes:
            eds.append("NC_MODEL_BEGIN(%s)" % model)
        for n in mod.nodes:
            kind = {"container": "Container", "list": "List", "leaflist": "LeafList"}[n.kind]
            node_leaves = n.leaves if n.kind != "leaflist" else [(n.name, n.ltype, 0)]
            eds.append('NC_EDITOR(%s, %s, %d, "%s", %s, "%s", %d, %d, %d, %d)' % (
                model, class_name(n.path), row, n.path, kind, n.key or (n.name if n.kind == "leaflist" else ""),
                count, len(node_leaves), STATE if n.state else 0, n.max_entries))
            for name, spec, flags in node_leaves:
                leaves.append('NC_LEAF("%s", %d, "%s")' % (name, flags | (STATE if n.state else 0), spec))
                count += 1
            row += 1
        if mod.nodes:
            eds.append("NC_MODEL_END(%s)" % model)
    eds.append("#define NC_EDITOR_COUNT %d" % sum(len(m.nodes) for m in modules))
    eds.append('#define NC_MODEL_FINGERPRINT "%s"' % fingerprint)
    return "\n".join(eds) + "\n", "\n".join(leaves) + "\n"


def main():
    check = "--check" in sys.argv[1:]
    desc = os.path.join(HERE, "models.txt")
    enums = load_enums()
    modules = parse(desc)
    whole = check_write_back(modules, enums)
    if "--sizes" in sys.argv[1:]:
        print("the whole configuration at its bounds: %d elements, %d bytes of names and texts, %d bytes of XML" % tuple(whole))
    digest = hashlib.sha256(open(desc, "rb").read())
    for fname in sorted(os.listdir(ENUM_DIR)):
        if fname.endswith(".def"):
            digest.update(open(os.path.join(ENUM_DIR, fname), "rb").read())
    fingerprint = digest.hexdigest()[:16]
    files = {}
    for mod in modules:
        files[os.path.join("yang", "%s@%s.yang" % (mod.name, mod.revision))] = emit_module(mod, enums)
    files["NcEditorTable.inc"], files["NcLeafTable.inc"] = emit_tables(modules, fingerprint)
    stale = []
    for rel, text in files.items():
        full = os.path.join(HERE, rel)
        old = open(full).read() if os.path.exists(full) else None
        if old != text:
            stale.append(rel)
            if not check:
                os.makedirs(os.path.dirname(full), exist_ok=True)
                open(full, "w").write(text)
    if check and stale:
        sys.stderr.write("gen_models: out of date: %s (run gen_models.py and commit)\n" % ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
