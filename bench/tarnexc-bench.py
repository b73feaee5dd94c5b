#!/usr/bin/env python3
"""Times tarnexc as a whole process: on the examples, and on generated contracts of N require
statements for N = 1,000, 2,000, ... 64,000 (a timing script, not a test).

Usage: tarnexc-bench.py [TARNEXC] [-- EXTRA COMPILE OPTIONS]
  TARNEXC  the program to time (default: tarnexc on PATH, else build/tarnexc)
  options after "--" are added to every compile, e.g. -- --asm --ast

Each figure is the best wall time of five runs, in milliseconds, from a temporary folder; for the
generated contracts it also prints the ratio to the size before (the aim: at most 2.3 per doubling).
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
RUNS = 5


def program(argv):
    if argv and argv[0] != "--":
        return str(pathlib.Path(argv[0]).resolve())
    return shutil.which("tarnexc") or str(ROOT / "build" / "tarnexc")


def best_time(command, cwd):
    best = None
    for _ in range(RUNS):
        start = time.perf_counter()
        run = subprocess.run(command, cwd=cwd, capture_output=True)
        elapsed = time.perf_counter() - start
        if run.returncode != 0:
            sys.exit("%s failed:\n%s%s" % (" ".join(command), run.stdout.decode(), run.stderr.decode()))
        best = elapsed if best is None else min(best, elapsed)
    return best * 1000


def generated(count):
    lines = ["contract Generated {", "    public function check(int x, int y) {"]
    lines += ["        require(x + %d > y - %d);" % (i, i) for i in range(count)]
    lines += ["    }", "}", ""]
    return "\n".join(lines)


def main():
    argv = sys.argv[1:]
    tarnexc = program(argv)
    extra = argv[argv.index("--") + 1:] if "--" in argv else []
    print("program: %s, options: %s" % (tarnexc, " ".join(extra) or "(none)"))
    with tempfile.TemporaryDirectory(prefix="tarnexc-bench-") as work:
        for example in sorted((ROOT / "examples").glob("*.tarnex")):
            shutil.copy(example, work)
            ms = best_time([tarnexc, "compile"] + extra + [example.name], work)
            print("%-24s %9.2f ms" % (example.name, ms))
        previous = None
        count = 1000
        while count <= 64000:
            name = "generated_%d.tarnex" % count
            pathlib.Path(work, name).write_text(generated(count))
            ms = best_time([tarnexc, "compile"] + extra + [name], work)
            ratio = "" if previous is None else "  x%.2f" % (ms / previous)
            print("%-24s %9.2f ms%s" % ("N = %d" % count, ms, ratio))
            previous = ms
            count *= 2


if __name__ == "__main__":
    main()
