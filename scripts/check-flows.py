#!/usr/bin/env python3
"""Fails when a walk-through names a function the tree does not define, or a hop the walk
does not reach by a call.

Reads the given Markdown files (default: docs/flows.md) for every hop written as
`path/to/file.ext:name` in backticks (name may be qualified, `Class::method`, as the file
writes it) and checks two things:

1. The file exists below ROOT and defines the function: the name, followed by its parameter
   list, followed by a body (`{`), a constructor's initialiser list (`:`) or the qualifiers
   before a body (const, override, noexcept, final, a trailing return type). A call
   (`name(...);`) or a declaration alone does not count.
2. The walk follows calls. A walk is a `## ` section; it is cut into legs, and a leg starts
   at the walk's first hop and at every hop written right after the mark `↳` (a hop reached
   across a boundary: another program, a ring, a broker subject, a reactor channel, a
   callback installed earlier). Every other hop must be named (called, or passed on as a
   function) in the body of an earlier hop of its leg: the leg is a walk down one program's
   call tree, so a hop that no longer runs on the road, or runs on another, shows.

Usage: check-flows.py [--root ROOT] [DOC...]   (ROOT defaults to the tree this script lives in)
Exit status 0 when every hop is defined and reached, 1 with one line per fault otherwise.
"""
import argparse
import os
import re
import sys

HOP = re.compile(r"(↳\s*)?`([\w./+-]+\.(?:cpp|cc|h|hpp|inc|py|sh)):([A-Za-z_~][\w:~]*)`")
QUALIFIERS = re.compile(r"\s*(const|override|noexcept|final|volatile|&&|&)\b\s*")
TRAILING_RETURN = re.compile(r"\s*->\s*[\w:<>,\s*&]+?(?=\{)")


def blank(m):
    return re.sub(r"[^\n]", " ", m.group(0))


def strip_comments_and_literals(text):
    """The source with comments and string/character literals blanked, lines kept."""
    out, i = [], 0
    pattern = re.compile(r'/\*.*?\*/|//[^\n]*|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    for m in pattern.finditer(text):
        out.append(text[i:m.start()])
        token = m.group(0)
        out.append(blank(m) if token.startswith("/") else token[0] + " " * (len(token) - 2) + token[-1])
        i = m.end()
    out.append(text[i:])
    return "".join(out)


def matching(text, start, open_char, close_char):
    depth = 0
    for i in range(start, len(text)):
        if text[i] == open_char:
            depth += 1
        elif text[i] == close_char:
            depth -= 1
            if depth == 0:
                return i
    return -1


def body_of(text, name):
    """The body (between its braces) of the definition of `name`, or None when undefined."""
    for m in re.finditer(r"(?<![\w:.>])" + re.escape(name) + r"\s*\(", text):
        end = matching(text, m.end() - 1, "(", ")")
        if end < 0:
            continue
        rest_at = end + 1
        while True:
            q = QUALIFIERS.match(text, rest_at)
            if not q or not q.group(0).strip():
                break
            rest_at = q.end()
        t = TRAILING_RETURN.match(text, rest_at)
        if t:
            rest_at = t.end()
        while rest_at < len(text) and text[rest_at].isspace():
            rest_at += 1
        if text.startswith(":", rest_at) and not text.startswith("::", rest_at):
            # A constructor: the body is the first brace after the initialisers that is not
            # an initialiser's own `member{...}`.
            i = rest_at + 1
            while i < len(text):
                if text[i] == "(":
                    i = matching(text, i, "(", ")") + 1
                elif text[i] == "{" and not re.search(r"[\w>]\s*$", text[rest_at:i]):
                    break
                elif text[i] == "{":
                    i = matching(text, i, "{", "}") + 1
                else:
                    i += 1
                if i <= 0:
                    break
            rest_at = i
        if rest_at < len(text) and text[rest_at] == "{":
            close = matching(text, rest_at, "{", "}")
            if close > 0:
                return text[rest_at + 1:close]
    return None


def short_name(name):
    """What a caller writes: the last part of the name; a destructor's class, which the caller
    names where its object is made."""
    last = name.split("::")[-1]
    return last[1:] if last.startswith("~") else last


def walks(doc):
    """Each walk as a list of hops (line, path, name, starts_leg)."""
    current = []
    with open(doc, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("## "):
                if current:
                    yield current
                current = []
                continue
            for m in HOP.finditer(line):
                current.append((number, m.group(2), m.group(3), bool(m.group(1)) or not current))
    if current:
        yield current


class Tree:
    def __init__(self, root):
        self.root, self.texts = root, {}

    def text(self, path):
        if path not in self.texts:
            try:
                with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as f:
                    self.texts[path] = strip_comments_and_literals(f.read())
            except OSError:
                self.texts[path] = None
        return self.texts[path]


def check_walk(tree, doc, walk):
    faults, leg = [], []
    for number, path, name, starts_leg in walk:
        text = tree.text(path)
        if text is None:
            faults.append("%s:%d: %s: no such file" % (doc, number, path))
            body = None
        else:
            body = body_of(text, name)
            if body is None:
                faults.append("%s:%d: %s does not define %s" % (doc, number, path, name))
        if starts_leg:
            leg = []
        elif body is not None or text is not None:
            callee = re.compile(r"(?<![\w])" + re.escape(short_name(name)) + r"(?![\w])")
            if not any(callee.search(b) for _, b in leg if b is not None):
                faults.append("%s:%d: %s is not named by an earlier hop of its leg (%s)"
                              % (doc, number, name, ", ".join(n for n, _ in leg) or "none"))
        leg.append((name, body))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("docs", nargs="*")
    args = parser.parse_args()
    docs = args.docs or [os.path.join(args.root, "docs", "flows.md")]
    tree, faults, checked = Tree(args.root), [], 0
    for doc in docs:
        for walk in walks(doc):
            checked += len(walk)
            faults += check_walk(tree, doc, walk)
    for line in faults:
        print(line)
    if checked == 0:
        print("flows: no hop found in %s" % ", ".join(docs))
        return 1
    if faults:
        print("flows: %d fault(s) in %d hops" % (len(faults), checked))
        return 1
    print("flows: all %d hops defined and reached" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
