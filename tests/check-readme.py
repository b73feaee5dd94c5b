#!/usr/bin/env python3
"""Checks README.md against the built tarnexc, so that the guide cannot drift from the program.

Usage: check-readme.py --tarnexc PROGRAM [--node NODE] README

The README is read from top to bottom in one temporary folder that stands for the repository's root
(its top-level entries are linked into it, so that commands find examples/ and tests/). Fenced blocks:

  <!-- file: PATH -->  before a block: the block stands for the file PATH. When the repository has
                       PATH, the block must equal it; else it is written to PATH in the folder.
  ```tarnex            must compile. A block for a file that a `$ tarnexc` line loads (names, or
                       imports through the files it names) is checked by that command's output; any
                       other is compiled on its own with --asm and must succeed.
  ```console           each line `$ COMMAND` is run in the folder: tarnexc (the built one) and node
                       (only with --node; skipped without) from PATH, `cat FILE` prints FILE, and
                       `< FILE` gives the command its standard input. Its standard output followed by
                       its standard error must be the lines below it, up to the next `$` line; a line
                       `...` stands for any number of lines, and trailing blanks are not compared.
  <!-- script: DOCUMENT NAME=VALUE ... -->  before a ```text block: the block lists the locking
                       script that the script document DOCUMENT (written by an earlier command)
                       becomes with those placeholder values, one opcode a line as its bytes in
                       hexadecimal and then its text (a last line `...` leaves the rest out).
                       The bytes of opcodes are read from the standard library's OpCode contract.
  ```sh                commands for the reader that are not run here: each must have one of the
                       forms of SHOWN_ELSEWHERE, and every repository path, benchmark program and
                       build target that it names must exist.

Every program of bench/ must be named somewhere in the README.
"""

import argparse
import difflib
import json
import os
import pathlib
import posixpath
import re
import shlex
import subprocess
import sys
import tempfile

REPOSITORY = pathlib.Path(__file__).resolve().parent.parent

# The forms of the commands of ```sh blocks, which this test does not run: the two scripts and the build
# commands (CI runs scripts/test.sh, which runs them all), the install (the test `install`), the
# benchmarks, whose programs and targets are checked by name, and a fuzz run (its target is built and
# replayed by every test build).
SHOWN_ELSEWHERE = [
    r"bash scripts/(build|test)\.sh( -D\S+)*",
    r"cmake --install build --prefix \S+",
    r"cmake -S \. -B \S+( -D\S+)*",
    r"cmake --build \S+( -j ?\d*)?( --target( \S+)+)?",
    r"((TARNEX_UPDATE_GOLDEN|TARNEX_RANDOM_SEEDS)=\S+ )?ctest --test-dir \S+.*",
    r"python3 bench/tarnexc-bench\.py.*",
    r"\./build-bench/\w+.*",
    r"tests/fuzz/run\.sh \d+ \d+( -\S+)*",
]

FENCE = re.compile(r"^```(\w*)\s*$")
FILE_COMMENT = re.compile(r"^<!-- file: (\S+) -->$")
SCRIPT_COMMENT = re.compile(r"^<!-- script: (\S+)((?: \S+=\S+)*) -->$")


class Block:
    def __init__(self, kind, line, text, comment):
        self.kind, self.line, self.text, self.comment = kind, line, text, comment


def blocks_of(readme):
    """The fenced blocks of the README with the HTML comment on the line before each (or None)."""
    lines = readme.split("\n")
    found, at, previous = [], 0, None
    while at < len(lines):
        m = FENCE.match(lines[at])
        if m is None:
            if lines[at].strip():
                previous = lines[at].strip()
            at += 1
            continue
        end = at + 1
        while end < len(lines) and lines[end] != "```":
            end += 1
        if end == len(lines):
            raise SystemExit("README line %d: the block is never closed" % (at + 1))
        comment = previous if previous is not None and previous.startswith("<!--") else None
        found.append(Block(m.group(1), at + 1, "\n".join(lines[at + 1:end]) + "\n", comment))
        previous = None
        at = end + 1
    return found


