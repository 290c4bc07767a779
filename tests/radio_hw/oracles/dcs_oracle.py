#!/usr/bin/env python3
"""The firmware's DCS codewords against a GF(2) Golay (23,12) generator.

Runs the dump program (tests/radio_hw/subaud_dcs_dump.cpp) and checks every line: read as a
polynomial over GF(2) (bit i the coefficient of x^i), the codeword of a code holds the 12 data
bits (the 9 code bits, then 1 0 0 in bits 9 to 11) in bits 0 to 11 and the 11 check bits in
bits 12 to 22, and it is divisible by the generator g(x) = 0xC75. The oracle finds the check
bits p by polynomial arithmetic, not by the firmware's shift register: p(x)·x^12 must equal
d(x) modulo g(x), and since x^12 is invertible modulo g(x), a table of p(x)·x^12 mod g(x) over
all 2048 values of p gives the one p for each remainder. Bits above bit 8 of the code make no
difference. Code 023 (octal) must give 0x763813.
"""
import subprocess
import sys

G = 0xC75  # x^11 + x^10 + x^6 + x^5 + x^4 + x^2 + 1


def poly_mod(a: int, g: int) -> int:
    dg = g.bit_length() - 1
    while a and a.bit_length() - 1 >= dg:
        a ^= g << (a.bit_length() - 1 - dg)
    return a


CHECK_OF_REMAINDER = {poly_mod(p << 12, G): p for p in range(2048)}
assert len(CHECK_OF_REMAINDER) == 2048


def oracle(code: int) -> int:
    data = (code & 0x1FF) | 0x800
    word = data | CHECK_OF_REMAINDER[poly_mod(data, G)] << 12
    assert poly_mod(word, G) == 0
    return word


def main() -> int:
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    bad = 0
    seen = 0
    for line in out.splitlines():
        code, word = (int(x) for x in line.split())
        seen += 1
        want = oracle(code)
        if word != want or poly_mod(word, G) != 0 or word & 0xFFF != (code & 0x1FF) | 0x800:
            bad += 1
            if bad < 10:
                print(f"code {code:o}: firmware {word:#08x}, oracle {want:#08x}")
    if oracle(0o23) != 0x763813:
        print("oracle: code 023 does not give 0x763813")
        bad += 1
    print(f"{seen} codes, {bad} wrong")
    return 0 if bad == 0 and seen == 4096 else 1


if __name__ == "__main__":
    sys.exit(main())
