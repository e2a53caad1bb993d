#!/usr/bin/env python3
"""Fails when the tree breaks a rule its README states.

- placement: test sources (an `enb_test`'s sources, and every source that includes
  GoogleTest) lie below a `tests/` folder; benchmark sources (an `enb_benchmark`'s sources,
  and every source that includes Google Benchmark) below a `bench/` folder, and each
  `enb_benchmark` is declared in a `bench/` folder's CMakeLists.txt.
- named paths: a path from the top of the tree (`framework/...`, `upcore/...`, ...) or a
  file name of ours (`Foo.inc`, `check-layers.py`) named in a comment, a CMake or script
  comment, a Markdown or text file exists.
- no run logs in READMEs: no clock time of a run (`16:08:02`, `15:56–15:57`) and no path of
  one machine (`/work/...`, `/home/...`).

Usage: check-tree-rules.py [ROOT]   (ROOT defaults to the tree this script lives in)
Exit status 0 when the tree keeps the rules, 1 with one line per fault otherwise.
"""
import glob
import os
import re
import sys

TOPS = ("platform", "framework", "application", "upcore", "radio", "tools", "libheapwatch", "sim", "tests",
        "scripts", "docs", "cmake", ".ci")
CODE = (".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".inc", ".def", ".proto")
HASH_COMMENTED = (".py", ".sh", ".cmake", ".yml", ".yaml")
TEXT = (".md", ".txt")
OURS = r"(?:cpp|cc|h|hpp|inc|def|py|sh|cmake|proto)"
NAMED_PATH = re.compile(r"(?<![\w./<-])((?:%s)/[\w./{},+*-]*[\w}*/])" % "|".join(re.escape(t) for t in TOPS))
NAMED_FILE = re.compile(r"(?<![\w./<>$%%-])([A-Za-z_][\w+-]*\.%s)(?![\w/])" % OURS)
# Files of other projects (system and library headers) and files the build makes.
FOREIGN = re.compile(r"^(?:.*\.pb\.(?:h|cc)|.*_pb2\.py|gtest\.h|gmock\.h|benchmark\.h|hiredis\.h|nats\.h|"
                     r"libnetconf2.*|libyang.*|openssl.*|zlog\.h|CMakeLists\.txt|config\.h)$")
# Files named in comments that are not this tree's: scripts of the target board.
NOT_OURS = {
    "startup_confirm.sh": "the target's start-up confirmation script",
    "clocktrim.sh": "the target's start script of clocktrim",
}
PROGRAM = re.compile(r"\b(?:add_executable|enb_program|enb_test|enb_benchmark)\s*\(\s*([\w-]+)")
CLOCK = re.compile(r"\b(?:[01]\d|2[0-3]):[0-5]\d(?::[0-5]\d)?(?:\s*[–-]\s*(?:[01]\d|2[0-3]):[0-5]\d(?::[0-5]\d)?)?\s*(?:UTC)?")
MACHINE_PATH = re.compile(r"(?<![\w.])/(?:work|home|root|Users)/[\w./-]+")
TEST_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](?:gtest|gmock)/')
BENCH_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]benchmark/benchmark\.h[>"]')
SUPPORT = os.path.join("tests", "support") + os.sep  # the shared support of tests and benchmarks
DECLARATION = re.compile(r"\b(enb_test|enb_benchmark)\s*\(([^)]*)\)", re.S)


def walk(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs
                         if (not d.startswith(".") or d == ".ci") and not (rel == "." and d.startswith("build")))
        for name in sorted(files):
            yield os.path.normpath(os.path.join(rel, name))


def read(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        return f.read()


def below(rel, folder):
    return folder in rel.split(os.sep)[:-1]


def placement(root, files):
    for rel in files:
        if rel.endswith("CMakeLists.txt"):
            text = re.sub(r"#[^\n]*", "", read(root, rel))
            here = os.path.dirname(rel)
            for m in DECLARATION.finditer(text):
                kind, args = m.group(1), m.group(2).split()
                folders = ("tests",) if kind == "enb_test" else ("bench", "tests")
                if kind == "enb_benchmark" and not below(os.path.join(here, "x"), "bench"):
                    yield "%s: %s %s is declared outside a bench/ folder" % (rel, kind, args[0])
                sources = args[args.index("SOURCES") + 1:] if "SOURCES" in args else []
                for source in sources:
                    if source.isupper() or "$" in source:
                        break  # the next keyword, or a variable: the sources end
                    path = os.path.normpath(os.path.join(here, source))
                    if not any(below(path, f) for f in folders):
                        yield "%s: %s %s has source %s outside a %s/ folder" % (rel, kind, args[0], path, folders[0])
        elif rel.endswith(CODE):
            for number, line in enumerate(read(root, rel).splitlines(), 1):
                if TEST_INCLUDE.match(line) and not below(rel, "tests"):
                    yield "%s:%d: a test source outside a tests/ folder" % (rel, number)
                if BENCH_INCLUDE.match(line) and not below(rel, "bench") and not rel.startswith(SUPPORT):
                    yield "%s:%d: a benchmark source outside a bench/ folder" % (rel, number)


def commented(rel, text):
    """The parts of a file that are prose: comments of code and scripts, all of a text file."""
    if rel.endswith(TEXT):
        return text
    if rel.endswith(CODE):
        pattern = r'/\*.*?\*/|//[^\n]*|"(?:\\.|[^"\\\n])*"'
        return "\n".join(m.group(0) for m in re.finditer(pattern, text, re.S) if not m.group(0).startswith('"'))
    if rel.endswith(HASH_COMMENTED) or os.path.basename(rel) == "CMakeLists.txt" or "/" not in rel:
        return "\n".join(m.group(0) for m in re.finditer(r"#[^\n]*", text))
    return ""


def expand(path):
    """`a/{b,c}/d` as `a/b/d` and `a/c/d`."""
    m = re.search(r"\{([^{}]*)\}", path)
    if not m:
        return [path]
    return [p for choice in m.group(1).split(",") for p in expand(path[:m.start()] + choice + path[m.end():])]


def exists(root, rel, path, programs):
    """`path` names a file or folder from the top, from the naming file's folder or one above
    it, a program the build makes, or (cut short before a `<placeholder>`) the start of a
    file name."""
    path = path.rstrip("/.")
    if os.path.basename(path) in programs:
        return True
    folder = os.path.dirname(rel)
    while True:
        base = os.path.join(root, folder, path)
        if glob.glob(base) or glob.glob(base + "*"):
            return True
        if not folder:
            return False
        folder = os.path.dirname(folder)


def named_paths(root, files):
    names = {os.path.basename(f) for f in files}
    programs = {m.group(1) for f in files if os.path.basename(f) == "CMakeLists.txt"
                for m in PROGRAM.finditer(read(root, f))}
    for rel in files:
        if not rel.endswith(CODE + HASH_COMMENTED + TEXT) and os.path.basename(rel) != "CMakeLists.txt":
            continue
        prose = commented(rel, read(root, rel))
        for m in NAMED_PATH.finditer(prose):
            for path in expand(m.group(1)):
                if not exists(root, rel, path, programs):
                    yield "%s: names %s, which does not exist" % (rel, path)
        for m in NAMED_FILE.finditer(prose):
            name = m.group(1)
            if name not in names and name not in NOT_OURS and not FOREIGN.match(name):
                yield "%s: names %s, which no file of the tree is" % (rel, name)


def run_logs(root, files):
    for rel in files:
        if os.path.basename(rel) != "README.md":
            continue
        for number, line in enumerate(read(root, rel).splitlines(), 1):
            for pattern, what in ((CLOCK, "a clock time of a run"), (MACHINE_PATH, "a path of one machine")):
                m = pattern.search(line)
                if m and m.group(0).strip():
                    yield "%s:%d: %s (%s)" % (rel, number, what, m.group(0).strip())


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    files = list(walk(root))
    faults = list(placement(root, files)) + list(named_paths(root, files)) + list(run_logs(root, files))
    for f in faults:
        print(f)
    if faults:
        print("tree rules: %d fault(s)" % len(faults))
        return 1
    print("tree rules: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
