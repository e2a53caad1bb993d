#!/usr/bin/env python3
"""Generates the PER type descriptor tables of platform/asn1 from ASN.1 module text.

Run by a developer, never by the build; the output is committed:

  python3 platform/asn1/gen/asn1gen.py rrc  <asn1 dir> platform/asn1/generated/RrcTables.cpp
  python3 platform/asn1/gen/asn1gen.py s1ap <asn1 dir> platform/asn1/generated/S1apTables.cpp

Only the types reachable from the listed top-level PDUs are emitted. The subset of ASN.1
understood is what the LTE RRC and S1AP modules use: SEQUENCE (OPTIONAL, DEFAULT, extension
markers, [[ ]] addition groups), CHOICE, ENUMERATED, INTEGER, BOOLEAN, NULL, BIT/OCTET STRING
(SIZE, CONTAINING), SEQUENCE OF, restricted character strings, OBJECT IDENTIFIER, value
assignments, parameterized types (by token substitution) and information object sets (for
table-constrained open types).
"""
import os
import re
import sys

TOKEN = re.compile(r"::=|\.\.\.|\.\.|\[\[|\]\]|'[01]*'B|'[0-9A-Fa-f]*'H|-?\d+|"
                   r"[A-Za-z&](?:[A-Za-z0-9]|-(?=[A-Za-z0-9]))*|[{}(),|@.;:\[\]<>!^]")

CHAR_TYPES = {"PrintableString", "VisibleString", "IA5String", "UTF8String", "NumericString",
              "BMPString", "GraphicString", "GeneralString", "TeletexString"}

ROOTS = {
    "rrc": ["BCCH-BCH-Message", "BCCH-DL-SCH-Message", "PCCH-Message", "DL-CCCH-Message",
            "UL-CCCH-Message", "DL-DCCH-Message", "UL-DCCH-Message", "UECapabilityInformation",
            "UE-EUTRA-Capability", "UERadioAccessCapabilityInformation",
            "HandoverPreparationInformation", "HandoverCommand"],
    "s1ap": ["S1AP-PDU", "SourceeNB-ToTargeteNB-TransparentContainer",
             "TargeteNB-ToSourceeNB-TransparentContainer"],
}
FILES = {
    "rrc": ["EUTRA-RRC-Definitions.asn", "EUTRA-InterNodeDefinitions.asn"],
    "s1ap": ["s1ap/S1AP-CommonDataTypes.asn", "s1ap/S1AP-Constants.asn", "s1ap/S1AP-Containers.asn",
             "s1ap/S1AP-IEs.asn", "s1ap/S1AP-PDU-Contents.asn", "s1ap/S1AP-PDU-Descriptions.asn"],
}

# WITH SYNTAX words of the information object classes, mapped to their fields.
SYNTAX = [(["ID"], "&id"), (["CRITICALITY"], "&criticality"), (["TYPE"], "&Value"),
          (["PRESENCE"], "&presence"), (["FIRST", "CRITICALITY"], "&firstCriticality"),
          (["FIRST", "TYPE"], "&FirstValue"), (["SECOND", "CRITICALITY"], "&secondCriticality"),
          (["SECOND", "TYPE"], "&SecondValue"), (["EXTENSION"], "&Extension"),
          (["INITIATING", "MESSAGE"], "&InitiatingMessage"),
          (["SUCCESSFUL", "OUTCOME"], "&SuccessfulOutcome"),
          (["UNSUCCESSFUL", "OUTCOME"], "&UnsuccessfulOutcome"),
          (["PROCEDURE", "CODE"], "&procedureCode")]


def strip_comments(text):
    out = []
    for line in text.splitlines():
        res, i, incomment = "", 0, False
        while i < len(line):
            if line.startswith("--", i):
                incomment = not incomment
                i += 2
                continue
            if not incomment:
                res += line[i]
            i += 1
        out.append(res)
    return "\n".join(out)


