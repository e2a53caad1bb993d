#!/usr/bin/env python3
"""Checks every fault list in scripts/faults against a configured build folder: its regex runs at
least one test, and every program those tests run is rebuilt by one of its #!target lines (the
planter's own check before it plants: a test whose program is not rebuilt runs the unmodified build
on every fault and can never catch one). Checks too that every list line still applies to its file
as the planter applies it (the old text found once, or its @K-th occurrence there): a line the
code moved away from is skipped by the planter and makes the list's run fail.

And every source file of the product (the .cpp and .c files of the deliverables' folders, their
tests, benchmarks, test helpers and fuzz targets left out) that changed since the lists were last drawn is named by a list (a
#!source glob or a line's path): scripts/faults/undrawn.txt records, with a digest of its contents,
each file no list named when they were; a file that is not named and not recorded so (changed since,
or new) fails the check, as does a record line of a file gone or named since. `--record` writes the
record anew from the tree, after the lists were drawn.

Usage: scripts/check-fault-lists.py BUILD_DIR
       scripts/check-fault-lists.py --record"""
import glob
import hashlib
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


# The deliverables' folders; platform/ (stand-ins), sim/ (simulated peers) and tests/ are not the product.
PRODUCT_TOPS = ("application", "framework", "upcore", "radio", "tools", "libheapwatch")
RECORD = here / "faults" / "undrawn.txt"
RECORD_HEAD = """# The product's source files no fault list named when the lists were last drawn, each with a digest
# of its contents then (scripts/check-fault-lists.py --record writes it; the check fails on a file
# that changed since, or is new, and that no list names).
"""


def product_sources():
    """The product's source files, as paths from the top of the tree."""
    found = []
    for top in PRODUCT_TOPS:
        for file in (root / top).rglob("*"):
            relative = file.relative_to(root)
            if file.suffix in (".cpp", ".c") and file.is_file() and not {"tests", "bench", "testing", "fuzz"} & set(relative.parts):
                found.append(relative.as_posix())
    return sorted(found)


def named_by_lists():
    """Every file a list names, by a #!source glob (a whole file or some of its functions) or a line."""
    named = set()
    for path in (here / "faults").glob("*.tsv"):
        faults, _, _, sources = planter.read_faults(path)
        for source in sources:
            pattern = source.partition("::")[0]
            named.update(pathlib.Path(p).relative_to(root).as_posix() for p in glob.glob(str(root / pattern), recursive=True))
        named.update(planter.split_path(fault[0])[0] for _, fault in faults)
    return named


def digest(path):
    return hashlib.sha256((root / path).read_bytes()).hexdigest()[:16]


def read_record():
    """The record's files and their digests, and its malformed lines."""
    recorded, wrong = {}, []
    if not RECORD.is_file():
        return recorded, [f"{RECORD.name}: missing (write it with scripts/check-fault-lists.py --record)"]
    for number, line in enumerate(RECORD.read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split()
        if len(fields) != 2:
            wrong.append(f"{RECORD.name}:{number}: want <digest> <path>")
            continue
        recorded[fields[1]] = fields[0]
    return recorded, wrong


def undrawn_changes():
    """Why each product file that changed since the lists were last drawn fails the check."""
    recorded, wrong = read_record()
    named = named_by_lists()
    sources = product_sources()
    for path in sources:
        if path in named:
            continue
        if path not in recorded:
            wrong.append(f"{path}: new since the lists were last drawn, and no list names it")
        elif recorded[path] != digest(path):
            wrong.append(f"{path}: changed since the lists were last drawn, and no list names it")
    present = set(sources)
    for path in sorted(recorded):
        if path not in present:
            wrong.append(f"{RECORD.name}: {path} is gone (write the record anew: --record)")
        elif path in named:
            wrong.append(f"{RECORD.name}: {path} is named by a list now (write the record anew: --record)")
    return wrong


def record():
    named = named_by_lists()
    lines = [f"{digest(p)} {p}" for p in product_sources() if p not in named]
    RECORD.write_text(RECORD_HEAD + "\n".join(lines) + "\n")
    print(f"{RECORD.name}: {len(lines)} of {len(product_sources())} product source files named by no list")
    return 0


def main():
    if sys.argv[1:] == ["--record"]:
        return record()
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    tests, why = planter.listed_tests(build)
    if tests is None:
        sys.exit(f"check-fault-lists.py: ctest cannot list the tests of {build}: {why}")
    names = [t["name"] for t in tests]
    wrong = undrawn_changes()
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
    print("\n".join(wrong) if wrong else "every list's lines apply, its tests are rebuilt by its targets, and every"
          " product file changed since the lists were drawn is named by one")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
