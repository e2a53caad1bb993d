#!/usr/bin/env python3
"""Runs one benchmark program once over its cases, briefly, and fails when it does not run clean.

A benchmark drives the system's real paths, so one that stops running is a failing test: this
gives each program a CTest test (declared by enb_benchmark) that runs every case with a short
minimum time and fails on a non-zero exit (a crash included) or on a case that reported an error
(SkipWithError), naming the case and its message. The figures themselves are not judged. A case
that fixes its own iteration count (a batch of UEs attached per iteration) runs 3 of them here
(ENB_BENCH_ITERATIONS, tests/support/BenchIterations.h), so that the run stays short.

  bench-runs.py <benchmark program> [min time in seconds, default 0.01]
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    program = sys.argv[1]
    min_time = sys.argv[2] if len(sys.argv) == 3 else '0.01'
    with tempfile.TemporaryDirectory(prefix='bench-runs-') as folder:
        out = os.path.join(folder, 'results.json')
        run = subprocess.run([program, f'--benchmark_min_time={min_time}', f'--benchmark_out={out}',
                              '--benchmark_out_format=json'], env=dict(os.environ, ENB_BENCH_ITERATIONS='3'),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors='replace')
        sys.stdout.write(run.stdout)
        if run.returncode != 0:
            print(f'bench-runs: {program} exited with {run.returncode}')
            return 1
        try:
            with open(out) as f:
                results = json.load(f)
        except (OSError, ValueError) as error:
            print(f'bench-runs: {program} wrote no readable results ({error})')
            return 1
    failed = [b for b in results.get('benchmarks', []) if b.get('error_occurred')]
    for case in failed:
        print(f'bench-runs: {case.get("name")}: {case.get("error_message", "(no message)")}')
    if not results.get('benchmarks'):
        print(f'bench-runs: {program} ran no case')
        return 1
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