def tokenize(text):
    return TOKEN.findall(strip_comments(text))


def is_ident(t):
    return bool(re.match(r"^[A-Za-z]", t))


def split_top(toks, seps):
    """Splits a token list at the separators that stand outside braces."""
    items, cur, depth = [], [], 0
    for tok in toks:
        if tok in seps and depth == 0:
            items.append(cur)
            cur = []
            continue
        if tok == "{":
            depth += 1
        elif tok == "}":
            depth -= 1
        cur.append(tok)
    items.append(cur)
    return items


class Module:
    def __init__(self):
        self.types = {}       # name -> token list of the body
        self.params = {}      # name -> (param names, body tokens)
        self.values = {}      # name -> token list
        self.objsets = {}     # name -> token list
        self.classes = set()


def split_assignments(toks, mod):
    # body between BEGIN and END, IMPORTS/EXPORTS skipped
    i = toks.index("BEGIN") + 1
    end = len(toks) - 1 - toks[::-1].index("END")
    body = toks[i:end]
    if body and body[0] in ("IMPORTS", "EXPORTS"):
        while body and body[0] in ("IMPORTS", "EXPORTS"):
            body = body[body.index(";") + 1:]
    for k, t in enumerate(body):
        if t == "::=" and k + 1 < len(body) and body[k + 1] == "CLASS":
            mod.classes.add(body[k - 1])
    starts = []
    for k, t in enumerate(body):
        if t != "::=":
            continue
        if body[k - 1] == "}":
            depth, j = 0, k - 1
            while True:
                if body[j] == "}":
                    depth += 1
                elif body[j] == "{":
                    depth -= 1
                    if depth == 0:
                        break
                j -= 1
            starts.append((j - 1, "param", k))
        elif body[k - 1] in mod.classes and is_ident(body[k - 2]):
            starts.append((k - 2, "objset", k))
        elif k >= 2 and is_ident(body[k - 2]) and body[k - 2][0].islower() and is_ident(body[k - 1]):
            starts.append((k - 2, "value", k))
        else:
            starts.append((k - 1, "type", k))
    for n, (s, kind, k) in enumerate(starts):
        e = starts[n + 1][0] if n + 1 < len(starts) else len(body)
        rhs = body[k + 1:e]
        name = body[s]
        if kind == "type":
            if rhs and rhs[0] == "CLASS":
                continue
            mod.types[name] = rhs
        elif kind == "param":
            ptoks = body[s + 2:k - 1]
            pnames = []
            for grp in " ".join(ptoks).split(","):
                parts = grp.split()
                pnames.append(parts[-1])
            mod.params[name] = (pnames, rhs)
        elif kind == "value":
            mod.values[name] = rhs
        elif kind == "objset":
            mod.objsets[name] = rhs


