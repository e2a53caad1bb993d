#!/usr/bin/env python3
"""Checks every fault list in scripts/faults against a configured build folder: its regex runs at
least one test, and every program those tests run is rebuilt by one of its #!target lines (the
planter's own check before it plants: a test whose program is not rebuilt runs the unmodified build
on every fault and can never catch one). Checks too that every list line still applies to its file
as the planter applies it (the old text found once, or its @K-th occurrence there): a line the
code moved away from is skipped by the planter and makes the list's run fail.

Usage: scripts/check-fault-lists.py BUILD_DIR"""
import importlib.util
import pathlib
import re
import sys

here = pathlib.Path(__file__).resolve().parent
root = here.parent
sys.path.insert(0, str(here))
spec = importlib.util.spec_from_file_location("plant_faults", here / "plant-faults.py")
planter = importlib.util.module_from_spec(spec)
spec.loader.exec_module(planter)


def stale_lines(path, faults):
    """Why each of the list's lines does not apply to the tree, as list:line: reason."""
    wrong = []
    for number, fault in faults:
        source, occurrence = planter.split_path(fault[0])
        file = root / source
        if not file.is_file():
            wrong.append(f"{path.name}:{number}: {source} does not exist")
            continue
        text = file.read_text(encoding="utf-8", errors="surrogateescape")
        if planter.apply_fault(text, fault[1], fault[2], occurrence) is None:
            found = text.count(fault[1])
            where = f"occurrence {occurrence} of {found}" if occurrence else f"found {found} times, not once"
            wrong.append(f"{path.name}:{number}: its old text does not apply to {source} ({where})")
    return wrong


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    tests, why = planter.listed_tests(build)
    if tests is None:
        sys.exit(f"check-fault-lists.py: ctest cannot list the tests of {build}: {why}")
    names = [t["name"] for t in tests]
    wrong = []
    for path in sorted((here / "faults").glob("*.tsv")):
        faults, regex, targets, _ = planter.read_faults(path)
        wrong.extend(stale_lines(path, faults))
        if not regex:
            wrong.append(f"{path.name}: no #!regex line")
            continue
        if not any(re.search(regex, n) for n in names):
            wrong.append(f"{path.name}: its regex {regex} runs no test")
        for test, program in planter.unbuilt_tests(build, regex, targets):
            wrong.append(f"{path.name}: {test} runs {program}, which no #!target rebuilds")
    print("\n".join(wrong) if wrong else "every list's lines apply and its tests are rebuilt by its targets")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
