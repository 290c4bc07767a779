#!/usr/bin/env python3
"""tests/sim/readme_programs_test.py SOURCE BUILD: every program the README names under
build/default/ is built by `make run` (the targets of its recipe's --target list)."""
import re
import subprocess
import sys

source, build = sys.argv[1], sys.argv[2]
readme = open(f"{source}/README.md").read()
named = sorted(set(re.findall(r"build/default/([\w/.-]+)", readme)))
makefile = open(f"{source}/Makefile").read()
recipe = re.search(r"^run:.*\n((?:\t.*\n)+)", makefile, re.M)
if recipe is None:
    sys.exit("FAIL: the Makefile has no run recipe")
targets = re.search(r"--target ([\w ]+)", recipe.group(1))
if targets is None:
    sys.exit("FAIL: the run recipe names no targets")
built = set()
for target in targets.group(1).split():
    out = subprocess.run(["ninja", "-C", build, "-t", "query", target], capture_output=True,
                         text=True, check=True).stdout
    # "TARGET:\n  input: phony\n    FILE\n  outputs:"
    inputs = out.split("input:", 1)[1].split("outputs:", 1)[0].splitlines()[1:]
    built.update(line.strip() for line in inputs if line.strip())
missing = [p for p in named if p not in built]
if not named:
    sys.exit("FAIL: the README names no program under build/default/")
if missing:
    sys.exit(f"FAIL: `make run` does not build {missing} (it builds {sorted(built)})")
print("ok:", named)