class Parser:
    def __init__(self, toks, gen):
        self.t = toks
        self.i = 0
        self.gen = gen

    def peek(self, o=0):
        return self.t[self.i + o] if self.i + o < len(self.t) else None

    def take(self, expect=None):
        tok = self.t[self.i]
        if expect is not None and tok != expect:
            raise SyntaxError("expected %s got %s at %s" % (expect, tok, " ".join(self.t[max(0, self.i - 8):self.i + 8])))
        self.i += 1
        return tok

    def balanced(self, open_, close):
        out = []
        depth = 0
        while True:
            tok = self.take()
            if tok == open_:
                depth += 1
            elif tok == close:
                depth -= 1
            out.append(tok)
            if depth == 0:
                return out

    def type(self):
        tok = self.take()
        node = None
        if tok == "SEQUENCE" or tok == "SET":
            if self.peek() == "{":
                node = self.components("seq")
            else:
                node = {"k": "seqof"}
                if self.peek() == "(":
                    self.constraint(node)
                elif self.peek() == "SIZE":
                    self.take()
                    self.size(node)
                self.take("OF")
                if is_ident(self.peek()) and self.peek()[0].islower() and self.peek(1) not in (",", "}", None):
                    self.take()
                node["elem"] = self.type()
        elif tok == "CHOICE":
            node = self.components("choice")
        elif tok == "ENUMERATED":
            node = self.enumerated()
        elif tok == "INTEGER":
            node = {"k": "int"}
            if self.peek() == "{":
                self.balanced("{", "}")
        elif tok == "BOOLEAN":
            node = {"k": "bool"}
        elif tok == "NULL":
            node = {"k": "null"}
        elif tok == "BIT":
            self.take("STRING")
            node = {"k": "bits"}
            if self.peek() == "{":
                self.balanced("{", "}")
        elif tok == "OCTET":
            self.take("STRING")
            node = {"k": "octets"}
        elif tok == "OBJECT":
            self.take("IDENTIFIER")
            node = {"k": "oid"}
        elif tok in CHAR_TYPES:
            node = {"k": "str", "ctype": tok}
        elif is_ident(tok):
            if self.peek() == "." and (self.peek(1) or "").startswith("&"):
                self.take()
                field = self.take()
                node = {"k": "field", "cls": tok, "field": field}
            elif tok in self.gen.params:
                args = self.actual_params()
                node = {"k": "ref", "name": self.gen.instantiate(tok, args)}
            else:
                node = {"k": "ref", "name": tok}
        else:
            raise SyntaxError("unexpected token %s" % tok)
        while self.peek() == "(":
            self.constraint(node)
        return node

    def actual_params(self):
        toks = self.balanced("{", "}")[1:-1]
        out = []
        for a in split_top(toks, (",",)):
            while a and a[0] == "{" and a[-1] == "}":
                a = a[1:-1]
            out.append(a)
        return out

    def value(self):
        tok = self.take()
        if tok in ("MIN", "MAX"):
            return tok
        if re.match(r"^-?\d+$", tok):
            return int(tok)
        if tok in self.gen.values:
            return self.gen.value_of(tok)
        raise SyntaxError("unknown value %s" % tok)

    def range_set(self, node, lbkey, ubkey, extkey):
        lo, hi = None, None
        while True:
            if self.peek() == "...":
                self.take()
                node[extkey] = True
            else:
                a = self.value()
                b = a
                if self.peek() == "..":
                    self.take()
                    b = self.value()
                a = None if a == "MIN" else a
                b = None if b == "MAX" else b
                lo = a if lo is None or (a is not None and a < lo) else lo
                hi = b if hi is None or (b is not None and b > hi) else hi
            if self.peek() in ("|", ","):
                self.take()
                continue
            break
        node[lbkey], node[ubkey] = lo, hi

    def size(self, node):
        self.take("(")
        self.range_set(node, "slb", "sub", "sext")
        self.take(")")

    def constraint(self, node):
        start = self.i
        self.take("(")
        tok = self.peek()
        if tok == "SIZE":
            self.take()
            self.size(node)
            if self.peek() == ",":
                self.take()
                self.take("...")
                node["sext"] = True
            self.take(")")
        elif tok == "CONTAINING":
            self.take()
            node["containing"] = self.type()
            self.take(")")
        elif tok == "{":
            inner = self.balanced("{", "}")
            node["set"] = inner[1]
            if self.peek() == "{":
                key = self.balanced("{", "}")
                node["key"] = key[-2]
            self.take(")")
        elif tok in ("WITH", "FROM"):
            self.i = start
            self.balanced("(", ")")
        else:
            self.range_set(node, "lb", "ub", "ext")
            self.take(")")

    def enumerated(self):
        toks = self.balanced("{", "}")[1:-1]
        in_ext = False
        root, ext = [], []
        target = root
        k = 0
        while k < len(toks):
            tok = toks[k]
            if tok == "...":
                target = ext
                in_ext = True
            elif tok == ",":
                pass
            else:
                num = None
                if k + 1 < len(toks) and toks[k + 1] == "(":
                    num = int(toks[k + 2])
                    k += 3
                target.append((tok, num))
            k += 1
        if any(n is not None for _, n in root):
            root.sort(key=lambda x: x[1])
        return {"k": "enum", "root": [n for n, _ in root], "adds": [n for n, _ in ext], "ext": in_ext}

    def components(self, kind):
        self.take("{")
        node = {"k": kind, "root": [], "adds": [], "ext": False}
        markers = 0
        while self.peek() != "}":
            tok = self.peek()
            if tok == ",":
                self.take()
                continue
            if tok == "...":
                self.take()
                markers += 1
                node["ext"] = True
                if self.peek() == "!":
                    self.take()
                    self.value()
                continue
            if tok == "[[":
                self.take()
                if re.match(r"^\d+$", self.peek()) and self.peek(1) == ":":
                    self.take()
                    self.take()
                members = []
                while self.peek() != "]]":
                    if self.peek() == ",":
                        self.take()
                        continue
                    members.append(self.component())
                self.take("]]")
                if kind == "choice":
                    node["adds"].extend(members)
                else:
                    node["adds"].append({"name": "", "group": members})
                continue
            comp = self.component()
            if markers == 1:
                node["adds"].append(comp)
            else:
                node["root"].append(comp)
        self.take("}")
        return node

    def component(self):
        name = self.take()
        typ = self.type()
        comp = {"name": name, "type": typ, "opt": False, "default": None}
        if self.peek() == "OPTIONAL":
            self.take()
            comp["opt"] = True
        elif self.peek() == "DEFAULT":
            self.take()
            comp["opt"] = True
            if self.peek() == "{":
                comp["default"] = " ".join(self.balanced("{", "}"))
            else:
                comp["default"] = self.take()
        return comp


