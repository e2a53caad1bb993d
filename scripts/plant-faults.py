#!/usr/bin/env python3
"""Plants one-line faults one at a time and reports which the tests catch.

Usage: scripts/plant-faults.py FAULTS BUILD_DIR [CTEST_REGEX] [--target T ...] [--only N ...]
       scripts/plant-faults.py FAULTS BUILD_DIR --random N [--seed S] [--source GLOB ...] [--emit FILE]

FAULTS holds one fault a line: `path<TAB>old text<TAB>new text` (path relative to the
checkout; the old text must occur exactly once in the file, or `path@K` names its K-th
occurrence, counted from 1). A fourth field
`equivalent: reason` marks a fault that changes no behaviour a caller can see: it is not
planted, and it is listed with its reason and left out of the percentage. Blank lines and
lines starting with '#' are skipped, except the directives `#!regex R` (the tests to run
when no CTEST_REGEX is given) and `#!target T` (a build target, as --target; when none is
named the whole tree is built). The unmodified tree is built and its tests run first: when
that build or a test fails, nothing is planted (a failing baseline would count every fault as
caught). Then each fault is applied, the build run, the tests matching the regex run, and the
file restored byte for byte whatever happens. A fault counts as caught when a test fails; a
fault that does not build is counted as not planted (the compiler, not the tests, refused it)
and left out of the percentage. A fault whose tests run three times as long as the unmodified
tree's (and at least --hang-margin seconds, 60 unless given, longer) has made a test hang: the
run is stopped, every process it started killed, and the fault counts as caught, without
waiting out each test's own time-out. --only N plants just the fault of line N (repeat it for
more). Nothing is committed; the checkout is left as it was found.

Random mode: --random N [--seed S] draws N faults nobody chose from the source files the list
names with `#!source GLOB` lines (or --source GLOB), instead of planting the list's own lines.
A glob `file::function` (as `#!source upcore/main/Stats.cpp::countStart`) draws from that
function's body only, for a list that covers part of a file. It picks a line at random, then
one operator fault of that line (scripts/fault_operators.py:
a comparison flipped or its bound moved, a constant +-1, && <-> ||, a condition negated, a
statement dropped, a boolean, enumerator or argument order changed), and plants it the same
way. The seed is printed, so a run can be repeated; a run without --seed takes the clock's
microseconds as its seed, so a habit of drawing cannot be tuned to one seed the tests were written on
(and draws started side by side in the same second still draw apart). Each fault
the tests miss is printed in the list format, ready to be pasted into the list with an
`equivalent: reason` or to be caught by a new test; --emit FILE writes those lines to FILE.
A drawn fault that makes the same file as a list line marked `equivalent:` is not planted: it is
counted as equivalent with the list's reason and left out of the percentage, as in a list run.
"""
import argparse
import glob
import json
import os
import pathlib
import random
import re
import signal
import subprocess
import sys
import time

import fault_operators
from ctest_view import ctest_view


def kill_session(sid):
    """Kills every process of session sid: ctest, its tests and what they started in groups of
    their own (the test fixtures' servers), which a kill of one process group would leave."""
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            if int(fields[3]) == sid:
                os.kill(int(entry.name), signal.SIGKILL)
        except (OSError, IndexError, ValueError):
            continue  # gone meanwhile


def run(cmd, cwd, deadline=None):
    """The command's exit code, or None when it outlived deadline seconds and was stopped."""
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        return p.wait(timeout=deadline)
    except subprocess.TimeoutExpired:
        kill_session(p.pid)
        p.wait()
        return None
    except BaseException:
        # A stop (SIGTERM) while a build or the tests run: they end with it, so that no compiler
        # goes on to write a fault's object after its file is restored (the next build would
        # then keep the fault), and no test of it goes on running.
        kill_session(p.pid)
        p.wait()
        raise


def builds(build_dir, targets, jobs, root):
    cmd = ["cmake", "--build", build_dir, "-j", jobs]
    for t in targets:
        cmd += ["--target", t]
    return run(cmd, root) == 0


class Tests:
    """The list's tests, run whole. A fault that makes them outlive the unmodified tree's run by
    far (three times its length, and at least `margin` seconds more) has made a test hang: the run
    is stopped and the fault counts as caught, without waiting out each test's own time-out."""

    def __init__(self, build_dir, regex, jobs, root, margin):
        # The benchmarks' runs (label bench) are left out: they time real paths, which catches no
        # planted fault a list's own tests would miss, and they are the longest tests there are.
        self.cmd = ["ctest", "--test-dir", build_dir, "-j", jobs, "--no-tests=error", "--timeout", "300", "-R", regex,
                    "-LE", BENCH_LABEL]
        self.root, self.margin, self.deadline = root, margin, None

    def baseline(self):
        """True when the unmodified tree's tests pass; their time sets the deadline of a fault's run."""
        start = time.monotonic()
        ok = run(self.cmd, self.root) == 0
        took = time.monotonic() - start
        self.deadline = max(3 * took, took + self.margin)
        return ok

    def verdict(self):
        """'pass', 'fail' or 'hung' (stopped at the deadline: a failure)."""
        code = run(self.cmd, self.root, self.deadline)
        return "hung" if code is None else "pass" if code == 0 else "fail"


