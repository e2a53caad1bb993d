#!/usr/bin/env python3
"""The test cases a ctest run skipped, with the reason each gave.

ctest counts a GoogleTest program whose cases call GTEST_SKIP as passed, so a case that never
ran hides behind "100% tests passed". This reads the run's log (<build>/Testing/Temporary/
LastTest.log) and prints one line per skipped case: the ctest test, the case and its reason.

  ci-skipped.py <build folder>
Prints "skipped cases: none" when there are none; exit status 0 either way (1 without a log).
"""
import os
import re
import sys

CASE = re.compile(r'^\[  SKIPPED \] (\S+) \(\d+ ms\)$')
TEST = re.compile(r'^\d+/\d+ Test: (\S+)$')


def skipped_cases(log):
    test, reason, found = '?', '', []
    previous = []
    for line in log.splitlines():
        header = TEST.match(line)
        if header:
            test = header.group(1)
        case = CASE.match(line)
        if case:
            # GoogleTest prints "<file>:<line>: Skipped" and the message before the case's line.
            at = max((i for i, text in enumerate(previous) if text.endswith(': Skipped')), default=None)
            reason = ' '.join(previous[at + 1:]).strip() if at is not None else ''
            found.append((test, case.group(1), reason))
        previous = [] if line.startswith('[ RUN      ]') else previous + [line]
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = os.path.join(sys.argv[1], 'Testing', 'Temporary', 'LastTest.log')
    if not os.path.exists(path):
        print(f'ci-skipped: no test log {path}')
        return 1
    cases = skipped_cases(open(path, errors='replace').read())
    print(f'skipped cases: {len(cases) if cases else "none"}')
    for test, case, reason in cases:
        print(f'  {test}: {case}' + (f' ({reason})' if reason else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main())
