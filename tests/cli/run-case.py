#!/usr/bin/env python3
"""Runs one end-to-end case of tarnexc, as a user would, in a temporary folder.

Usage: run-case.py TARNEXC CASE_FOLDER

A case folder holds:
  args       the arguments, one a line (an empty line is an empty argument)
  stdin.txt  what standard input holds (optional; empty when absent)
  stdout, stderr, exit   the expected standard output, standard error and exit status
  stdout.re  in place of stdout: a regular expression the whole standard output must match (for
             texts that change with the build, such as the version line; never rewritten)
  stderr.re  the same in place of stderr (such as the column where a parse ran out of stack)
  expected/  the files the run must leave behind that differ from its inputs (optional)
  anything else: the input files (sources, imports, earlier outputs), copied into the run's folder;
             a symbolic link is copied as a link.
After the run the folder must hold exactly the input files overlaid with expected/, byte for byte
(a link compares by where it points, so a link replaced by a file is a difference).
With TARNEX_UPDATE_GOLDEN=1 the run's outputs replace stdout, stderr, exit and expected/.
"""

import difflib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

# The note of a sanitized build's address sanitizer on a throw from far down the compile's large stack.
# The program clears the stack's marks itself before such a throw, so no false report follows; the
# note is the sanitizer's own and no output of the program.
SANITIZER_DEEP_THROW_NOTE = re.compile(
    rb"==\d+==WARNING: ASan is ignoring requested __asan_handle_no_return: [^\n]*\n"
    rb"False positive error reports may follow\n"
    rb"For details see [^\n]*\n")

CONTROL = {"args", "stdin.txt", "stdout", "stdout.re", "stderr", "stderr.re", "exit", "expected"}


def snapshot(root):
    """Every file below `root` as {relative path: bytes}, and every folder as a set of paths."""
    files, folders = {}, set()
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root).as_posix()
        if path.is_symlink():
            files[relative] = b"symbolic link to " + os.fsencode(os.readlink(path))
        elif path.is_dir():
            folders.add(relative)
        else:
            files[relative] = path.read_bytes()
    return files, folders


def describe(name, expected, actual):
    """A readable difference of two byte texts."""
    lines = difflib.unified_diff(expected.decode("utf-8", "replace").splitlines(True),
                                 actual.decode("utf-8", "replace").splitlines(True),
                                 "expected " + name, "actual " + name)
    text = "".join(lines)
    return text if text else "%s differs (%r != %r)\n" % (name, expected, actual)


def main():
    tarnexc, case = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    args = (case / "args").read_text(encoding="utf-8").split("\n")
    if args and args[-1] == "":
        args.pop()
    stdin = (case / "stdin.txt").read_bytes() if (case / "stdin.txt").exists() else b""
    update = os.environ.get("TARNEX_UPDATE_GOLDEN") == "1"

    with tempfile.TemporaryDirectory(prefix="tarnexc-case-") as work:
        work = pathlib.Path(work)
        for item in case.iterdir():
            if item.name not in CONTROL:
                if item.is_dir() and not item.is_symlink():
                    shutil.copytree(item, work / item.name, symlinks=True)
                else:
                    shutil.copy2(item, work / item.name, follow_symlinks=False)
        inputs, input_folders = snapshot(work)
        run = subprocess.run([str(tarnexc)] + args, cwd=work, input=stdin, capture_output=True, timeout=120)
        files, folders = snapshot(work)
    run.stderr = SANITIZER_DEEP_THROW_NOTE.sub(b"", run.stderr)

    status = b"%d\n" % run.returncode
    outputs = [("stdout", run.stdout), ("stderr", run.stderr)]
    if update:
        for name, actual in outputs:
            if not (case / (name + ".re")).exists():
                (case / name).write_bytes(actual)
        (case / "exit").write_bytes(status)
        shutil.rmtree(case / "expected", ignore_errors=True)
        for name, content in files.items():
            if inputs.get(name) != content:
                target = case / "expected" / name
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_bytes(content)
        lost = sorted(set(inputs) - set(files))
        if lost:
            print("the run removed input files, which expected/ cannot say: " + ", ".join(lost))
            return 1
        print("updated " + case.name)
        return 0

    failures = []
    checked = []
    for name, actual in outputs:
        pattern = case / (name + ".re")
        if pattern.exists():
            if not re.fullmatch(pattern.read_bytes().rstrip(b"\n"), actual):
                failures.append("%s %r does not match %s\n" % (name, actual[:300], pattern.read_text().strip()))
        else:
            checked.append((name, actual))
    checked.append(("exit", status))
    for name, actual in checked:
        expected = (case / name).read_bytes()
        if expected != actual:
            failures.append(describe(name, expected, actual))
    wanted = dict(inputs)
    wanted_folders = set(input_folders)
    expected_root = case / "expected"
    if expected_root.is_dir():
        more, more_folders = snapshot(expected_root)
        wanted.update(more)
        wanted_folders |= more_folders
    for name in sorted(set(wanted) | set(files)):
        if name not in files:
            failures.append("file %s is missing\n" % name)
        elif name not in wanted:
            failures.append("file %s was not expected\n" % name)
        elif files[name] != wanted[name]:
            failures.append(describe(name, wanted[name], files[name]))
    for name in sorted(folders ^ wanted_folders):
        failures.append("folder %s %s\n" % (name, "was created" if name in folders else "is missing"))
    if failures:
        print("case %s, arguments %r:\n%s" % (case.name, args, "".join(failures)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
