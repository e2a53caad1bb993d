#!/usr/bin/env python3
"""Every program the tree runs comes from a package scripts/install-deps.sh installs.

Finds the programs the demo, the tests, the tools and the scripts run: the words that start
a command in the C++ command lines (system, popen and the tests' run helpers, exec*), in the
shell scripts, in Python's subprocess calls and in CMake's test commands. Each one that is a
program on this machine, or that scripts/deps-programs.txt lists, must be listed there with
its package, and that package must be one install-deps.sh names, one a named package depends
on, or an essential one. Where dpkg knows the program's file here, the listed package must be
the one that holds it.

  check-deps.py <source tree> [install-deps script]
Exit status 1 with one line per fault.
"""
import os
import re
import shutil
import subprocess
import sys

# C++: the calls and variables that carry a command line, and its string literals.
CALL = re.compile(r'\b(system|popen|runShell|runCommand|run|runScript|tool|probe|shell|execlp|execvp|execl|execv)\s*\(')
ASSIGN = re.compile(r'\b(cmd|command|line|full|digest)\s*=')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
# Where a new command starts inside a command line.
SEPARATOR = re.compile(r'&&|\|\||\||;|\$\(|`')
SHELL_WORDS = set('if then else elif fi for while do done case esac in function return exit export set unset '
                  'cd echo printf test [ read local shift trap exec eval true false command type wait kill '
                  'source . break continue'.split())


def add(found, word, where):
    word = word.strip().strip('\'"')
    if not word or '=' in word:
        return
    name = word.rsplit('/', 1)[-1]
    if re.fullmatch(r'[a-z][a-z0-9+._-]*', name) and name not in SHELL_WORDS:
        found.setdefault(name, set()).add(where)


def command_words(found, text, where, first=True):
    segments = SEPARATOR.split(text)
    for i, segment in enumerate(segments):
        if i == 0 and not first:
            continue
        words = segment.split()
        while words and re.match(r'^[A-Z_][A-Z0-9_]*=', words[0]):
            words.pop(0)  # settings before the program
        if words:
            add(found, words[0], where)


def scan_cpp(found, text, where):
    for match in list(CALL.finditer(text)) + list(ASSIGN.finditer(text)):
        end = text.find(';', match.end())
        literals = LITERAL.findall(text[match.end(): end if end >= 0 else len(text)])
        if not literals:
            continue
        if match.group(1).startswith('exec'):
            add(found, literals[0], where)
            continue
        # The first literal starts the command (unless a variable came first); the others
        # only after a separator.
        if not literals[0].startswith(' '):
            command_words(found, literals[0], where)
        command_words(found, ' X '.join(literals), where, first=False)


def scan_tree(root):
    found = {}
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d != '.git' and not d.startswith('build'))
        for name in sorted(files):
            path = os.path.join(folder, name)
            where = os.path.relpath(path, root)
            if name.endswith(('.cpp', '.h', '.cc')):
                scan_cpp(found, open(path, errors='replace').read(), where)
            elif name.endswith('.sh') or name in ('Makefile', 'run'):
                for line in open(path, errors='replace'):
                    if not line.lstrip().startswith('#'):
                        command_words(found, line.split(' #', 1)[0], where)
            elif name.endswith('.py'):
                text = open(path, errors='replace').read()
                for m in re.finditer(r'\b(?:run|call|check_call|check_output|Popen)\(\s*\[\s*["\']([^"\']+)["\']', text):
                    add(found, m.group(1), where)
            elif name == 'CMakeLists.txt' or name.endswith('.cmake'):
                for m in re.finditer(r'COMMAND\s+([^\s)$]+)', open(path, errors='replace').read()):
                    add(found, m.group(1), where)
    return found


def named_packages(script):
    text = open(script).read()
    block = re.search(r'packages=\((.*?)\n\)', text, re.S)
    if block is None:
        return set()
    return {w for line in block.group(1).splitlines() for w in line.split('#', 1)[0].split()}


def read_table(path):
    table, not_run = {}, set()
    for number, line in enumerate(open(path), 1):
        words = line.split('#', 1)[0].split()
        if not words:
            continue
        if words[0] == 'not-run':
            not_run.update(words[1:])
        elif len(words) == 3 and words[2] in ('named', 'essential') or len(words) == 4 and words[2] == 'via':
            table[words[0]] = (words[1], words[2:])
        else:
            sys.exit(f'{path}:{number}: expected "<program> <package> named|essential|via <package>"')
    return table, not_run


def dpkg_packages(programs):
    """For each program found on PATH here whose file dpkg knows: the package holding it."""
    candidates = {}
    for program in programs:
        found = shutil.which(program)
        if found is not None:
            # The name as found first (a link may point into another package), then the file it names.
            candidates[program] = [found, '/usr/bin/' + program, '/bin/' + program, os.path.realpath(found)]
    if not candidates or shutil.which('dpkg') is None:
        return {}
    paths = sorted({path for options in candidates.values() for path in options})
    listing = subprocess.run(['dpkg', '-S'] + paths, capture_output=True, text=True).stdout
    owner = {}
    for line in listing.splitlines():
        if not line.startswith('diversion') and ': ' in line:
            package, path = line.split(': ', 1)
            owner[path.strip()] = package.split(',')[0].split(':')[0].strip()
    held = {}
    for program, options in candidates.items():
        package = next((owner[path] for path in options if path in owner), None)
        if package is not None:
            held[program] = package
    return held


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    root = sys.argv[1]
    script = sys.argv[2] if len(sys.argv) == 3 else os.path.join(root, 'scripts', 'install-deps.sh')
    named = named_packages(script)
    table, not_run = read_table(os.path.join(root, 'scripts', 'deps-programs.txt'))
    faults = []
    if not named:
        faults.append(f'{script}: no packages=( ... ) list')
    for program, places in sorted(scan_tree(root).items()):
        if program in not_run or (program not in table and shutil.which(program) is None):
            continue
        if program not in table:
            faults.append(f'{program} (run by {", ".join(sorted(places)[:3])}) has no package in scripts/deps-programs.txt')
    held = dpkg_packages(table)
    for program, (package, how) in sorted(table.items()):
        needed = how[1] if how[0] == 'via' else package
        if how[0] != 'essential' and needed not in named:
            faults.append(f'{program}: its package {needed} is not installed by {os.path.basename(script)}')
        held_by = held.get(program)
        if held_by is not None and not held_by.startswith(package):
            faults.append(f'{program}: dpkg says package {held_by} holds it here, the table says {package}')
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f'{len(table)} programs, each from a package install-deps.sh brings')
    return 0


if __name__ == '__main__':
    sys.exit(main())
