#!/usr/bin/env python3
"""readme_commands_build_folder: the README check runs each command against the build folder
it is given, wherever that is (`cmake -S . -B /elsewhere`): no command it runs still names the
checkout's `build` folder.

Usage: ReadmeBuildFolder.py ROOT"""
import importlib.util
import os
import re
import sys

root = sys.argv[1]
spec = importlib.util.spec_from_file_location("readme_check", os.path.join(root, "scripts/check-readme-commands.py"))
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

elsewhere = "/var/other place/enb build"
problems = []
cases = [
    ("ctest --test-dir build -R '^x$'", "ctest --test-dir '/var/other place/enb build' -R '^x$'"),
    ("build/sim/ue/asn1tool list", "'/var/other place/enb build'/sim/ue/asn1tool list"),
    ("cmake --build build", "cmake --build '/var/other place/enb build'"),
    ("echo x | build/tools/dsquery/dsquery", "echo x | '/var/other place/enb build'/tools/dsquery/dsquery"),
    ("make test BUILD=build-sanitize", "make test BUILD=build-sanitize"),
]
for command, expected in cases:
    got = check.with_build(command, elsewhere)
    if got != expected:
        problems.append(f"`{command}` runs as `{got}`, not `{expected}`")
with open(os.path.join(root, "README.md")) as f:
    shown = check.readme_commands(f.read())
for command in shown:
    how, _ = check.COVERED.get(command, (None, None))
    if how not in ("run", "usage"):
        continue
    got = check.with_build(command, elsewhere)
    if re.search(r"(?<![\w/.-])build(/|\s|$)", got.replace(elsewhere, "")):
        problems.append(f"README command `{command}` still names the checkout's build folder: `{got}`")
for p in problems:
    print(p)
print(f"{len(cases)} cases, {len(shown)} README commands, {len(problems)} problem(s)")
sys.exit(1 if problems else 0)
