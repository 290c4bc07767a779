#!/usr/bin/env python3
"""The synthesizer settings of the firmware against exact fractions.

Runs the dump program (tests/radio_hw/rf_synth_dump.cpp) on random frequencies of every band it
reports, both directions, plus each band's edges and frequencies close to multiples of the
comparison frequency (where the reference moves), and checks every line:

- the local oscillator: the carrier when transmitting; carrier + IF (high-side) or - IF
  (low-side) by the segment of the carrier when receiving;
- N and NUM are floor(R·LO/F) and the fraction's numerator over DEN rounded half up, so the
  synthesized F·(N·DEN + NUM)/(R·DEN) lies within F/(2·R·DEN) of the LO (and so within
  F/(R·DEN));
- the reference F is the nominal 107 MHz plus the offset of the spur removal, one of the four
  offsets that rule can give;
- the FPGA's reference word round(F·2^28 / X) and, when transmitting, the NCO word
  round(8·round(F·7000·2^25 / X) / f), with X the 26 MHz oscillator.
"""
import random
import subprocess
import sys
from fractions import Fraction

NOMINAL_F = 107_000_000
OSC_X = 26_000_000
SAMPLES_PER_BAND = 400


def round_half_up(q: Fraction) -> int:
    return (q.numerator * 2 + q.denominator) // (q.denominator * 2)


def main() -> int:
    dump = sys.argv[1]
    rng = random.Random(20261213)
    plan = subprocess.run([dump], input="", capture_output=True, text=True, check=True).stdout
    bands, segments = [], []
    for line in plan.splitlines():
        words = line.split()
        if words[0] == "band":
            bands.append(tuple(int(w) for w in words[1:4]))
        elif words[0] == "segment":
            segments.append(tuple(int(w) for w in words[1:3]))
    if len(bands) < 2 or not segments:
        print(f"the dump reported no plan:\n{plan}")
        return 1

    requests = []
    for lower, upper, _ in bands:
        freqs = [lower, upper] + [rng.randint(lower, upper) for _ in range(SAMPLES_PER_BAND)]
        # Close to multiples of the comparison frequency F/R = 21.4 MHz: the spur removal.
        p = NOMINAL_F // 5
        for k in range(lower // p, upper // p + 1):
            for delta in (-250_000, -200_000, -1, 0, 1, 100_000, 200_000, 200_001):
                f = k * p + delta
                if lower <= f <= upper:
                    freqs.append(f)
        for f in freqs:
            requests.append(f"rx {f}")
            requests.append(f"tx {f}")

    out = subprocess.run([dump], input="\n".join(requests) + "\n", capture_output=True,
                         text=True, check=True).stdout
    lines = [l for l in out.splitlines() if l.split()[0] in ("rx", "tx")]
    if len(lines) != len(requests):
        print(f"{len(requests)} requests, {len(lines)} answers")
        return 1

    def band_of(f):
        for lower, upper, if_hz in bands:
            if lower <= f <= upper:
                return if_hz
        raise ValueError(f)

    def high_side_of(f):
        for upper, high_side in segments:
            if f < upper:
                return high_side
        return segments[-1][1]

    failures = 0
    for line in lines:
        d, f, lo, n, num, den, r, ref, offset, ref_word, nco, high_side = line.split()
        f, lo, n, num, den, r, ref, offset, ref_word, nco, high_side = map(
            int, (f, lo, n, num, den, r, ref, offset, ref_word, nco, high_side))
        problems = []
        if d == "tx":
            want_lo = f
        else:
            want_lo = f + band_of(f) if high_side_of(f) else f - band_of(f)
            if high_side != high_side_of(f):
                problems.append(f"high side {high_side}")
        if lo != want_lo:
            problems.append(f"LO {lo}, expected {want_lo}")
        if offset not in (0, 4_000, 50_000, 54_000) or ref != NOMINAL_F + offset:
            problems.append(f"reference {ref} with offset {offset}")
        ratio = Fraction(r * lo, ref)
        want_n = ratio.numerator // ratio.denominator
        want_num = round_half_up((ratio - want_n) * den)
        if (n, num) != (want_n, want_num):
            problems.append(f"N, NUM {n}, {num}; expected {want_n}, {want_num}")
        if not 0 <= num <= den:
            problems.append(f"NUM {num} outside 0..{den}")
        synthesized = Fraction(ref * (n * den + num), r * den)
        step = Fraction(ref, r * den)
        if abs(synthesized - lo) > step / 2 or abs(synthesized - lo) > step:
            problems.append(f"synthesized {float(synthesized):.3f} Hz, {float(step):.3f} Hz step")
        if ref_word != round_half_up(Fraction(ref * 2**28, OSC_X)):
            problems.append(f"reference word {ref_word}")
        if d == "tx":
            m = 8 * round_half_up(Fraction(ref * 7000 * 2**25, OSC_X))
            want_nco = min(round_half_up(Fraction(m, f)), 0xFFFF)
        else:
            want_nco = 0
        if nco != want_nco:
            problems.append(f"NCO word {nco}, expected {want_nco}")
        if problems:
            failures += 1
            if failures <= 20:
                print(f"{line}: " + "; ".join(problems))
    print(f"{len(lines)} settings over {len(bands)} bands, {failures} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
