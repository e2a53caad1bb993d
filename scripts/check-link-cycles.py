#!/usr/bin/env python3
"""Fails when the libraries of the tree link each other in a cycle.

Reads every CMakeLists.txt below ROOT (build folders and hidden folders left out): the
libraries are the targets of add_library, the links the names of those libraries that a
target_link_libraries call of one of them lists (PUBLIC, PRIVATE and INTERFACE alike;
names that are not libraries of the tree, such as system packages, are not links here).
A cycle means that neither library can be built, tested or understood without the other:
one of them should reach the other through a narrow interface installed at start-up, or
the two should be one library.

Usage: check-link-cycles.py [ROOT]   (ROOT defaults to the tree this script lives in)
Exit status 0 without a cycle, 1 with one line per cycle ("a -> b -> a") otherwise.
"""
import os
import re
import sys

CALL = re.compile(r"\b(add_library|target_link_libraries)\s*\(", re.IGNORECASE)


def calls(text):
    """Yields (command, [arguments]) of the add_library and target_link_libraries calls."""
    text = re.sub(r"#[^\n]*", "", text)
    for m in CALL.finditer(text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        yield m.group(1).lower(), text[m.end():i - 1].split()


def link_graph(root):
    libraries, links = set(), {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build"))
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8", errors="replace") as f:
            for command, args in calls(f.read()):
                if not args:
                    continue
                if command == "add_library":
                    libraries.add(args[0])
                else:
                    links.setdefault(args[0], set()).update(args[1:])
    return {lib: sorted(d for d in links.get(lib, ()) if d in libraries and d != lib) for lib in sorted(libraries)}


def cycles(graph):
    """One cycle per strongly connected component of more than one library (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(path_round(graph, set(component), min(component)))

    for v in graph:
        if v not in index:
            visit(v)
    return found


def path_round(graph, component, start):
    """The shortest way from `start` back to itself inside its component."""
    previous, frontier = {start: None}, [start]
    while frontier:
        following = []
        for v in frontier:
            for w in graph[v]:
                if w == start:
                    way = [v]
                    while previous[way[-1]] is not None:
                        way.append(previous[way[-1]])
                    return [start] + list(reversed(way))[1:] + [start]
                if w in component and w not in previous:
                    previous[w] = v
                    following.append(w)
        frontier = following
    return [start, start]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    graph = link_graph(root)
    found = cycles(graph)
    for cycle in found:
        print(" -> ".join(cycle))
    if found:
        print("link cycles: %d among %d libraries" % (len(found), len(graph)))
        return 1
    print("link cycles: none among %d libraries" % len(graph))
    return 0


if __name__ == "__main__":
    sys.exit(main())
