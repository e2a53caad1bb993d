#!/usr/bin/env python3
"""Generates typed views (platform/asn1/generated/*Views.h) over the PER value tree.

Run by a developer, never by the build; the output is committed:

  python3 platform/asn1/gen/viewgen.py rrc  platform/asn1/generated/RrcTables.cpp  platform/asn1/generated/RrcViews.h \
      platform/asn1/generated/RrcReadViews.h
  python3 platform/asn1/gen/viewgen.py s1ap platform/asn1/generated/S1apTables.cpp platform/asn1/generated/S1apViews.h

With a fourth file it also writes read-only views of the same types (namespace read): they
read a decoded message without ever creating a component.

It reads the descriptor tables asn1gen.py wrote (so names and constraints are exactly those
the engine uses) and emits, for the types reachable from ROOTS, one thin class per SEQUENCE
and CHOICE and a C++ enum per ENUMERATED; other types use the scalar views of Typed.h.

The closure is limited to what the system builds and reads: release 8 content (components,
alternatives and extension chains of later releases are left out unless listed in KEEP),
without the message alternatives listed in SKIP. Left-out parts stay reachable through
node() and the path-based Value interface.
"""
import re
import sys

ROOTS = {
    "rrc": ["BCCH-BCH-Message", "BCCH-DL-SCH-Message", "PCCH-Message", "DL-CCCH-Message",
            "UL-CCCH-Message", "DL-DCCH-Message", "UL-DCCH-Message", "UECapabilityInformation",
            "UE-EUTRA-Capability", "UERadioAccessCapabilityInformation",
            "HandoverPreparationInformation", "HandoverCommand"],
    "s1ap": ["SourceeNB-ToTargeteNB-TransparentContainer", "TargeteNB-ToSourceeNB-TransparentContainer"],
}

# Components and alternatives the system neither sends nor reads.
SKIP = {
    # DL-DCCH-Message
    "csfbParametersResponseCDMA2000", "handoverFromEUTRAPreparationRequest", "mobilityFromEUTRACommand",
    "counterCheck", "dlInformationTransferExt", "loggedMeasurementConfiguration-r10",
    # UL-DCCH-Message
    "csfbParametersRequestCDMA2000", "ulHandoverPreparationTransfer", "counterCheckResponse",
    # SystemInformation: only SIB2, SIB3 and SIB5 are broadcast in SI messages
    "sib4", "sib6", "sib7", "sib8", "sib9", "sib10", "sib11",
}
# Later-release components the system fills all the same (the handover preparation's radio
# link failure timers, other configuration and configuration release), by component name or
# by type name (an extension of the chain).
KEEP = {"rlf-TimersAndConstants-r9", "sourceOtherConfig-r9", "ue-ConfigRelease-r9"}
KEEP_TYPES = {"HandoverPreparationInformation-v920-IEs"}

LATER_RELEASE = re.compile(r"-(r(9|1\d)|v(9|1\d)[0-9a-z]0)(-|$)")
SPARE = re.compile(r"^(spare\d*|.*Future.*|messageClassExtension.*)$")

KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
    "catch", "char", "class", "compl", "const", "constexpr", "const_cast", "continue", "decltype",
    "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern",
    "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace",
    "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected",
    "public", "register", "reinterpret_cast", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw",
    "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void",
    "volatile", "wchar_t", "while", "xor", "xor_eq",
    # members of typed::View and its scalar views
    "node", "get", "set", "size", "add", "at", "contained", "kTypeName", "mod", "type", "errno",
    "assert", "major", "minor", "unix", "linux",
}

FIELD_RE = re.compile(r'^\s*\{"([^"]*)", (\d+|kNoType), (\d+), (nullptr|"[^"]*")\},$')
TYPE_RE = re.compile(r'^\s*/\* (\d+) \*/ \{"([^"]*)", Kind::(\w+), ([^,]+), (.+?), (.+?), (\d+), (\d+), (\d+), '
                     r'(\w+), (.+)\},$')
NO_TYPE = -1
INT64_MIN = "INT64_MIN"
INT64_MAX = "INT64_MAX"