def listed_tests(build_dir):
    """ctest's listing of the build's tests (its json-v1 "tests"), or (None, why), made from a view
    of the build (scripts/ctest_view.py) so that the build's own run keeps its log."""
    with ctest_view(build_dir) as view:
        shown = subprocess.run(["ctest", "--test-dir", view, "--show-only=json-v1"], capture_output=True, text=True)
    if shown.returncode != 0:
        return None, shown.stderr.strip()
    return json.loads(shown.stdout).get("tests", []), ""


BENCH_LABEL = "bench"


def labels_of(test):
    """The labels ctest's listing gives a test."""
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            return prop["value"]
    return []


def unbuilt_tests(build_dir, regex, targets):
    """The tests the regex runs whose programs no listed target rebuilds, as (test, program).

    A program is a file of the build folder that the test's command names or that it declares
    with REQUIRED_FILES (a script's programs); it is rebuilt when its name is a listed target. Such
    a test would run the unmodified build with every fault planted and never catch one. With no
    target listed the whole tree is built, so every test is rebuilt."""
    if not targets:
        return []
    tests, why = listed_tests(build_dir)
    if tests is None:
        return [("(ctest --show-only failed)", why)]
    build = os.path.realpath(build_dir) + os.sep
    unbuilt = []
    for test in tests:
        if not re.search(regex, test["name"]) or BENCH_LABEL in labels_of(test):
            continue
        named = list(test.get("command", []))
        for prop in test.get("properties", []):
            if prop["name"] == "REQUIRED_FILES":
                named += prop["value"]
        for arg in named:
            path = os.path.realpath(arg)
            if path.startswith(build) and os.path.isfile(path) and os.access(path, os.X_OK) \
                    and os.path.basename(path) not in targets:
                unbuilt.append((test["name"], os.path.relpath(path, build)))
    return unbuilt


def outcome(built, verdict, deadline):
    if not built:
        return "NOT PLANTED (does not build)"
    if verdict == "hung":
        return f"caught (hung: stopped after {deadline:.0f} s)"
    return "caught" if verdict == "fail" else "MISSED"


def read_faults(path):
    """The fault lines as (line number, fields) and the file's directives."""
    faults, regex, targets, sources = [], None, [], []
    try:
        text = pathlib.Path(path).read_text()
    except (OSError, UnicodeDecodeError) as e:
        sys.exit(f"plant-faults.py: cannot read the fault list {path}: {getattr(e, 'strerror', None) or e}"
                 " (the lists are in scripts/faults/)")
    for n, line in enumerate(text.splitlines(), 1):
        if line.startswith("#!regex "):
            regex = line[len("#!regex "):].strip()
        elif line.startswith("#!source "):
            sources.append(line[len("#!source "):].strip())
        elif line.startswith("#!target "):
            targets.append(line[len("#!target "):].strip())
        elif line.strip() and not line.startswith("#"):
            fields = line.split("\t")
            if len(fields) not in (3, 4) or (len(fields) == 4 and not fields[3].startswith("equivalent:")):
                sys.exit(f"{path}:{n}: want path<TAB>old<TAB>new[<TAB>equivalent: reason]")
            faults.append((n, fields))
    return faults, regex, targets, sources


def list_line(text, at, old, new, path):
    """The list-format line of a fault: the changed line, with its occurrence when not unique."""
    old_s, new_s = old.strip(), new.strip() or ";"
    found = text.count(old_s)
    if found == 1:
        return f"{path}\t{old_s}\t{new_s}"
    k = text.count(old_s, 0, at + len(old) - len(old.lstrip())) + 1
    return f"{path}@{k}\t{old_s}\t{new_s}"


def apply_fault(text, old, new, occurrence):
    """text with the occurrence-th (0: the only) match of old replaced, or None when it does not match."""
    found = text.count(old)
    if (found != 1 and not occurrence) or (occurrence and not 1 <= occurrence <= found):
        return None
    at = -1
    for _ in range(max(occurrence, 1)):
        at = text.find(old, at + 1)
    return text[:at] + new + text[at + len(old):]


def split_path(path):
    """path@K as (path, K); a plain path as (path, 0)."""
    if "@" in path:
        path, k = path.rsplit("@", 1)
        return path, int(k)
    return path, 0


