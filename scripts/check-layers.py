#!/usr/bin/env python3
"""Fails when a lower layer includes a higher one.

Layers, lowest first: platform < framework < application < programs and sim (upcore, radio,
tools, libheapwatch, sim) < tests (the shared test support). A source may include headers of
its own layer or below; test and benchmark sources (below a tests/, bench/ folder) may also
include the shared test support. Includes name their module from the top
("framework/common/GblBase.h"), so the first path element of an include is its layer.
The links between libraries are checked by CMake at configure time (cmake/EnbModule.cmake).

Usage: check-layers.py [ROOT]   (ROOT defaults to the tree this script lives in)
Exit status 0 when the tree keeps its layers, 1 with one line per back-edge otherwise.
"""
import os
import re
import sys

LAYERS = [
    ("platform",),
    ("framework",),
    ("application",),
    ("upcore", "radio", "tools", "libheapwatch", "sim"),
    ("tests",),
]
RANK = {top: rank for rank, tops in enumerate(LAYERS) for top in tops}
TESTS_RANK = RANK["tests"]
SOURCES = (".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".inc", ".def")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TEST_FOLDERS = {"tests", "bench"}


def back_edges(root):
    for top in RANK:
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            rel_folder = os.path.relpath(folder, root)
            parts = rel_folder.split(os.sep)
            own = RANK[parts[0]]
            may_use_tests = bool(TEST_FOLDERS.intersection(parts[1:]))
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or "/" not in m.group(1):
                            continue
                        target = RANK.get(m.group(1).split("/", 1)[0])
                        if target is None or target <= own:
                            continue
                        if target == TESTS_RANK and may_use_tests:
                            continue
                        yield "%s:%d: includes %s" % (os.path.join(rel_folder, name), number, m.group(1))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    edges = list(back_edges(root))
    for e in edges:
        print(e)
    if edges:
        print("layering: %d include(s) of a higher layer "
              "(platform < framework < application < programs and sim)" % len(edges))
        return 1
    print("layering: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
