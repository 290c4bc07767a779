#!/usr/bin/env python3
"""The transmit VCO calibration's arithmetic, exactly, with fractions.

Input (file named on the command line), one line each:
  freqs F0 .. F8        the nine calibration frequencies (Hz)
  readings R0 .. R8     the averaged converter readings
  stored M0 .. M7 / S0 .. S7   the midpoints and sensitivities the radio stored
Prints "ok" and exits 0 when every stored value is the exact one, else names the first mismatch
and exits 1.
"""
import sys
from fractions import Fraction


def round_half_away(q):
    n = abs(q)
    whole = int(n)
    if n - whole >= Fraction(1, 2):
        whole += 1
    return whole if q >= 0 else -whole


def main():
    values = {}
    for line in open(sys.argv[1]):
        words = line.split()
        if words:
            values[words[0]] = words[1:]
    freqs = [int(w) for w in values["freqs"]]
    readings = [int(w) for w in values["readings"]]
    stored = values["stored"]
    cut = stored.index("/")
    mids = [int(w) for w in stored[:cut]]
    sens = [int(w) for w in stored[cut + 1:]]
    for i in range(8):
        want_mid = round_half_away(Fraction(freqs[i] + freqs[i + 1], 2))
        if readings[i + 1] == readings[i]:
            want_sens = 0xFFFF
        else:
            slope = Fraction(freqs[i + 1] - freqs[i], readings[i + 1] - readings[i])
            want_sens = round_half_away(slope) & 0xFFFF
        if mids[i] != want_mid:
            print(f"midpoint {i}: stored {mids[i]}, exact {want_mid}")
            return 1
        if sens[i] != want_sens:
            print(f"sensitivity {i}: stored {sens[i]}, exact {want_sens}")
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