def marked_equivalent(root, faults):
    """The files the list's equivalent faults make, mapped to (list line, reason).

    A drawn fault is judged by the file it makes, not by how its line was written, so a list
    line trimmed or numbered by hand still matches the draw that plants the same change."""
    marked = {}
    for n, fields in faults:
        if len(fields) != 4:
            continue
        path, occurrence = split_path(fields[0])
        f = root / path
        if not f.is_file():
            continue
        changed = apply_fault(f.read_text(), fields[1], fields[2], occurrence)
        if changed is not None:
            marked[(f.resolve(), changed)] = (n, fields[3][len("equivalent:"):].strip())
    return marked


def closing(code, at, pair):
    """The offset of the bracket that closes the one at `at` (pair: "()" or "{}"), -1 when none."""
    depth = 0
    for k in range(at, len(code)):
        depth += {pair[0]: 1, pair[1]: -1}.get(code[k], 0)
        if depth == 0:
            return k
    return -1


def function_lines(path, lines, name):
    """The indexes of the lines of function `name`'s definition in `lines`, from the line of its
    opening brace to that of its closing one (brackets matched in the code, literals and comments
    masked)."""
    code = "\n".join(fault_operators.code_mask(line) for line in lines)
    after_parameters = re.compile(r"\s*(?:const\b\s*)?(?:noexcept\b\s*)?(?:override\b\s*)?\{")
    for m in re.finditer(r"\b" + re.escape(name) + r"\s*\(", code):
        shut = closing(code, m.end() - 1, "()")
        body = after_parameters.match(code, shut + 1) if shut >= 0 else None
        if body is None:
            continue  # a call or a declaration
        end = closing(code, body.end() - 1, "{}")
        if end >= 0:
            return range(code.count("\n", 0, body.end()), code.count("\n", 0, end) + 1)
    sys.exit(f"no definition of {name} in {path} to draw from")


def draw_random(root, globs, count, seed, operators=None):
    """count faults (path, offset of the line, old line, new line, operator), drawn line first;
    with `operators`, of those operators only (a line is drawn among the lines that have one).

    A glob `file::function` draws from that function's body only (its lines as function_lines
    finds them); a plain glob from the whole of each file."""
    named = {}  # path -> the functions to draw from, or None for the whole file
    for g in globs:
        pattern, _, function = g.partition("::")
        for p in glob.glob(str(root / pattern), recursive=True):
            if not function or named.get(p, ()) is None:
                named[p] = None
            else:
                named.setdefault(p, []).append(function)
    paths = sorted(named)
    if not paths:
        sys.exit("no source file to draw from: give #!source lines or --source")
    texts = {p: pathlib.Path(p).read_text() for p in paths}
    headers = [pathlib.Path(h).read_text() for p in paths for h in glob.glob(str(pathlib.Path(p).parent / "*.h"))]
    neighbours = fault_operators.enumerators(list(texts.values()) + headers)
    by_line = {}
    for p, text in texts.items():
        lines = text.split("\n")
        offsets = [0]
        for line in lines:
            offsets.append(offsets[-1] + len(line) + 1)
        wanted = None if named[p] is None else {i for f in named[p] for i in function_lines(p, lines, f)}
        for i, new, op in fault_operators.candidates(lines, neighbours):
            if (wanted is None or i in wanted) and (operators is None or op in operators):
                by_line.setdefault((p, i), []).append((offsets[i], lines[i], new, op))
    rng = random.Random(seed)
    keys = sorted(by_line)
    rng.shuffle(keys)
    return [(p, *rng.choice(by_line[(p, i)])) for p, i in keys[:count]]