class Generator:
    def __init__(self, mod):
        self.mod = mod
        self.types = mod.types
        self.params = mod.params
        self.values = mod.values
        self.parsed = {}
        self.instances = {}

    def value_of(self, name):
        toks = self.values[name]
        # "TypeRef ::= value" was split as tokens after ::=
        v = toks[-1]
        if re.match(r"^-?\d+$", v):
            return int(v)
        return self.value_of(v)

    def instantiate(self, name, args):
        pnames, body = self.params[name]
        key = name + "{" + ",".join(" ".join(a) for a in args) + "}"
        if key in self.instances:
            return key
        self.instances[key] = True
        sub = []
        for tok in body:
            if tok in pnames:
                sub.extend(args[pnames.index(tok)])
            else:
                sub.append(tok)
        self.types[key] = sub
        return key

    def parse(self, name):
        if name not in self.parsed:
            if name not in self.types:
                raise KeyError("unknown type " + name)
            p = Parser(self.types[name], self)
            self.parsed[name] = None
            self.parsed[name] = p.type()
        return self.parsed[name]

    # information object sets: list of dicts field -> token list
    def objects(self, setname, seen=None):
        toks = self.mod.objsets[setname]
        out = []
        for it in split_top(toks[1:-1], ("|", ",")):
            if not it or it == ["..."]:
                continue
            if it[0] == "{":
                out.append(self.parse_object(it[1:-1]))
            elif it[0] in self.mod.objsets:
                body = self.mod.objsets[it[0]]
                if len(body) > 1 and any(body[1] == words[0] for words, _ in SYNTAX):
                    out.append(self.parse_object(body[1:-1]))
                else:
                    out.extend(self.objects(it[0]))
            elif it[0] in self.values:
                out.append(self.parse_object(self.values[it[0]][1:-1]))
        return out

    def parse_object(self, toks):
        obj, k, field = {}, 0, None
        while k < len(toks):
            matched = False
            for words, f in sorted(SYNTAX, key=lambda s: -len(s[0])):
                if toks[k:k + len(words)] == words:
                    field = f
                    obj[field] = []
                    k += len(words)
                    matched = True
                    break
            if not matched:
                obj[field].append(toks[k])
                k += 1
        return obj


