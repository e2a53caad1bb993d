#!/usr/bin/env python3
"""Fails when a walk-through names a function that the tree does not define.

Reads the given Markdown files (default: docs/flows.md) for every hop written as
`path/to/file.ext:name` in backticks (name may be qualified, `Class::method`, as the file
writes it) and checks that the file exists below ROOT and defines the function: the name,
followed by its parameter list, followed by a body (`{`), a constructor's initialiser list
(`:`) or the qualifiers before a body (const, override, noexcept, final, a trailing return
type). A call (`name(...);`) or a declaration alone does not count.

Usage: check-flows.py [--root ROOT] [DOC...]   (ROOT defaults to the tree this script lives in)
Exit status 0 when every hop is defined, 1 with one line per missing one otherwise.
"""
import argparse
import os
import re
import sys

HOP = re.compile(r"`([\w./+-]+\.(?:cpp|cc|h|hpp|inc|py|sh)):([A-Za-z_~][\w:~]*)`")
QUALIFIERS = re.compile(r"\s*(const|override|noexcept|final|volatile|&&|&)\b\s*")
TRAILING_RETURN = re.compile(r"\s*->\s*[\w:<>,\s*&]+?(?=\{)")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def closing_paren(text, start):
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


def defines(text, name):
    for m in re.finditer(r"(?<![\w:.>])" + re.escape(name) + r"\s*\(", text):
        end = closing_paren(text, m.end() - 1)
        if end < 0:
            continue
        rest = text[end + 1:]
        while True:
            q = QUALIFIERS.match(rest)
            if not q or not q.group(0).strip():
                break
            rest = rest[q.end():]
        t = TRAILING_RETURN.match(rest)
        if t:
            rest = rest[t.end():]
        rest = rest.lstrip()
        if rest.startswith("{") or (rest.startswith(":") and not rest.startswith("::")):
            return True
    return False


def hops(doc):
    with open(doc, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            for m in HOP.finditer(line):
                yield number, m.group(1), m.group(2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("docs", nargs="*")
    args = parser.parse_args()
    docs = args.docs or [os.path.join(args.root, "docs", "flows.md")]
    missing, checked, texts = [], 0, {}
    for doc in docs:
        for number, path, name in hops(doc):
            checked += 1
            full = os.path.join(args.root, path)
            if path not in texts:
                try:
                    with open(full, encoding="utf-8", errors="replace") as f:
                        texts[path] = strip_comments(f.read())
                except OSError:
                    texts[path] = None
            if texts[path] is None:
                missing.append("%s:%d: %s: no such file" % (doc, number, path))
            elif not defines(texts[path], name):
                missing.append("%s:%d: %s does not define %s" % (doc, number, path, name))
    for line in missing:
        print(line)
    if checked == 0:
        print("flows: no hop found in %s" % ", ".join(docs))
        return 1
    if missing:
        print("flows: %d of %d hops not defined" % (len(missing), checked))
        return 1
    print("flows: all %d hops defined" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
