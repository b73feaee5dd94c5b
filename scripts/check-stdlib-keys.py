#!/usr/bin/env python3
"""Checks the key material of contract Tx in the standard library text.

Usage: check-stdlib-keys.py path/to/std.tarnex

The key pair and the nonces in Tx are public by design: Tx signs a preimage's
digest inside the script only to make checkSig compare it with the digest of
the spending transaction. They protect nothing and must never guard funds.

What is checked, with curve arithmetic of its own (independent of
scripts/stdlib-keys.py, whose chosen private key and nonce it reads):
  - the private key is the chosen one and the public key is its d*G;
  - the inverse nonce times the chosen nonce k is 1 mod N, and r is x(k*G) mod N;
  - r is 32 bytes with a clear high bit, and the r bytes are r, most significant first;
  - every literal equals what scripts/stdlib-keys.py derives;
  - Tx.sign, run as written on sample preimages, gives signatures that pass a
    strict-DER, low-S ECDSA verification against the public key, for the digest
    hash256(preimage) that checkSig compares with;
  - both asm blocks, executed item by item on sample preimages, assemble a
    signature that verifies against their public key for the same digest while
    the digest's first byte is at most 7e, and fail at 7f and 80; their DER prefix
    is 30 44 02 20 x(G) 02 20 and their public key differs from Tx's.
No transaction is built: the digest stands for the one checkSig would compute.
Exits with status 1 on any failure.
"""

import hashlib
import importlib.util
import pathlib
import re
import sys

P = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


# ---- Curve arithmetic ----

def onCurve(point):
    x, y = point
    return (y * y - x * x * x - 7) % P == 0


def add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0] and (a[1] + b[1]) % P == 0:
        return None
    if a == b:
        m = 3 * a[0] * a[0] * pow(2 * a[1], -1, P)
    else:
        m = (b[1] - a[1]) * pow(b[0] - a[0], -1, P)
    x = (m * m - a[0] - b[0]) % P
    return (x, (m * (a[0] - x) - a[1]) % P)


def mul(k, point):
    result = None
    for bit in bin(k)[2:]:
        result = add(result, result)
        if bit == "1":
            result = add(result, point)
    return result


