#!/usr/bin/env python3
"""Every command the top README shows is run here or by a named test, so the README cannot
drift from what the programs do.

Usage: check-readme-commands.py ROOT BUILD_DIR

A command is a line of an indented block (its `#` comment cut off) or an inline code span
that starts with `make `, `ctest `, `cmake `, `echo `, a `NAME=value` setting, or a
path under `build/` or `scripts/` followed by arguments. Each must be listed in COVERED below:
  ("run", expect)   run here from ROOT with `build` standing for BUILD_DIR; it must end 0 and
                    print `expect` (on standard output or error)
  ("usage", text)   the program, run without arguments, ends non-zero with the usage line
                    `text`, which is what the README shows
  ("test", name)    the ctest test `name` (it must exist in BUILD_DIR) runs it
  ("bench", expect) a benchmark program, run as "run" does where the build makes benchmarks (a
                    build configured with ENB_BENCHMARKS=OFF, as the sanitizer builds, has none)
  ("ci", word)      .ci/run runs `make <word>` (itself or as a stage's make target)
  ("bare-root", _)  scripts/check-bare-root.sh runs it on a minimal Debian root (by hand: it takes
                    a quarter of an hour and more); the script must list it among its COMMANDS
A command the README shows and the table does not list fails the check, as does a listed one
the README no longer shows. The dsquery example runs against a redis-server of its own, with
the default cells loaded by ds_fixture_load.
"""
import os
import re
import shlex
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))  # also when loaded by another script
from ctest_view import ctest_view  # noqa: E402

DSQUERY_EXAMPLE = "echo 'SELECT local-cell-id tracking-area-code FROM /enb/cu-cell-list/cell' | build/tools/dsquery/dsquery"

COVERED = {
    "bash scripts/make.sh demo": ("bare-root", None),
    "bash scripts/make.sh test": ("bare-root", None),
    "make demo": ("test", "demo_short"),
    "make demo-live": ("test", "demo_stay_test"),
    "make test": ("ci", "test"),
    "make test-sanitize": ("ci", "test-sanitize"),
    "make test-tsan": ("ci", "test-tsan"),
    "make check-layers": ("ci", "check-layers"),
    "cmake --build build": ("ci", "test"),
    "ctest --test-dir build -R '^socket_test$' --output-on-failure": ("run", "100% tests passed"),
    "build/framework/system/socket/tests/socket_test --gtest_filter='ControlPorts.*'": ("run", "[  PASSED  ]"),
    "build/platform/asn1/bench/asn1_codec_bench --benchmark_filter=Decode": ("bench", "BM_DecodeLargeUeEutraCapability"),
    "build/sim/controllers/bench/ue_attach_bench": ("test", "ue_attach_bench_runs"),
    "unshare -n sh -c 'ip link set lo up && scripts/plant-faults.py scripts/faults/gps-controller.tsv build'":
        ("test", "fault_planter_check"),
    "unshare -n sh -c 'ip link set lo up && scripts/plant-faults.py scripts/faults/random-ring.tsv build --random 25'":
        ("test", "fault_planter_check"),
    "build/sim/ue/asn1tool list": ("run", "UL-CCCH-Message"),
    "make demo DEMO_OPTIONS=--short": ("test", "demo_script_options"),
    "scripts/demo.sh [--no-build] [--short] [--stop-at-missing] [--silent-firmware] [--stay] [build-dir]":
        ("test", "demo_script_options"),
    "build/sim/controllers/envctl <nats-url> <instance> start [channel] | configure-radio [channel] | watch <seconds>":
        ("usage", "usage: envctl <nats-url> <instance> start [channel] | configure-radio [channel] | watch <seconds>"),
    "build/sim/devices/gnss_sim <link path> [tsip|nmea] [talker] [period ms]":
        ("usage", "usage: gnss_sim <link path> [tsip|nmea] [talker] [period ms]"),
    "build/tests/fixtures/datastore/ds_fixture_load [<file> [<namespace>]]": ("test", "ds_fixtures_test"),
    DSQUERY_EXAMPLE: ("run", "1|1\n2|"),
    "build/sim/cliserver/cliserver --log /tmp/s.log show:help": ("test", "dpshell_test"),
    "CLOCKTRIM_CSV=<file> build/tools/clocktrim/clocktrim_test --gtest_filter=*Settles*": ("test", "clocktrim_test"),
}

INLINE_START = re.compile(r"^(make |ctest |cmake |echo |[A-Z_]+=\S+ |(build|scripts)/\S+ )")


def readme_commands(text):
    commands = []
    for line in text.splitlines():
        if not line.startswith("    ") or line.strip().startswith("#"):
            continue
        command = re.sub(r"\s+#.*$", "", line.strip()).strip()
        if command:
            commands.append(command)
    joined = re.sub(r"\n\s*", " ", text)  # a code span may be wrapped over two lines
    for span in re.findall(r"`([^`]+)`", joined):
        span = span.strip()
        if INLINE_START.match(span):
            commands.append(span)
    return commands


def ci_runs(ci, target):
    """True when a line of .ci/run (not a comment) runs `make <target>`, directly or as the
    make target its `stage <name> <folder> <target>` lines end with."""
    for line in ci.splitlines():
        words = line.split("#", 1)[0].split()
        if words[:2] == ["make", target] or (len(words) == 4 and words[0] == "stage" and words[3] == target):
            return True
    return False


