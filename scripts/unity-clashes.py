#!/usr/bin/env python3
"""Lists the sources of one target that cannot share a unity batch with the others.

Usage: scripts/unity-clashes.py BUILD_DIR TARGET SOURCE_DIR [NAME...]
  BUILD_DIR   a configured build folder (unity on, compile_commands.json written)
  TARGET      e.g. quenwick_tests or quenwick_views
  SOURCE_DIR  the target's sources, e.g. tests or src/views
  NAME...     file names already compiled alone

Compiles every source of SOURCE_DIR in one translation unit (syntax only), takes out each file
that an error names as clashing with an earlier one, and repeats until it compiles. The names it
prints belong in QUENWICK_COMPILED_ALONE (top-level CMakeLists.txt).
"""
import glob
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

build, target, root = sys.argv[1:4]
root = os.path.abspath(root)
alone = set(sys.argv[4:])
commands = json.load(open(os.path.join(build, "compile_commands.json")))
entry = next(c for c in commands if f"/{target}.dir/Unity/" in c["command"])

args, skip = [], False
for a in shlex.split(entry["command"]):
    if skip:
        skip = False
    elif a in ("-o", "-c", "-MF", "-MT"):
        skip = True
    elif a != "-MD" and not a.endswith("ccache"):
        args.append(a)

sources = sorted(f for f in glob.glob(root + "/**/*.cpp", recursive=True)
                 if not re.search(r"/tests/(support|helpers|layers)/", f) and not f.endswith("/Main.cpp"))
clash = re.compile(r"redefinition|conflicts with a previous|redeclared|previous declaration|ambiguating|conflicting declaration|ambiguous")
with tempfile.TemporaryDirectory() as folder:
    unit = os.path.join(folder, "all.cpp")
    while True:
        with open(unit, "w") as f:
            f.writelines(f'#include "{s}"\n' for s in sources if os.path.basename(s) not in alone)
        run = subprocess.run(args + ["-fsyntax-only", "-fmax-errors=0", unit],
                             capture_output=True, text=True, cwd=entry["directory"])
        if run.returncode == 0:
            break
        found, first = set(), None
        for line in run.stderr.splitlines():
            m = re.match(r"(/[^:]+\.cpp):\d+:\d+: error: (.*)", line)
            if m:
                first = first or os.path.basename(m.group(1))
                if clash.search(m.group(2)):
                    found.add(os.path.basename(m.group(1)))
        if not found and first is None:
            sys.exit(run.stderr)
        for name in sorted(found or {first}):
            print("alone:", name, flush=True)
        alone |= found or {first}
print(" ".join(sorted(alone)))