class Emitter:
    """Flattens parsed types into descriptor rows."""

    def __init__(self, gen):
        self.gen = gen
        self.rows = []        # dicts
        self.fields = []      # (name, type index, flags)
        self.entries = []     # open type table rows (key, type index)
        self.named = {}       # type name -> row index
        self.pending = []

    def named_index(self, name):
        if name in self.named:
            return self.named[name]
        node = self.gen.parse(name)
        # plain aliases share the row of the aliased type unless they add constraints
        if node["k"] == "ref" and not any(k in node for k in ("lb", "ub", "slb", "sub", "containing")):
            idx = self.named_index(node["name"])
            self.named[name] = idx
            return idx
        idx = self.new_row(name)
        self.named[name] = idx
        self.fill(idx, node)
        return idx

    def new_row(self, name):
        self.rows.append({"name": name})
        return len(self.rows) - 1

    def type_index(self, node, hint):
        if node["k"] == "ref" and not any(k in node for k in ("lb", "ub", "slb", "sub", "containing")):
            return self.named_index(node["name"])
        idx = self.new_row(hint)
        self.fill(idx, node)
        return idx

    def fill(self, idx, node):
        row = self.rows[idx]
        k = node["k"]
        if k == "ref":
            base = self.gen.parse(node["name"])
            merged = dict(base)
            for key in ("lb", "ub", "ext", "slb", "sub", "sext", "containing"):
                if key in node:
                    merged[key] = node[key]
            self.fill(idx, merged)
            return
        if k == "field":
            # class field: &id / &procedureCode -> the class's value field type, others open
            if node["field"][1].islower():
                ftype = {"&id": "ProtocolIE-ID", "&procedureCode": "ProcedureCode",
                         "&criticality": "Criticality", "&firstCriticality": "Criticality",
                         "&secondCriticality": "Criticality", "&presence": "Presence"}[node["field"]]
                if node["cls"] == "S1AP-PROTOCOL-EXTENSION" and node["field"] == "&id":
                    ftype = "ProtocolExtensionID"
                if node["cls"] == "S1AP-PRIVATE-IES" and node["field"] == "&id":
                    ftype = "PrivateIE-ID"
                self.fill(idx, self.gen.parse(ftype))
                return
            row.update(kind="OpenType", key=node.get("key", ""), set=node.get("set"), field=node["field"])
            return
        if k == "int":
            row.update(kind="Integer", lb=node.get("lb"), ub=node.get("ub"), ext=node.get("ext", False))
        elif k == "bool":
            row.update(kind="Boolean")
        elif k == "null":
            row.update(kind="Null")
        elif k == "oid":
            row.update(kind="ObjectId")
        elif k == "enum":
            first = len(self.fields)
            for n in node["root"] + node["adds"]:
                self.fields.append((n, None, 0, None))
            row.update(kind="Enumerated", ext=node["ext"], first=first, root=len(node["root"]),
                       total=len(node["root"]) + len(node["adds"]))
        elif k in ("bits", "octets", "str"):
            row.update(kind={"bits": "BitString", "octets": "OctetString", "str": "CharString"}[k],
                       lb=node.get("slb"), ub=node.get("sub"), ext=node.get("sext", False))
            if k == "str":
                row["ctype"] = node["ctype"]
            if "containing" in node:
                row["inner"] = self.type_index(node["containing"], "")
        elif k == "seqof":
            row.update(kind="SequenceOf", lb=node.get("slb"), ub=node.get("sub"), ext=node.get("sext", False))
            row["inner"] = self.type_index(node["elem"], "")
        elif k in ("seq", "choice"):
            comps = list(node["root"]) + list(node["adds"])
            first = len(self.fields)
            for c in comps:
                self.fields.append(None)
            for n, c in enumerate(comps):
                if "group" in c:
                    gnode = {"k": "seq", "root": c["group"], "adds": [], "ext": False}
                    t = self.new_row("")
                    self.fill(t, gnode)
                    self.fields[first + n] = ("", t, 4, None)
                else:
                    flags = (1 if c["opt"] else 0) | (2 if c["default"] is not None else 0)
                    t = self.type_index(c["type"], "")
                    dflt = c["default"].rstrip(",") if c["default"] is not None else None
                    self.fields[first + n] = (c["name"], t, flags, dflt)
            row.update(kind="Sequence" if k == "seq" else "Choice", ext=node["ext"], first=first,
                       root=len(node["root"]), total=len(comps))
        else:
            raise ValueError(k)

    def resolve_open_types(self):
        done = set()
        while True:
            todo = [n for n, r in enumerate(self.rows)
                    if r.get("kind") == "OpenType" and r.get("set") and r.get("key") and n not in done]
            if not todo:
                return
            for n in todo:
                done.add(n)
                row = self.rows[n]
                keyfield = {"id": "&id", "procedureCode": "&procedureCode"}[row["key"]]
                found = []
                for obj in self.gen.objects(row["set"]):
                    if row["field"] not in obj or keyfield not in obj:
                        continue
                    keytok = obj[keyfield][0]
                    key = int(keytok) if re.match(r"^-?\d+$", keytok) else self.gen.value_of(keytok)
                    found.append((key, self.type_index(Parser(obj[row["field"]], self.gen).type(), "")))
                row["first"] = len(self.entries)
                row["total"] = len(found)
                self.entries.extend(found)


