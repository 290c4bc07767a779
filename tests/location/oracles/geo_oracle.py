#!/usr/bin/env python3
"""The radio's flat-earth distance and bearing, written again from their description: a cosine of
the mean latitude from three single-precision tables (whole degrees with linear interpolation
below 80, tenths from 80 to 89, hundredths from 89 to 90), the longitude difference wrapped at
180 degrees, the squared distance scaled by 12364311552 and its integer square root, and the
bearing from atan of the two legs, rounded to whole degrees with halves away from zero. Every
step rounds to single precision as the radio's arithmetic does.

Reads lines "alat alon blat blon" (degrees, south and west negative) and prints for each
"distance bearing".
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


COARSE = [f32(math.cos(math.radians(i))) for i in range(90)] + [0.0]
FINE80 = [f32(math.cos(math.radians(80.0 + 0.1 * i))) for i in range(100)] + [0.0]
FINE89 = [f32(math.cos(math.radians(89.0 + 0.01 * i))) for i in range(100)] + [0.0]


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def cos_deg(x):
    if x >= 90:
        return 0.0
    if x >= 89:
        return FINE89[int(round_half_away(f32((x - 89) * 100)))]
    if x >= 80:
        return FINE80[int(round_half_away(f32((x - 80) * 10)))]
    i = math.floor(x)
    f = f32(x - i)
    return f32(COARSE[i] + f32(f32(COARSE[i + 1] - COARSE[i]) * f))


def legs(a, b, wrap_both_ways):
    c = cos_deg(f32(abs(f32(a[0] + b[0])) * 0.5))
    dlon = f32(b[1] - a[1])
    if wrap_both_ways:
        if dlon >= 180:
            dlon = f32(dlon - 360)
        elif dlon <= -180:
            dlon = f32(dlon + 360)
    elif abs(dlon) >= 180:
        dlon = f32(abs(dlon) - 360)
    return f32(c * dlon), f32(b[0] - a[0])


def distance(a, b):
    x, y = legs(a, b, False)
    sq = f32(f32(f32(x * x) + f32(y * y)) * 12364311552.0)
    return math.isqrt(int(sq))


def bearing(a, b):
    x, y = legs(a, b, True)
    if abs(x) <= 2.0 ** -23:
        return 0 if y >= 0 else 180
    alpha = f32(math.atan(abs(y / x)) * 180.0 / math.pi)
    if x >= 0:
        deg = 90 - alpha if y >= 0 else 90 + alpha
    else:
        deg = 270 + alpha if y >= 0 else 270 - alpha
    return int(round_half_away(f32(deg)))


def main():
    for line in sys.stdin:
        v = [f32(float(t)) for t in line.split()]
        if len(v) != 4:
            continue
        a, b = (v[0], v[1]), (v[2], v[3])
        print(distance(a, b), bearing(a, b))


if __name__ == "__main__":
    main()