def bare_root_commands(root):
    """The commands scripts/check-bare-root.sh runs on a minimal root: its COMMANDS list."""
    with open(os.path.join(root, "scripts/check-bare-root.sh")) as f:
        text = f.read()
    listed = re.search(r"^COMMANDS=\(\n(.*?)^\)", text, re.S | re.M)
    return re.findall(r'^\s+"([^"]+)"', listed.group(1), re.M) if listed else []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def with_build(command, build):
    """The command with the word `build`, alone or as a path's first folder, standing for BUILD_DIR
    (`ctest --test-dir build`, `build/tools/...`): it runs against the build the check belongs to."""
    return re.sub(r"(?<![\w/.-])build(?=/|\s|$)", lambda _: shlex.quote(build), command)


def run(command, root, build, env=None):
    p = subprocess.run(["sh", "-c", with_build(command, build)], cwd=root, env=env, capture_output=True, text=True,
                       timeout=600)
    return p.returncode, p.stdout + p.stderr


class PrivateDatastore:
    """A redis-server in a temporary folder with the default cells, and its bootstrap file."""

    def __init__(self, build):
        self.folder = tempfile.mkdtemp(prefix="readme-commands-")
        self.port = free_port()
        self.server = subprocess.Popen(["redis-server", "--port", str(self.port), "--bind", "127.0.0.1", "--dir",
                                        self.folder, "--save", "", "--appendonly", "no"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, BOOTSTRAP_FILENAME=os.path.join(self.folder, "bootstrap.txt"))
        with open(self.env["BOOTSTRAP_FILENAME"], "w") as f:
            f.write(f"redis.hostname: 127.0.0.1\nredis.port: {self.port}\nredis.db: 0\ninstance.filter: readme\n")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        loader = os.path.join(build, "tests/fixtures/datastore/ds_fixture_load")
        self.loaded = subprocess.run([loader], env=self.env, capture_output=True, text=True)

    def close(self):
        self.server.terminate()
        self.server.wait()
        subprocess.run(["rm", "-rf", self.folder])


def declared_tests(root):
    """Tests the tree declares, also those a build of another kind leaves out (the sanitizer
    builds have no demo tests): a test of a README command needs to exist in one of CI's runs."""
    names = set()
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(("build", "."))]
        if "CMakeLists.txt" in files:
            with open(os.path.join(folder, "CMakeLists.txt")) as f:
                text = f.read()
            names.update(re.findall(r"(?:add_test\(NAME|enb_test\()\s*([\w-]+)", text))
            # a benchmark's run, declared by enb_benchmark or a function of its folder around it
            names.update(name + "_runs" for name in re.findall(r"\benb_bench\w*\(\s*(\w[\w-]*)", text))
    return names


def makes_benchmarks(build):
    """Whether the build was configured to make the benchmark programs (ENB_BENCHMARKS)."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            return not re.search(r"^ENB_BENCHMARKS:BOOL=(OFF|0|FALSE|NO)$", f.read(), re.M | re.I)
    except OSError:
        return True


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check-readme-commands.py ROOT BUILD_DIR")
    root, build = sys.argv[1], os.path.abspath(sys.argv[2])
    with open(os.path.join(root, "README.md")) as f:
        shown = readme_commands(f.read())
    with open(os.path.join(root, ".ci/run")) as f:
        ci = f.read()
    with ctest_view(build) as view:
        tests = subprocess.run(["ctest", "--test-dir", view, "-N"], capture_output=True, text=True).stdout
    test_names = set(re.findall(r"Test +#\d+: (\S+)", tests)) | declared_tests(root)
    problems = []
    datastore = None
    for command in dict.fromkeys(shown):
        kind = COVERED.get(command)
        if kind is None:
            problems.append(f"README shows `{command}`, which no test runs (list it in {sys.argv[0]})")
            continue
        how, what = kind
        if how == "test" and what not in test_names:
            problems.append(f"`{command}`: its test {what} does not exist")
        elif how == "ci" and not ci_runs(ci, what):
            problems.append(f"`{command}`: .ci/run does not run make {what}")
        elif how == "bare-root" and command not in bare_root_commands(root):
            problems.append(f"`{command}`: scripts/check-bare-root.sh does not run it")
        elif how == "usage":
            program, shown_usage = command.split(" ", 1)
            p = subprocess.run(["sh", "-c", with_build(program, build)], cwd=root, capture_output=True, text=True)
            printed = p.stdout + p.stderr
            if p.returncode == 0 or what not in printed:
                problems.append(f"`{command}`: without arguments it ended {p.returncode} with: {printed}")
            elif what.split(" ", 2)[2] != shown_usage:
                problems.append(f"`{command}`: the program's usage is `{what}`")
        elif how == "bench" and not makes_benchmarks(build):
            continue  # the plain build's run of this check runs it
        elif how in ("run", "bench"):
            env = None
            if command == DSQUERY_EXAMPLE:
                datastore = datastore or PrivateDatastore(build)
                if datastore.loaded.returncode != 0:
                    problems.append(f"ds_fixture_load failed: {datastore.loaded.stdout}{datastore.loaded.stderr}")
                env = datastore.env
            # ctest runs from a view of the build: this check is one of that build's tests, whose
            # run's log must stay whole.
            if command.startswith("ctest "):
                with ctest_view(build) as view:
                    status, output = run(command, root, view, env)
            else:
                status, output = run(command, root, build, env)
            if status != 0 or what not in output:
                problems.append(f"`{command}` ended {status} without {what!r}:\n{output[-2000:]}")
    for command in COVERED:
        if command not in shown:
            problems.append(f"listed here but no longer in the README: `{command}`")
    if datastore:
        datastore.close()
    for p in problems:
        print(p)
    print(f"{len(dict.fromkeys(shown))} README commands, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
