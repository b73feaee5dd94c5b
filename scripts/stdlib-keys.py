#!/usr/bin/env python3
"""Derives the key material that stdlib/std.tarnex writes as literals in contract Tx.

Tx checks a signature-hash preimage by signing the preimage's digest inside the
script and handing the signature to checkSig, which only succeeds when the
digest is the one of the spending transaction. To sign in script, the private
key and the nonce must stand in the script: they are public by design, anyone
can sign with them, and they protect nothing. Never use them to guard funds.

Chosen here: the private key and the nonce k, each SHA-256 of a fixed label
(the nonce label carries a counter that is raised until r fits, see below).
Following from them: the public key d*G (compressed), the inverse nonce
k^-1 mod N, and r = x(k*G) mod N with its 32 bytes. r must be exactly 32 bytes
with a clear high bit, because Tx.sign writes it into the DER form as it is.

The asm blocks of Tx.checkPreimageOpt and Tx.checkPreimageOpt_ sign with the
nonce 1, so r = x(G), and with a key e such that e * x(G) = 2^248 mod N. Then
s = z + r*e = z + 2^248 for the digest z: the digest with its most significant
byte raised by one, which the script forms with OP_SPLIT, OP_BIN2NUM and
OP_1ADD. That holds while the digest's first byte is at most 0x7e.

Plain Python 3 integer arithmetic; prints the literals as they stand in the
library text. scripts/check-stdlib-keys.py checks the text against them.
"""

import hashlib

# secp256k1: y^2 = x^3 + 7 over the field of P, generator G of order N.
P = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
GX = 0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798
GY = 0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8
G = (GX, GY)

PRIVATE_KEY_LABEL = b"tarnex standard library: private key"
NONCE_LABEL = b"tarnex standard library: nonce "


def pointAdd(a, b):
    """Sum of two points; None is the point at infinity."""
    if a is None:
        return b
    if b is None:
        return a
    (x1, y1), (x2, y2) = a, b
    if x1 == x2 and (y1 + y2) % P == 0:
        return None
    if a == b:
        slope = 3 * x1 * x1 * pow(2 * y1, -1, P) % P
    else:
        slope = (y2 - y1) * pow(x2 - x1, -1, P) % P
    x3 = (slope * slope - x1 - x2) % P
    return (x3, (slope * (x1 - x3) - y1) % P)


def pointMul(k, point):
    """k times `point`, by double and add."""
    result = None
    while k:
        if k & 1:
            result = pointAdd(result, point)
        point = pointAdd(point, point)
        k >>= 1
    return result


def compressed(point):
    """The 33-byte compressed encoding of a point."""
    x, y = point
    return bytes([2 + (y & 1)]) + x.to_bytes(32, "big")


def labelNumber(label):
    return int.from_bytes(hashlib.sha256(label).digest(), "big") % N


def choosePrivateKey():
    """The private key: SHA-256 of its label, reduced mod N."""
    key = labelNumber(PRIVATE_KEY_LABEL)
    assert key != 0
    return key


def chooseNonce():
    """The first nonce SHA-256(label + counter) mod N whose r is 32 bytes with a clear high bit."""
    counter = 0
    while True:
        k = labelNumber(NONCE_LABEL + str(counter).encode())
        if k != 0:
            r = pointMul(k, G)[0] % N
            if 1 <= r >> 248 <= 0x7F:
                return k
        counter += 1


def asmBlockKey():
    """The private key e of the asm blocks: e * x(G) = 2^248 mod N."""
    return pow(2, 248, N) * pow(GX, -1, N) % N


def derive():
    """All literals of the library text, as lower-case hexadecimal digits."""
    d = choosePrivateKey()
    k = chooseNonce()
    r = pointMul(k, G)[0] % N
    return {
        "privateKey": format(d, "064x"),
        "publicKey": compressed(pointMul(d, G)).hex(),
        "inverseNonce": format(pow(k, -1, N), "064x"),
        "r": format(r, "064x"),
        "rBytes": r.to_bytes(32, "big").hex(),
        "derPrefix": "30440220" + format(GX, "064x") + "0220",
        "asmPublicKey": compressed(pointMul(asmBlockKey(), G)).hex(),
    }


def main():
    values = derive()
    print("// Tx.checkPreimage")
    print("PrivKey(0x%s)," % values["privateKey"])
    print("PubKey(b'%s')," % values["publicKey"])
    print("0x%s," % values["inverseNonce"])
    print("0x%s," % values["r"])
    print("b'%s'," % values["rBytes"])
    print("// asm blocks")
    print(values["derPrefix"])
    print(values["asmPublicKey"])


if __name__ == "__main__":
    main()