class TypeRow:
    def __init__(self, m):
        self.index = int(m.group(1))
        self.name = m.group(2)
        self.kind = m.group(3)
        flags = m.group(4)
        self.extensible = "kExtensible" in flags
        self.has_lb = "kHasLb" in flags
        self.has_ub = "kHasUb" in flags
        self.lb = m.group(5)
        self.ub = m.group(6)
        self.first = int(m.group(7))
        self.root = int(m.group(8))
        self.total = int(m.group(9))
        self.inner = NO_TYPE if m.group(10) == "kNoType" else int(m.group(10))


def read_tables(path):
    fields, types = [], []
    section = None
    for line in open(path, encoding="utf-8"):
        if line.startswith("constexpr Field kFields"):
            section = "fields"
        elif line.startswith("constexpr TypeDesc kTypes"):
            section = "types"
        elif line.startswith("constexpr") or line.startswith("}"):
            section = None
        elif section == "fields":
            m = FIELD_RE.match(line)
            if m:
                fields.append((m.group(1), NO_TYPE if m.group(2) == "kNoType" else int(m.group(2)), int(m.group(3))))
        elif section == "types":
            m = TYPE_RE.match(line)
            if m:
                types.append(TypeRow(m))
    for i, t in enumerate(types):
        assert t.index == i, "type rows out of order"
    return fields, types


KINDS = ["Integer", "Enumerated", "Boolean", "Null", "BitString", "OctetString", "CharString", "ObjectId",
         "Sequence", "Choice", "SequenceOf", "OpenType"]


def fingerprint(fields, types):
    """FNV-1a (64 bits) of the names the views rely on: per type its name, kind and the names of
    its components, alternatives or items. The test recomputes it from the linked tables, so
    views generated from other tables than those built fail there."""
    h = 0xcbf29ce484222325
    def add(data):
        nonlocal h
        for b in data:
            h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    for t in types:
        add(t.name.encode() + b"\0" + bytes([KINDS.index(t.kind)]))
        if t.kind in ("Sequence", "Choice", "Enumerated"):
            for i in range(t.total):
                add(fields[t.first + i][0].encode() + b"\0")
    return h


def ident(name):
    s = re.sub(r"_+$", "", re.sub(r"[^A-Za-z0-9]+", "_", name))
    return s + "_" if s in KEYWORDS else s


