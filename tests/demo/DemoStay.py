#!/usr/bin/env python3
"""demo_stay_test: `enb_demo --short --stay` leaves the cell running and prints one command
line per tool; each line, run as printed, reaches its tool (dsquery reads the cells, dpshell
runs a command of the data-plane process, the NETCONF client reads the timers, clocktrim
reads the oscillator through its CSR tool and reaches the radio service). Then Ctrl-C (SIGINT
to the demo's process group, as a terminal sends it) stops everything: exit status 0, the
demo's folder, arenas and semaphore removed, no process it started left.

Usage: DemoStay.py ENB_DEMO"""
import os
import pty
import re
import select
import signal
import subprocess
import sys
import time

demo_program = sys.argv[1]


def started(pid):
    """The pid's start time (clock ticks since boot), or None when no such process runs: a pid
    the demo printed may be given to another process once its own has ended (a busy machine
    wraps its pids), which the same pid with another start time tells apart."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(") ", 1)[-1].split()
    except OSError:
        return None
    return None if fields[0] == "Z" else fields[19]


# Each process the demo starts, with its start time read as soon as its pid is printed: read
# only at Ctrl-C, a pid whose process had ended by then could already name another program's.
running = {}


def note_pids(line):
    for pid in map(int, re.findall(r"\bpid (\d+)", line)):
        running.setdefault(pid, started(pid))

problems = []
demo = subprocess.Popen([demo_program, "--short", "--stay"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                        start_new_session=True)
output = []
commands = {}
last_tool = None
deadline = time.monotonic() + 240
ready = False
pending = b""
while time.monotonic() < deadline and not ready:
    r, _, _ = select.select([demo.stdout], [], [], 1)
    if not r:
        if demo.poll() is not None:
            break
        continue
    chunk = os.read(demo.stdout.fileno(), 65536)
    if not chunk:
        break
    pending += chunk
    while b"\n" in pending:
        raw, pending = pending.split(b"\n", 1)
        line = raw.decode(errors="replace") + "\n"
        output.append(line)
        note_pids(line)
        m = re.match(r"^  (\w+)[ ,:]", line)
        if m:
            last_tool = m.group(1)
        elif line.startswith("    ") and last_tool:
            commands[last_tool] = line.strip()
        if "Ctrl-C stops the cell" in line:
            ready = True
text = "".join(output)
root_match = re.search(r"and removes (\S+)", text)
if not ready or not root_match:
    print(text[-6000:])
    print("the demo did not leave the cell running")
    os.killpg(demo.pid, signal.SIGKILL)
    sys.exit(1)
root = root_match.group(1)
demo_pid = demo.pid


def run(command, timeout=180):
    """Runs a printed command line; its bound is far above what a busy machine needs, and a
    command that passes it is a problem reported with what it printed, not a traceback."""
    try:
        p = subprocess.run(["sh", "-c", command], capture_output=True, text=True, timeout=timeout, cwd="/")
    except subprocess.TimeoutExpired as e:
        parts = [x.decode(errors="replace") if isinstance(x, bytes) else x for x in (e.stdout, e.stderr) if x]
        return f"not ended within {timeout} s", "".join(parts)
    return p.returncode, p.stdout + p.stderr


for tool in ("dsquery", "dpshell", "NETCONF", "clocktrim"):
    if tool not in commands:
        problems.append(f"no command line printed for {tool}")

if "dsquery" in commands:
    status, out = run(commands["dsquery"])
    if status != 0 or not re.search(r"^1\|", out, re.M):
        problems.append(f"dsquery: status {status}: {out}")

if "NETCONF" in commands:
    status, out = run(commands["NETCONF"])
    if status != 0 or '"ok": true' not in out or "guard-timeout" not in out:
        problems.append(f"NETCONF client: status {status}: {out[:2000]}")

if "dpshell" in commands:
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("sh", ["sh", "-c", commands["dpshell"]])
    seen = b""

    def wait_for(needle, seconds=120):
        global seen
        until = time.monotonic() + seconds
        while needle not in seen and time.monotonic() < until:
            r, _, _ = select.select([fd], [], [], 0.5)
            if r:
                try:
                    seen += os.read(fd, 4096)
                except OSError:
                    break
        return needle in seen

    ok = wait_for(b"dp> ")
    if ok:
        os.write(fd, b"help\n")
        ok = wait_for(b"show : a command of the simulated")
    if ok:
        os.write(fd, b"show cells\n")
        ok = wait_for(b"ran show cells")
    if ok:
        os.write(fd, b"quit\n")
    _, status = os.waitpid(pid, 0) if ok else (os.kill(pid, signal.SIGKILL), os.waitpid(pid, 0)[1])
    os.close(fd)
    if not ok or status != 0:
        problems.append(f"dpshell (status {status}): {seen.decode(errors='replace')[-2000:]}")

if "clocktrim" in commands:
    p = subprocess.Popen(["sh", "-c", commands["clocktrim"]], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         start_new_session=True, cwd="/")
    got = b""
    until = time.monotonic() + 180
    while b"[RF_Client] Set Dac_offset=" not in got and time.monotonic() < until and p.poll() is None:
        r, _, _ = select.select([p.stdout], [], [], 0.5)
        if r:
            chunk = os.read(p.stdout.fileno(), 4096)
            if not chunk:
                break
            got += chunk
    os.killpg(p.pid, signal.SIGTERM)
    p.wait()
    if b"[RF_Client] Set Dac_offset=" not in got or b"can not get" in got:
        problems.append(f"clocktrim: {got.decode(errors='replace')[-2000:]}")

# Ctrl-C: everything stops, nothing is left.
os.killpg(demo_pid, signal.SIGINT)
try:
    status = demo.wait(90)
except subprocess.TimeoutExpired:
    os.killpg(demo_pid, signal.SIGKILL)
    status = demo.wait()
    problems.append("the demo did not end within 90 s of Ctrl-C")
rest = (pending + demo.stdout.read()).decode(errors="replace")
if status != 0:
    problems.append(f"the demo ended {status} after Ctrl-C: {rest[-3000:]}")
if os.path.exists(root):
    problems.append(f"{root} is left")
left = [name for name in os.listdir("/dev/shm") if str(demo_pid) in name and "demo" in name]
if left:
    problems.append(f"left in /dev/shm: {left}")
alive = [pid for pid, start in running.items() if start is not None and started(pid) == start]
if alive:
    problems.append(f"processes the demo started still run: {alive}")
for p in problems:
    print(p)
print(f"{len(commands)} tools' command lines, {len(running)} processes, {len(problems)} problem(s)")
sys.exit(1 if problems else 0)