def decompress(data):
    """The point of a 33-byte compressed key, or None when it is none."""
    if len(data) != 33 or data[0] not in (2, 3):
        return None
    x = int.from_bytes(data[1:], "big")
    if x >= P:
        return None
    y = pow((x * x * x + 7) % P, (P + 1) // 4, P)
    if not onCurve((x, y)):
        return None
    if y & 1 != data[0] & 1:
        y = P - y
    return (x, y)


def compress(point):
    return bytes([2 + (point[1] & 1)]) + point[0].to_bytes(32, "big")


# ---- Script semantics ----

def decodeNum(data):
    """A script number: little-endian magnitude with the sign in the top bit."""
    if not data:
        return 0
    value = int.from_bytes(data, "little")
    top = 0x80 << (8 * (len(data) - 1))
    return -(value & ~top) if value & top else value


def encodeNum(n):
    """The minimal script-number encoding of `n`, as `pack` and OP_BIN2NUM give it."""
    out = bytearray(abs(n).to_bytes((abs(n).bit_length() + 7) // 8, "little"))
    if out and out[-1] & 0x80:
        out.append(0x80 if n < 0 else 0)
    elif out and n < 0:
        out[-1] |= 0x80
    return bytes(out)


def hash256(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def isStrictDer(sig):
    """The strict DER rule for a signature with its signature-hash byte."""
    if not 9 <= len(sig) <= 73 or sig[0] != 0x30 or sig[1] != len(sig) - 3:
        return False
    lenR = sig[3]
    if 5 + lenR >= len(sig):
        return False
    lenS = sig[5 + lenR]
    if lenR + lenS + 7 != len(sig) or sig[2] != 0x02 or lenR == 0 or sig[4] & 0x80:
        return False
    if lenR > 1 and sig[4] == 0 and not sig[5] & 0x80:
        return False
    if sig[lenR + 4] != 0x02 or lenS == 0 or sig[lenR + 6] & 0x80:
        return False
    return not (lenS > 1 and sig[lenR + 6] == 0 and not sig[lenR + 7] & 0x80)


def checkSig(sig, pubKey, digest):
    """checkSig for the signature-hash digest `digest`: strict DER, low S, plain ECDSA."""
    if not isStrictDer(sig):
        return False
    lenR = sig[3]
    r = int.from_bytes(sig[4:4 + lenR], "big")
    s = int.from_bytes(sig[6 + lenR:-1], "big")
    point = decompress(pubKey)
    if point is None or not (1 <= r < N and 1 <= s <= N // 2):
        return False
    w = pow(s, -1, N)
    z = int.from_bytes(digest, "big")
    x = add(mul(z * w % N, G), mul(r * w % N, point))
    return x is not None and x[0] % N == r


def runAsm(items, preimage, sigHashType):
    """Runs asm items on a stack holding `preimage`; true when it ends with true alone."""
    stack = [preimage]
    try:
        for item in items:
            if item == "$sigHashType":
                stack.append(sigHashType)
            elif re.fullmatch(r"[0-9a-f]+", item):
                stack.append(bytes.fromhex(item))
            elif item == "OP_1":
                stack.append(b"\x01")
            elif item == "OP_HASH256":
                stack.append(hash256(stack.pop()))
            elif item == "OP_SWAP":
                stack[-2], stack[-1] = stack[-1], stack[-2]
            elif item == "OP_CAT":
                right = stack.pop()
                stack.append(stack.pop() + right)
            elif item == "OP_SPLIT":
                n, data = decodeNum(stack.pop()), stack.pop()
                if not 0 <= n <= len(data):
                    return False
                stack += [data[:n], data[n:]]
            elif item == "OP_BIN2NUM":
                stack.append(encodeNum(decodeNum(stack.pop())))
            elif item == "OP_1ADD":
                stack.append(encodeNum(decodeNum(stack.pop()) + 1))
            elif item == "OP_CHECKSIG":
                pubKey, sig = stack.pop(), stack.pop()
                stack.append(b"\x01" if checkSig(sig, pubKey, hash256(preimage)) else b"")
            else:
                return False
    except IndexError:
        return False
    return len(stack) == 1 and decodeNum(stack[0]) != 0


def txSign(h, privKey, inverseK, r, rBigEndian, sigHashType):
    """Tx.sign statement by statement; None where reverseBytes32 stops the script (s not 32 bytes)."""
    s = inverseK * (h + r * privKey) % N
    if s > N // 2:
        s = N - s
    packed = encodeNum(s)
    if len(packed) != 32:
        return None
    length = 4 + len(rBigEndian) + len(packed)
    return (b"\x30" + encodeNum(length) + b"\x02" + encodeNum(len(rBigEndian)) + rBigEndian
            + b"\x02" + encodeNum(len(packed)) + packed[::-1] + sigHashType)


# ---- Reading the library text ----

def functionLines(lines, name):
    """The lines of function `name`, from its header to its closing brace, comments removed."""
    header = re.compile(r"^\s*static function " + re.escape(name) + r"\(")
    for start, line in enumerate(lines):
        if header.match(line):
            depth, body = 0, []
            for line in lines[start:]:
                code = line.split("//", 1)[0]
                body.append(code)
                depth += code.count("{") - code.count("}")
                if depth == 0 and "}" in code:
                    return body
    return []


def readLiterals(lines):
    """The six arguments of the call in Tx.checkPreimage, matched line by line."""
    body = functionLines(lines, "checkPreimage")
    patterns = [r"PrivKey\(0x([0-9a-f]{64})\),", r"PubKey\(b'([0-9a-f]{66})'\),",
                r"0x([0-9a-f]{64}),", r"0x([0-9a-f]{64}),", r"b'([0-9a-f]{64})',",
                r"SigHashType\(SigHash\.ALL \| SigHash\.FORKID\)\);"]
    for i, line in enumerate(body):
        if line.strip() == "return Tx.checkPreimageAdvanced(rawTx,":
            found = [re.fullmatch(p, l.strip()) for p, l in zip(patterns, body[i + 1:i + 7])]
            if len(found) == 6 and all(found):
                return [m.group(1) for m in found[:5]]
    return None


def asmItems(lines, name):
    """The items of the asm block of function `name`, in order."""
    body = functionLines(lines, name)
    text = " ".join(body)
    match = re.search(r"\basm\s*\{([^}]*)\}", text)
    return match.group(1).split() if match else []


def loadGenerator():
    path = pathlib.Path(__file__).with_name("stdlib-keys.py")
    spec = importlib.util.spec_from_file_location("stdlib_keys", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# ---- Checks ----

def samplePreimages(count):
    return [b"tarnex sample preimage %d" % i for i in range(count)]


def preimageWithFirstByte(byte):
    """A sample preimage whose hash256 digest starts with `byte`."""
    i = 0
    while hash256(b"tarnex preimage %d" % i)[0] != byte:
        i += 1
    return b"tarnex preimage %d" % i


def main():
    if len(sys.argv) != 2:
        print("usage: check-stdlib-keys.py path/to/std.tarnex", file=sys.stderr)
        return 2
    lines = pathlib.Path(sys.argv[1]).read_text(encoding="ascii").split("\n")

    check(onCurve(G) and mul(N, G) is None, "G lies on the curve and has order N")

    literals = readLiterals(lines)
    if not check(literals is not None, "Tx.checkPreimage passes six literals in the expected order"):
        return 1
    d, inverseK, r = (int(literals[i], 16) for i in (0, 2, 3))
    pubKey, rBytes = bytes.fromhex(literals[1]), bytes.fromhex(literals[4])

    flags = dict(re.findall(r"static SigHashType (\w+) = SigHashType\(b'([0-9a-f]{2})'\);", "\n".join(lines)))
    sigHashType = bytes([int(flags.get("ALL", "0"), 16) | int(flags.get("FORKID", "0"), 16)])
    check(sigHashType == b"\x41", "SigHash.ALL | SigHash.FORKID is 41")

    generator = loadGenerator()
    k = generator.chooseNonce()
    check(1 <= d < N and d == generator.choosePrivateKey(), "the private key is the chosen one, in 1..N-1")
    check(decompress(pubKey) == mul(d, G), "the public key is the private key times G")
    check(inverseK * k % N == 1, "the inverse nonce times the chosen nonce k is 1 mod N")
    check(mul(pow(inverseK, -1, N), G)[0] % N == r, "r is the x-coordinate of k*G, mod N")
    check(0x01 <= r >> 248 <= 0x7F, "r has 32 bytes with a clear high bit")
    check(rBytes == r.to_bytes(32, "big"), "the r bytes are r, most significant first")

    signed = skipped = 0
    for preimage in samplePreimages(40):
        digest = hash256(preimage)
        sig = txSign(int.from_bytes(digest, "big"), d, inverseK, r, rBytes, sigHashType)
        if sig is None:
            skipped += 1
        elif checkSig(sig, pubKey, digest):
            signed += 1
    check(signed + skipped == 40 and signed > 0,
          "Tx.sign signatures verify against the public key (%d of 40 samples; %d stop at a short s)"
          % (signed, skipped))

    opt, optVar = asmItems(lines, "checkPreimageOpt"), asmItems(lines, "checkPreimageOpt_")
    shape = ["OP_HASH256", "OP_1", "OP_SPLIT", "OP_SWAP", "OP_BIN2NUM", "OP_1ADD", "OP_SWAP", "OP_CAT",
             "[0-9a-f]{76}", "OP_SWAP", "OP_CAT", "41", "OP_CAT", "[0-9a-f]{66}", "OP_CHECKSIG"]
    if not check(len(opt) == len(shape) and all(re.fullmatch(s, i) for s, i in zip(shape, opt)),
                 "checkPreimageOpt has the expected items, with 41 as the signature-hash byte"):
        return 1
    check(len(optVar) == len(opt) and optVar[11] == "$sigHashType"
          and optVar[:11] + optVar[12:] == opt[:11] + opt[12:],
          "checkPreimageOpt_ is the same block with $sigHashType in place of 41")
    derPrefix, asmKey = opt[8], bytes.fromhex(opt[13])
    check(derPrefix == "30440220" + format(G[0], "064x") + "0220", "the DER prefix is 30 44 02 20 x(G) 02 20")
    check(decompress(asmKey) is not None and asmKey != pubKey,
          "the asm public key is a point on the curve and differs from Tx's public key")

    accepted = [preimageWithFirstByte(b) for b in (0x00, 0x01, 0x3c, 0x7d, 0x7e)] + samplePreimages(6)
    accepted = [p for p in accepted if hash256(p)[0] <= 0x7E]
    check(all(runAsm(opt, p, b"") for p in accepted)
          and all(runAsm(optVar, p, t) for p in accepted for t in (b"\x41", b"\xc3")),
          "both asm blocks verify for digests whose first byte is at most 7e (%d samples)" % len(accepted))
    rejected = [preimageWithFirstByte(b) for b in (0x7F, 0x80, 0xFF)]
    check(not any(runAsm(opt, p, b"") or runAsm(optVar, p, b"\x41") for p in rejected),
          "both asm blocks fail for digests whose first byte is 7f, 80 or ff")

    values = generator.derive()
    check([values[n] for n in ("privateKey", "publicKey", "inverseNonce", "r", "rBytes")] == literals
          and values["derPrefix"] == derPrefix and values["asmPublicKey"] == opt[13],
          "every literal equals what scripts/stdlib-keys.py derives")

    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
