#!/usr/bin/env python3
"""Plants one-line faults one at a time and reports which the tests catch.

Usage: scripts/plant-faults.py FAULTS BUILD_DIR CTEST_REGEX [--target T ...]

FAULTS holds one fault a line: `path<TAB>old text<TAB>new text` (path relative to the
checkout; the old text must occur exactly once in the file). Blank lines and lines starting
with '#' are skipped. Each fault is applied, the build run, the tests matching CTEST_REGEX
run, and the file restored byte for byte whatever happens. A fault counts as caught when the
build or a test fails. Nothing is committed; the checkout is left as it was found.
"""
import argparse
import pathlib
import subprocess
import sys


def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def main():
    p = argparse.ArgumentParser()
    p.add_argument("faults")
    p.add_argument("build")
    p.add_argument("regex")
    p.add_argument("--target", action="append", default=[])
    p.add_argument("-j", default="8")
    a = p.parse_args()
    root = pathlib.Path(__file__).resolve().parent.parent
    caught = planted = 0
    for n, line in enumerate(pathlib.Path(a.faults).read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        path, old, new = line.split("\t")
        f = root / path
        original = f.read_bytes()
        text = original.decode()
        if text.count(old) != 1:
            print(f"{n}: SKIPPED ({text.count(old)} matches) {path}: {old}")
            continue
        try:
            f.write_text(text.replace(old, new))
            build = ["cmake", "--build", a.build, "-j", a.j]
            for t in a.target:
                build += ["--target", t]
            failed = run(build, root) != 0
            how = "build" if failed else ""
            if not failed:
                failed = run(["ctest", "--test-dir", a.build, "-j", a.j, "-R", a.regex], root) != 0
                how = "test" if failed else ""
        finally:
            f.write_bytes(original)
        planted += 1
        caught += failed
        print(f"{n}: {'caught (' + how + ')' if failed else 'MISSED'} {path}: {old!r} -> {new!r}", flush=True)
    # Rebuild the restored tree so the build directory matches the checkout again.
    run(["cmake", "--build", a.build, "-j", a.j], root)
    print(f"caught {caught} of {planted}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