class Gen:
    def __init__(self, fields, types):
        self.fields = fields
        self.types = types
        self.cname = {}    # type index -> C++ name of its class or enum
        self.used = set()  # C++ names taken
        self.order = []    # type indexes in the order first reached

    def members(self, t):
        """(field name, type index, optional) of the components/alternatives with a typed accessor."""
        out = []
        for i in range(t.total):
            name, ftype, flags = self.fields[t.first + i]
            if flags & 4:  # an extension addition group: its members are named like root components
                g = self.types[ftype]
                for j in range(g.total):
                    gname, gtype, _ = self.fields[g.first + j]
                    if self.wanted(gname, gtype, False):
                        out.append((gname, gtype, True))
                continue
            mandatory = t.kind == "Sequence" and i < t.root and not flags & 1
            if mandatory or self.wanted(name, ftype, t.kind == "Choice"):
                out.append((name, ftype, bool(flags & 1) or i >= t.root))
        return out

    def wanted(self, name, ftype, alternative):
        if name in KEEP or self.types[ftype].name in KEEP_TYPES:
            return True
        # Spare and future alternatives of a CHOICE are never chosen; a SEQUENCE's spare bits are sent.
        if name in SKIP or (alternative and SPARE.match(name)) or LATER_RELEASE.search(name):
            return False
        # Extension chains: stop at the first extension of a later release. (Other type names
        # carry no release: components of release 8 use types renamed in later releases.)
        if name.lower().endswith("noncriticalextension") and LATER_RELEASE.search(self.types[ftype].name):
            return False
        return True

    def name_for(self, t, hint):
        base = ident(t.name) if t.name else hint
        if not t.name and t.kind == "Enumerated":
            # Anonymous enumerations are shared by every component with the same items (the
            # tables hold one row for them): name them by their items when that stays short.
            items = "_".join(ident(self.fields[t.first + i][0]) for i in range(t.total))
            if len(items) <= 32:
                base = "Enum_" + items
        name, n = base, 2
        while name in self.used:
            name = "%s%d" % (base, n)
            n += 1
        self.used.add(name)
        return name

    def reach(self, index, hint):
        if index in self.cname:
            return
        t = self.types[index]
        self.cname[index] = self.name_for(t, hint)
        self.order.append(index)
        me = self.cname[index]
        if t.kind in ("Sequence", "Choice"):
            for name, ftype, _ in self.members(t):
                self.reach(ftype, me + "_" + ident(name).rstrip("_"))
        elif t.kind == "SequenceOf" or self.typed_contents(t):
            self.reach(t.inner, me + "_item" if t.kind == "SequenceOf" else me + "_contents")

    def typed_contents(self, t):
        """True for an OCTET STRING (CONTAINING X) whose X gets a typed view (not a later release's)."""
        return t.kind == "OctetString" and t.inner != NO_TYPE and not LATER_RELEASE.search(self.types[t.inner].name)

    def expr(self, index):
        """C++ type of the view of type `index`."""
        t = self.types[index]
        if t.kind == "Enumerated":
            return "typed::Enum<%s>" % self.cname[index]
        if t.kind in ("Sequence", "Choice"):
            return self.cname[index]
        return self.scalar(t)

    def bounds(self, t):
        lb = t.lb if t.has_lb else INT64_MIN
        ub = t.ub if t.has_ub else INT64_MAX
        return lb, ub

    def scalar(self, t):
        lb, ub = self.bounds(t)
        ext = "true" if t.extensible else "false"
        if t.kind == "Integer":
            return "typed::Int<%s, %s, %s>" % (lb, ub, ext)
        if t.kind == "Enumerated":
            return "typed::Enum<%s>" % self.cname[t.index]
        if t.kind == "Boolean":
            return "typed::Bool"
        if t.kind == "Null":
            return "typed::Null"
        if t.kind == "BitString":
            return "typed::Bits<%s, %s, %s>" % (lb, ub, ext)
        if t.kind == "OctetString":
            if self.typed_contents(t):
                return "typed::Containing<%s>" % self.expr(t.inner)
            return "typed::Octets<%s, %s, %s>" % (lb, ub, ext)
        if t.kind == "CharString":
            return "typed::Text<%s, %s, %s>" % (lb, ub, ext)
        if t.kind == "SequenceOf":
            return "typed::ListOf<%s, %s, %s, %s>" % (self.expr(t.inner), lb, ub, ext)
        return "typed::Open"

    # ---- emission ------------------------------------------------------------------------
    def setter_arg(self, ftype):
        """(parameter type, call) of the convenience setter of a scalar component, or None."""
        t = self.types[ftype]
        if t.kind == "Integer":
            return "std::int64_t v", "set(v)"
        if t.kind == "Enumerated":
            return "%s v" % self.cname[ftype], "set(v)"
        if t.kind == "Boolean":
            return "bool v", "set(v)"
        if t.kind == "BitString" and t.has_lb and t.has_ub and t.lb == t.ub and int(t.lb) <= 64:
            return "std::uint64_t v", "set(v)"
        if t.kind == "CharString":
            return "std::string_view v", "set(v)"
        if t.kind == "OctetString" and not self.typed_contents(t):
            return "const std::vector<std::uint8_t>& v", "set(v)"
        return None

    def emit_enum(self, out, index):
        t = self.types[index]
        items = [ident(self.fields[t.first + i][0]) for i in range(t.total)]
        out.append("enum class %s : std::uint32_t { %s };" % (self.cname[index], ", ".join(items)))

    def class_head(self, decls, index, base, note):
        """The opening lines of the view class of type `index`, derived from typed::`base`."""
        t = self.types[index]
        asn = t.name or ""
        decls.append("// %s %s%s" % (asn or "(anonymous)", "CHOICE" if t.kind == "Choice" else "SEQUENCE", note))
        decls.append("class %s : public typed::%s {" % (self.cname[index], base))
        decls.append(" public:")
        decls.append("  using %s::%s;" % (base, base))
        decls.append("  static constexpr const char* kTypeName = \"%s\";" % asn)

    def alternative_number(self, t, name):
        """The number (from 1) of CHOICE `t`'s alternative `name`."""
        return [self.fields[t.first + i][0] for i in range(t.total)].index(name) + 1

    def emit_class(self, decls, defs, index):
        t = self.types[index]
        me = self.cname[index]
        self.class_head(decls, index, "View", "")
        for pos, (name, ftype, optional) in enumerate(self.members(t)):
            acc = ident(name)
            view = self.expr(ftype)
            ft = self.types[ftype]
            if t.kind == "Choice":
                number = self.alternative_number(t, name)
                decls.append("  bool is_%s() const { return node().choice() == %d; }" % (acc.rstrip("_"), number))
                if ft.kind == "Null":
                    decls.append("  %s& set_%s() { node()[\"%s\"]; return *this; }" % (me, acc.rstrip("_"), name))
                    continue
                decls.append("  // Selects %s (keeps it when already selected). %s() is the same, for reading" % (name, acc))
                decls.append("  // after is_%s()." % acc.rstrip("_"))
                decls.append("  %s set_%s();" % (view, acc.rstrip("_")))
                decls.append("  %s %s();" % (view, acc))
                defs.append("inline %s %s::%s() { return set_%s(); }" % (view, me, acc, acc.rstrip("_")))
                defs.append("inline %s %s::set_%s() { return %s(node()[\"%s\"]); }" %
                            (view, me, acc.rstrip("_"), view, name))
            else:
                if ft.kind == "Null":
                    decls.append("  %s& set_%s() { node()[\"%s\"]; return *this; }" % (me, acc.rstrip("_"), name))
                else:
                    decls.append("  %s %s();" % (view, acc))
                    defs.append("inline %s %s::%s() { return %s(node()[\"%s\"]); }" % (view, me, acc, view, name))
                if optional:
                    decls.append("  bool has_%s() const { return node().has(\"%s\"); }" % (acc.rstrip("_"), name))
                    decls.append("  %s& clear_%s() { node().remove(\"%s\"); return *this; }" %
                                 (me, acc.rstrip("_"), name))
            setter = self.setter_arg(ftype)
            if setter is not None:
                decls.append("  %s& set_%s(%s);" % (me, acc.rstrip("_"), setter[0]))
                defs.append("inline %s& %s::set_%s(%s) { %s(node()[\"%s\"]).%s; return *this; }" %
                            (me, me, acc.rstrip("_"), setter[0], view, name, setter[1]))
        decls.append("};")
        decls.append("")

    def emit(self, ns, roots, header_guard_comment):
        for r in roots:
            idx = next(i for i, t in enumerate(self.types) if t.name == r)
            self.reach(idx, ident(r))
        enums, fwd, decls, defs = [], [], [], []
        classes = 0
        for index in self.order:
            t = self.types[index]
            if t.kind == "Enumerated":
                self.emit_enum(enums, index)
            elif t.kind in ("Sequence", "Choice"):
                fwd.append("class %s;" % self.cname[index])
                self.emit_class(decls, defs, index)
                classes += 1
        out = GENERATED_HEAD + [
            "// %s: %d types with typed views (%d classes, %d enumerations, the rest scalar views)." %
            (header_guard_comment, len(self.order), classes, len(enums)),
            "",
            "#include <cstdint>",
            "#include <string_view>",
            "#include <vector>",
            "",
            "#include \"platform/asn1/Typed.h\"",
            "",
            "namespace asn1 {",
            "namespace %s {" % ns,
            "",
        ]
        out += ["// Fingerprint of the descriptor tables these views were generated from (see viewgen.py).",
                "inline constexpr std::uint64_t kTablesFingerprint = 0x%016xULL;" % fingerprint(self.fields, self.types),
                ""]
        out += enums + [""] + fwd + [""] + decls + defs
        out += ["", "}  // namespace %s" % ns, "}  // namespace asn1", ""]
        return out


    # ---- read-only views ------------------------------------------------------------------
    def read_expr(self, index):
        """C++ type of the read-only view of type `index` (inside namespace read)."""
        t = self.types[index]
        if t.kind in ("Sequence", "Choice"):
            return self.cname[index]
        if t.kind == "Enumerated":
            return "typed::ReadEnum<::asn1::%s::%s>" % (self.ns, self.cname[index])
        if t.kind == "Integer":
            return "typed::ReadInt"
        if t.kind == "Boolean":
            return "typed::ReadBool"
        if t.kind == "Null":
            return "typed::ReadNull"
        if t.kind == "BitString":
            return "typed::ReadBits"
        if t.kind == "OctetString":
            if self.typed_contents(t):
                return "typed::ReadContaining<%s>" % self.read_expr(t.inner)
            return "typed::ReadOctets"
        if t.kind == "CharString":
            return "typed::ReadText"
        if t.kind == "SequenceOf":
            return "typed::ReadListOf<%s>" % self.read_expr(t.inner)
        return "typed::ReadOpen"

    def emit_read_class(self, decls, defs, index):
        t = self.types[index]
        me = self.cname[index]
        self.class_head(decls, index, "ReadView", ", read only")
        for name, ftype, optional in self.members(t):
            acc = ident(name)
            if acc in READ_RESERVED:
                raise SystemExit("component %s of %s clashes with a read view's own member" % (name, t.name))
            view = self.read_expr(ftype)
            if t.kind == "Choice":
                number = self.alternative_number(t, name)
                decls.append("  bool is_%s() const { return chose(%d); }" % (acc.rstrip("_"), number))
                if self.types[ftype].kind == "Null":
                    continue
                decls.append("  %s %s() const;" % (view, acc))
                defs.append("inline %s %s::%s() const { return %s(alternative(%d)); }" % (view, me, acc, view, number))
            else:
                if optional:
                    decls.append("  bool has_%s() const { return component(\"%s\") != nullptr; }" %
                                 (acc.rstrip("_"), name))
                if self.types[ftype].kind == "Null":
                    continue
                decls.append("  %s %s() const;" % (view, acc))
                defs.append("inline %s %s::%s() const { return %s(component(\"%s\")); }" % (view, me, acc, view, name))
        decls.append("};")
        decls.append("")

    def emit_read(self, views_header, title):
        fwd, decls, defs = [], [], []
        classes = 0
        for index in self.order:
            if self.types[index].kind in ("Sequence", "Choice"):
                fwd.append("class %s;" % self.cname[index])
                self.emit_read_class(decls, defs, index)
                classes += 1
        out = GENERATED_HEAD + [
            "// %s, read only: %d classes over the types of %s (the enumerations are" %
            (title, classes, views_header),
            "// those of the building views). Reading never creates a component (Typed.h, ReadView).",
            "",
            "#include <cstdint>",
            "",
            "#include \"platform/asn1/Typed.h\"",
            "#include \"platform/asn1/generated/%s\"" % views_header,
            "",
            "namespace asn1 {",
            "namespace %s {" % self.ns,
            "namespace read {",
            "",
        ]
        out += ["// Fingerprint of the descriptor tables these views were generated from (see viewgen.py).",
                "inline constexpr std::uint64_t kTablesFingerprint = 0x%016xULL;" % fingerprint(self.fields, self.types),
                ""]
        out += fwd + [""] + decls + defs
        out += ["", "}  // namespace read", "}  // namespace %s" % self.ns, "}  // namespace asn1", ""]
        return out


# The first lines of every generated header.
GENERATED_HEAD = [
    "#pragma once",
    "// Generated by platform/asn1/gen/viewgen.py from the descriptor tables. Do not edit:",
    "// change the generator and run it again.",
    "//",
]

# Members of typed::ReadView and its scalar views that no component accessor may take.
READ_RESERVED = {"present", "node", "component", "alternative", "chose", "get", "index", "size", "data", "at",
                 "contained", "kTypeName"}


def main():
    """viewgen.py WHICH TABLES VIEWS [READ_VIEWS]: the building views, and with READ_VIEWS the
    read-only views over the same types."""
    which, tables, output = sys.argv[1], sys.argv[2], sys.argv[3]
    fields, types = read_tables(tables)
    gen = Gen(fields, types)
    gen.ns = which
    title = {"rrc": "LTE RRC", "s1ap": "S1AP"}[which]
    lines = gen.emit(which, ROOTS[which], title)
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    print("%s: %d types with typed views" % (which, len(gen.order)))
    if len(sys.argv) > 4:
        import os
        lines = gen.emit_read(os.path.basename(output), title)
        with open(sys.argv[4], "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        print("%s: read-only views in %s" % (which, sys.argv[4]))


if __name__ == "__main__":
    main()