def dedupe(em):
    """Folds anonymous rows equal to another row (same kind, bounds and components), so that
    the many inline copies of one shape share a row; then renumbers rows and fields."""
    rows = em.rows
    remap = list(range(len(rows)))

    def key(n):
        r = rows[n]
        comps = ()
        if r.get("kind") in ("Sequence", "Choice", "Enumerated"):
            comps = tuple((nm, None if t is None else remap[t], fl, df)
                          for nm, t, fl, df in em.fields[r["first"]:r["first"] + r["total"]])
        entries = ()
        if r.get("kind") == "OpenType" and r.get("total"):
            entries = tuple((k, remap[t]) for k, t in em.entries[r["first"]:r["first"] + r["total"]])
        inner = r.get("inner")
        return (r.get("kind"), r.get("ext", False), r.get("lb"), r.get("ub"), r.get("root", 0), r.get("total", 0),
                None if inner is None else remap[inner], r.get("ctype"), r.get("key"), comps, entries)

    changed = True
    while changed:
        changed = False
        seen = {}
        for n in range(len(rows)):
            if remap[n] != n:
                continue
            k = key(n)
            if k in seen and not rows[n]["name"]:
                remap[n] = seen[k]
                changed = True
            elif k not in seen or (rows[n]["name"] and not rows[seen[k]]["name"]):
                seen.setdefault(k, n)
        # follow chains
        for n in range(len(rows)):
            while remap[remap[n]] != remap[n]:
                remap[n] = remap[remap[n]]
    keep = [n for n in range(len(rows)) if remap[n] == n]
    newidx = {old: i for i, old in enumerate(keep)}
    final = [newidx[remap[n]] for n in range(len(rows))]
    fields, entries, newrows = [], [], []
    for old in keep:
        r = dict(rows[old])
        if r.get("kind") in ("Sequence", "Choice", "Enumerated"):
            first = len(fields)
            for nm, t, fl, df in em.fields[r["first"]:r["first"] + r["total"]]:
                fields.append((nm, None if t is None else final[t], fl, df))
            r["first"] = first
        if r.get("kind") == "OpenType" and r.get("total"):
            first = len(entries)
            for k, t in em.entries[r["first"]:r["first"] + r["total"]]:
                entries.append((k, final[t]))
            r["first"] = first
        if r.get("inner") is not None:
            r["inner"] = final[r["inner"]]
        newrows.append(r)
    em.rows, em.fields, em.entries = newrows, fields, entries
    em.named = {name: final[idx] for name, idx in em.named.items()}