def script_number(n):
    """The script number encoding: magnitude little-endian, sign in the top bit of the last byte."""
    magnitude, out = abs(n), bytearray()
    while magnitude:
        out.append(magnitude & 0xFF)
        magnitude >>= 8
    if out and out[-1] & 0x80:
        out.append(0)
    if n < 0:
        out[-1] |= 0x80
    return bytes(out)


def data_push(data):
    """A push of `data` as it is, with the shortest length prefix."""
    n = len(data)
    if n <= 75:
        return bytes([n]) + data
    if n <= 0xFF:
        return bytes([0x4C, n]) + data
    if n <= 0xFFFF:
        return bytes([0x4D]) + n.to_bytes(2, "little") + data
    return bytes([0x4E]) + n.to_bytes(4, "little") + data


def minimal_push(data):
    """The minimal push of a stack item: the empty item, 1 to 16 and -1 by their own opcodes."""
    if not data:
        return b"\x00"
    if len(data) == 1 and 1 <= data[0] <= 16:
        return bytes([0x50 + data[0]])
    if data == b"\x81":
        return b"\x4f"
    return data_push(data)


def placeholder_item(text):
    """The stack item of a placeholder value: an integer, true or false, or b'hex'."""
    if text in ("true", "false"):
        return b"\x01" if text == "true" else b""
    m = re.fullmatch(r"b'([0-9a-f]*)'", text)
    if m:
        return bytes.fromhex(m.group(1))
    return script_number(int(text, 0))


def opcode_bytes():
    """Opcode name -> byte, from the standard library's OpCode contract."""
    text = (REPOSITORY / "stdlib" / "std.tarnex").read_text(encoding="utf-8")
    return {m.group(1): int(m.group(2), 16)
            for m in re.finditer(r"static OpCodeType (OP_\w+) = OpCodeType\(b'([0-9a-f]{2})'\);", text)}


def assemble_item(text, values, opcodes):
    if text.startswith("$"):
        if text[1:] not in values:
            raise ValueError("no value given for %s" % text)
        return minimal_push(placeholder_item(values[text[1:]]))
    if text.startswith("OP_"):
        if text not in opcodes:
            raise ValueError("unknown opcode %s" % text)
        return bytes([opcodes[text]])
    return data_push(bytes.fromhex(text))


def output_pattern(expected_lines):
    """A regular expression of the expected lines, in which a line `...` matches any lines."""
    parts = []
    for line in expected_lines:
        parts.append(r"(?:[^\n]*\n)*?" if line.strip() == "..." else re.escape(line) + r"\n")
    return re.compile("".join(parts))