def plant_random(a, root, globs, tests, targets, faults):
    seed, origin = (a.seed, "") if a.seed is not None else (time.time_ns() // 1000, " (from the clock)")
    only = f" (operators {a.operators} only)" if a.operators else ""
    print(f"random faults: seed {seed}{origin}, at most {a.random} (one a line) drawn from {', '.join(globs)}{only}",
          flush=True)
    caught = planted = unbuilt = equivalent = 0
    missed = []
    marked = marked_equivalent(root, faults)
    operators = set(a.operators.split(",")) if a.operators else None
    draws = draw_random(root, globs, a.random, seed, operators)
    for k, (path, at, old, new, op) in enumerate(draws, 1):
        f = pathlib.Path(path)
        rel = f.relative_to(root).as_posix()
        original = f.read_bytes()
        text = original.decode()
        lineno = text.count("\n", 0, at) + 1
        changed = text[:at] + new + text[at + len(old):]
        mark = marked.get((f.resolve(), changed))
        if mark:
            equivalent += 1
            print(f"R{k}: EQUIVALENT {rel}:{lineno} ({op}): {old.strip()!r} -> {new.strip()!r} "
                  f"(list line {mark[0]}: {mark[1]})", flush=True)
            continue
        entry = list_line(text, at, old, new, rel)
        try:
            f.write_text(changed)
            built = builds(a.build, targets, a.j, root)
            verdict = tests.verdict() if built else None
        finally:
            f.write_bytes(original)
        failed = built and verdict != "pass"
        print(f"R{k}: {outcome(built, verdict, tests.deadline)} {rel}:{lineno} ({op}): {old.strip()!r} -> {new.strip()!r}",
              flush=True)
        if not built:
            unbuilt += 1
            continue
        planted += 1
        caught += failed
        if not failed:
            missed.append(entry)
    builds(a.build, targets, a.j, root)
    share = f"{100.0 * caught / planted:.0f} %" if planted else "-"
    print(f"seed {seed}: drawn {len(draws)}, not building {unbuilt}, equivalent {equivalent} (marked in the list), "
          f"planted {planted}, caught {caught} ({share})")
    if missed:
        print("missed, in the list format:")
        print("\n".join(missed))
    if a.emit:
        pathlib.Path(a.emit).write_text("".join(line + "\n" for line in missed))
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("faults")
    p.add_argument("build")
    p.add_argument("regex", nargs="?")
    p.add_argument("--target", action="append", default=[])
    p.add_argument("--only", action="append", type=int, default=[])
    p.add_argument("-j", default="8")
    p.add_argument("--random", type=int, help="draw this many operator faults instead of the list's")
    p.add_argument("--seed", type=int, help="the draw's seed; without it the clock's microseconds, printed")
    p.add_argument("--source", action="append", default=[], help="glob of files to draw from")
    p.add_argument("--operators", help="draw only faults of these operators (comma-separated: operand,mask,modulo,shift,...)")
    p.add_argument("--emit", help="write the missed random faults here, in the list format")
    p.add_argument("--hang-margin", type=float, default=60.0,
                   help="seconds a fault's test run may outlive the unmodified run's before it counts as hung")
    a = p.parse_args()
    # A stop (SIGTERM) ends the run through the restore below, never with a fault left in place.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    root = pathlib.Path(__file__).resolve().parent.parent
    faults, regex, targets, sources = read_faults(a.faults)
    if not os.path.isfile(os.path.join(a.build, "CMakeCache.txt")):
        sys.exit(f"plant-faults.py: {a.build} is no configured build folder (configure and build it first,"
                 " e.g. with `make test`)")
    regex = a.regex or regex
    targets = a.target or targets
    if not regex:
        sys.exit("no test regex: give CTEST_REGEX or a #!regex line")
    unbuilt = unbuilt_tests(a.build, regex, targets)
    if unbuilt:
        sys.exit("the list's tests run programs no #!target rebuilds, so they would test the unmodified build: "
                 + ", ".join(f"{test} runs {program}" for test, program in unbuilt))
    tests = Tests(a.build, regex, a.j, root, a.hang_margin)
    if not builds(a.build, targets, a.j, root) or not tests.baseline():
        sys.exit("the unmodified tree does not build or its tests fail: nothing planted")
    if a.random:
        return plant_random(a, root, a.source or sources, tests, targets, faults)
    caught = planted = equivalent = skipped = unbuilt = 0
    missed = []
    for n, fields in faults:
        if a.only and n not in a.only:
            continue
        path, old, new = fields[:3]
        path, occurrence = split_path(path)
        if len(fields) == 4:
            equivalent += 1
            print(f"{n}: EQUIVALENT {path}: {old!r} -> {new!r} ({fields[3][len('equivalent:'):].strip()})")
            continue
        f = root / path
        original = f.read_bytes()
        text = original.decode()
        changed = apply_fault(text, old, new, occurrence)
        if changed is None:
            skipped += 1
            print(f"{n}: SKIPPED ({text.count(old)} matches) {path}: {old}")
            continue
        try:
            f.write_text(changed)
            built = builds(a.build, targets, a.j, root)
            verdict = tests.verdict() if built else None
        finally:
            f.write_bytes(original)
        failed = built and verdict != "pass"
        if not built:
            unbuilt += 1
            print(f"{n}: NOT PLANTED (does not build) {path}: {old!r} -> {new!r}", flush=True)
            continue
        planted += 1
        caught += failed
        if not failed:
            missed.append(n)
        print(f"{n}: {outcome(built, verdict, tests.deadline)} {path}: {old!r} -> {new!r}", flush=True)
    # Rebuild the restored tree so the build directory matches the checkout again.
    builds(a.build, targets, a.j, root)
    share = f"{100.0 * caught / planted:.0f} %" if planted else "-"
    print(f"planted {planted}, caught {caught} ({share}), equivalent {equivalent} (not planted), "
          f"not building {unbuilt} (not planted), skipped {skipped}")
    if missed:
        print("missed lines: " + " ".join(str(n) for n in missed))
    return 1 if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