def c_str(s):
    return '"' + s + '"' if s is not None else "nullptr"


def c_int(v):
    if v is None:
        return "0"
    # values are held as int64: INTEGER (0..2^64-1) keeps its 8-octet PER form with ub 2^63-1
    v = min(v, 2**63 - 1)
    if v < -2**31 or v > 2**31 - 1:
        return "INT64_C(%d)" % v
    return str(v)


def emit(prefix, em, roots, out):
    lines = []
    lines.append("// Generated by platform/asn1/gen/asn1gen.py from the 3GPP ASN.1 modules. Do not edit:")
    lines.append("// change the generator and run it again.")
    lines.append('#include "platform/asn1/Descriptors.h"')
    lines.append("")
    lines.append("namespace asn1 {")
    lines.append("namespace {")
    lines.append("")
    lines.append("constexpr Field kFields[] = {")
    for (name, t, flags, dflt) in em.fields:
        if dflt is not None:
            dflt = dflt.replace('"', '\\"')
        lines.append("    {%s, %s, %d, %s}," % (c_str(name), "kNoType" if t is None else t, flags, c_str(dflt)))
    if not em.fields:
        lines.append("    {nullptr, kNoType, 0, nullptr},")
    lines.append("};")
    lines.append("")
    lines.append("constexpr OpenEntry kEntries[] = {")
    for key, t in em.entries:
        lines.append("    {%s, %d}," % (c_int(key), t))
    if not em.entries:
        lines.append("    {0, kNoType},")
    lines.append("};")
    lines.append("")
    lines.append("constexpr TypeDesc kTypes[] = {")
    for n, r in enumerate(em.rows):
        flags = []
        if r.get("ext"):
            flags.append("kExtensible")
        if r.get("lb") is not None:
            flags.append("kHasLb")
        if r.get("ub") is not None:
            flags.append("kHasUb")
        fl = " | ".join(flags) if flags else "0"
        aux = r.get("ctype") if r.get("kind") == "CharString" else (r.get("key") if r.get("kind") == "OpenType" else None)
        lines.append("    /* %d */ {%s, Kind::%s, %s, %s, %s, %d, %d, %d, %s, %s}," % (
            n, c_str(r["name"]), r["kind"], fl, c_int(r.get("lb")), c_int(r.get("ub")), r.get("first", 0),
            r.get("root", 0), r.get("total", 0), r.get("inner", "kNoType"), c_str(aux or None)))
    lines.append("};")
    lines.append("")
    named = sorted((name, idx) for name, idx in em.named.items() if "{" not in name)
    lines.append("constexpr NamedType kNamed[] = {")
    for name, idx in named:
        lines.append("    {%s, %d}," % (c_str(name), idx))
    lines.append("};")
    lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("extern const Module k%sModule;" % prefix)
    lines.append("const Module k%sModule = {%s, kTypes, sizeof(kTypes) / sizeof(kTypes[0]), kFields, kEntries, kNamed," %
                 (prefix, c_str(prefix)))
    lines.append("                           sizeof(kNamed) / sizeof(kNamed[0])};")
    lines.append("")
    lines.append("}  // namespace asn1")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    which, src, out = sys.argv[1], sys.argv[2], sys.argv[3]
    mod = Module()
    for fn in FILES[which]:
        with open(os.path.join(src, fn)) as f:
            split_assignments(tokenize(f.read()), mod)
    gen = Generator(mod)
    em = Emitter(gen)
    for r in ROOTS[which]:
        em.named_index(r)
    em.resolve_open_types()
    dedupe(em)
    emit({"rrc": "Rrc", "s1ap": "S1ap"}[which], em, ROOTS[which], out)
    print("%s: %d types, %d fields, %d open-type entries" % (which, len(em.rows), len(em.fields), len(em.entries)))


if __name__ == "__main__":
    main()