def normalised(text):
    lines = [line.rstrip() for line in text.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return lines


class Checker:
    def __init__(self, tarnexc, node, work):
        self.tarnexc, self.node, self.work = tarnexc, node, work
        self.failures, self.checked, self.skipped = [], 0, 0
        self.named = {}  # file path -> README line of the tarnex block that stands for it
        self.commanded = set()  # paths named by tarnexc commands
        self.opcodes = opcode_bytes()
        path = [str(pathlib.Path(tarnexc).parent)]
        if node:
            path.append(str(pathlib.Path(node).parent))
        self.env = dict(os.environ, PATH=os.pathsep.join(path + [os.environ.get("PATH", "")]))

    def fail(self, line, message):
        self.failures.append("README line %d: %s" % (line, message))

    # ---- Files ----

    def file_block(self, block, path):
        self.checked += 1
        in_repository = REPOSITORY / path
        if path.split("/")[0] in {p.name for p in REPOSITORY.iterdir()}:
            if not in_repository.is_file():
                self.fail(block.line, "%s is not a file of the repository" % path)
            elif in_repository.read_text(encoding="utf-8") != block.text:
                diff = difflib.unified_diff(in_repository.read_text(encoding="utf-8").splitlines(True),
                                            block.text.splitlines(True), path, "README block")
                self.fail(block.line, "the block differs from %s:\n%s" % (path, "".join(diff)))
        else:
            target = self.work / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(block.text, encoding="utf-8")
        if block.kind == "tarnex":
            if path in self.named:
                self.fail(block.line, "%s stands for a file that an earlier block already stands for" % path)
            self.named[path] = block.line

    def compile_alone(self, path, line, cwd):
        with tempfile.TemporaryDirectory(prefix="readme-out-") as out:
            run = subprocess.run([self.tarnexc, "compile", "--asm", "-o", out, path], cwd=cwd,
                                 capture_output=True, env=self.env, timeout=120)
        if run.returncode != 0 or not run.stdout.startswith(b"ASM written to"):
            self.fail(line, "the block does not compile:\n%s%s" % (run.stdout.decode(errors="replace"),
                                                                  run.stderr.decode(errors="replace")))

    def loaded_by_commands(self):
        """The files that the tarnexc commands named, with the files that they import."""
        loaded, pending = set(), [p for p in self.commanded if (self.work / p).is_file()]
        while pending:
            path = posixpath.normpath(pending.pop())
            if path in loaded or not (self.work / path).is_file():
                continue
            loaded.add(path)
            text = (self.work / path).read_text(encoding="utf-8", errors="replace")
            for imported in re.findall(r'^import "([^"]*)";', text, re.M):
                pending.append(posixpath.join(posixpath.dirname(path), imported))
        return loaded

    def tarnex_block(self, block):
        self.checked += 1
        with tempfile.TemporaryDirectory(prefix="readme-block-") as alone:
            pathlib.Path(alone, "block.tarnex").write_text(block.text, encoding="utf-8")
            self.compile_alone("block.tarnex", block.line, alone)

    # ---- Commands ----

    def run(self, line, command):
        """Standard output and standard error of `command`, or None when it is skipped."""
        words = shlex.split(command)
        stdin = b""
        if "<" in words:
            at = words.index("<")
            stdin = (self.work / words[at + 1]).read_bytes()
            self.commanded.add(words[at + 1])
            words = words[:at] + words[at + 2:]
        if words[0] == "cat":
            return b"".join((self.work / name).read_bytes() for name in words[1:]).decode("utf-8")
        if words[0] == "node" and not self.node:
            self.skipped += 1
            return None
        if words[0] not in ("tarnexc", "node"):
            self.fail(line, "`%s` is a command this test cannot check" % command)
            return None
        if words[0] == "tarnexc":
            self.commanded.update(w for w in words[1:] if not w.startswith("-"))
        run = subprocess.run(words, cwd=self.work, input=stdin, capture_output=True, env=self.env, timeout=300)
        return (run.stdout + run.stderr).decode("utf-8", errors="replace")

    def console_block(self, block):
        lines = block.text.rstrip("\n").split("\n")
        at = 0
        while at < len(lines):
            if not lines[at].startswith("$ "):
                self.fail(block.line + 1 + at, "a console block's lines follow a `$ ` line")
                return
            start, command = at, lines[at][2:]
            at += 1
            while at < len(lines) and not lines[at].startswith("$ "):
                at += 1
            expected = normalised("\n".join(lines[start + 1:at]))
            actual = self.run(block.line + 1 + start, command)
            if actual is None:
                continue
            self.checked += 1
            got = normalised(actual)
            if not output_pattern(expected).fullmatch("".join(l + "\n" for l in got)):
                diff = difflib.unified_diff([l + "\n" for l in expected], [l + "\n" for l in got],
                                            "README", "tarnexc")
                self.fail(block.line + 1 + start, "`%s` printed otherwise:\n%s" % (command, "".join(diff)))

    def script_block(self, block, document, assignments):
        self.checked += 1
        values = dict(a.split("=", 1) for a in assignments.split())
        rows = [line.rsplit(None, 1) for line in block.text.strip("\n").split("\n")]
        try:
            texts = json.loads((self.work / document).read_text(encoding="utf-8"))
            if rows and rows[-1] == ["..."]:
                rows = rows[:-1]
                texts = texts[:len(rows)]
            if [row[-1] for row in rows] != texts:
                self.fail(block.line, "the listing's opcodes are not those of %s: %s" % (document, texts))
                return
            for row, text in zip(rows, texts):
                shown = "".join(row[0].split()) if len(row) == 2 else ""
                wanted = assemble_item(text, values, self.opcodes).hex()
                if shown != wanted:
                    self.fail(block.line, "%s assembles into %s, not %s" % (text, wanted, shown))
        except (OSError, ValueError) as e:
            self.fail(block.line, "cannot check the listing: %s" % e)

    # ---- Commands shown for the reader ----

    def shown_block(self, block):
        targets = {"tarnexc"} | {p.stem for p in (REPOSITORY / "tests").glob("*Test.cpp")} | bench_programs()
        top = {p.name for p in REPOSITORY.iterdir()}
        for offset, line in enumerate(block.text.rstrip("\n").split("\n")):
            command = line[2:] if line.startswith("$ ") else line
            command = re.sub(r"\s+#.*$", "", command).strip()
            if not command:
                continue
            self.checked += 1
            where = block.line + 1 + offset
            if not any(re.fullmatch(form, command) for form in SHOWN_ELSEWHERE):
                self.fail(where, "`%s` is a command that no test checks" % command)
                continue
            words = shlex.split(command.replace("&&", " "))
            for i, word in enumerate(words):
                first = word.split("/")[0]
                if word.startswith("./build-bench/") or word.startswith("build-bench/"):
                    if word.split("/")[-1] not in bench_programs():
                        self.fail(where, "%s is no benchmark program of bench/" % word)
                elif "/" in word and first in top and not (REPOSITORY / word).exists():
                    self.fail(where, "%s does not exist" % word)
                if i > 0 and words[i - 1] == "--target":
                    for target in words[i:]:
                        if target not in targets:
                            self.fail(where, "%s is no target of the build" % target)


def bench_programs():
    return {p.stem for p in (REPOSITORY / "bench").glob("*.cpp")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnexc", required=True)
    parser.add_argument("--node")
    parser.add_argument("readme")
    options = parser.parse_args()
    readme = pathlib.Path(options.readme).read_text(encoding="utf-8")

    with tempfile.TemporaryDirectory(prefix="readme-") as work:
        work = pathlib.Path(work)
        for entry in REPOSITORY.iterdir():
            if not entry.name.startswith(".") and not entry.name.startswith("build"):
                (work / entry.name).symlink_to(entry)
        checker = Checker(str(pathlib.Path(options.tarnexc).resolve()), options.node, work)
        blocks = blocks_of(readme)
        for block in blocks:
            file = FILE_COMMENT.match(block.comment or "")
            script = SCRIPT_COMMENT.match(block.comment or "")
            if file:
                checker.file_block(block, file.group(1))
            elif block.kind == "tarnex":
                checker.tarnex_block(block)
            if block.kind == "console":
                checker.console_block(block)
            elif block.kind == "sh":
                checker.shown_block(block)
            elif script:
                checker.script_block(block, script.group(1), script.group(2))
        loaded = checker.loaded_by_commands()
        for path, line in checker.named.items():
            if path not in loaded:
                checker.compile_alone(path, line, work)

    for program in sorted(bench_programs()):
        if program not in readme:
            checker.failures.append("README: the benchmark program %s is never named" % program)
    for number, line in enumerate(readme.split("\n"), 1):
        if re.match(r"^ {4,}\$ ", line):
            checker.failures.append("README line %d: a command outside a console or sh block" % number)

    for failure in checker.failures:
        print(failure + "\n")
    print("%d checked, %d failed%s" % (checker.checked, len(checker.failures),
                                       ", %d node commands skipped (no --node)" % checker.skipped
                                       if checker.skipped else ""))
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
