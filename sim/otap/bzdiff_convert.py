#!/usr/bin/env python3
"""Turns a patch made by bsdiff 4.3 ("BSDIFF40": control, diff and extra blocks as bzip2
streams) into the radio's "BZDIFF40" form: the same three blocks, each recompressed as one zlib
stream (15-bit window), behind a header with the new compressed lengths.

Header, 32 bytes: the magic, then the control block length, the diff block length and the new
image's size, each 8 bytes of sign and magnitude, least significant byte first, the sign in bit 7
of the last byte.

usage:
  bzdiff_convert.py IN.bsdiff OUT.bzdiff
  bzdiff_convert.py IN.bsdiff OUT.update --update SUFI [--target 1] [--offset 0]
The second form wraps the converted patch into an OTAP update file (descriptor method 2).
Python 3 standard library (plus python3-crcmod for --update).
"""
import argparse
import bz2
import struct
import sys
import zlib

BSDIFF_MAGIC = b"BSDIFF40"
BZDIFF_MAGIC = b"BZDIFF40"
HEADER_BYTES = 32


def offt_in(b):
    magnitude = struct.unpack("<Q", bytes(b[:7]) + bytes([b[7] & 0x7F]))[0]
    return -magnitude if b[7] & 0x80 else magnitude


def offt_out(value):
    b = bytearray(struct.pack("<Q", abs(value)))
    if value < 0:
        b[7] |= 0x80
    return bytes(b)


def blocks(patch, magic, decompress):
    """The header's new size and the three blocks, decompressed."""
    if len(patch) < HEADER_BYTES or patch[:8] != magic:
        raise ValueError("not a %s patch" % magic.decode())
    control_length = offt_in(patch[8:16])
    diff_length = offt_in(patch[16:24])
    new_size = offt_in(patch[24:32])
    if control_length < 0 or diff_length < 0 or new_size < 0:
        raise ValueError("negative length in the header")
    at = HEADER_BYTES
    control = decompress(patch[at:at + control_length])
    diff = decompress(patch[at + control_length:at + control_length + diff_length])
    extra = decompress(patch[at + control_length + diff_length:])
    return new_size, control, diff, extra


def build(new_size, control, diff, extra):
    """A BZDIFF40 patch from its decompressed blocks."""
    streams = [zlib.compress(x, 9) for x in (control, diff, extra)]
    return (BZDIFF_MAGIC + offt_out(len(streams[0])) + offt_out(len(streams[1])) +
            offt_out(new_size) + b"".join(streams))


def convert(patch):
    return build(*blocks(patch, BSDIFF_MAGIC, bz2.decompress))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("source")
    p.add_argument("output")
    p.add_argument("--update", type=lambda s: int(s, 0), metavar="SUFI")
    p.add_argument("--target", type=int, default=1)
    p.add_argument("--offset", type=lambda s: int(s, 0), default=0)
    a = p.parse_args()
    with open(a.source, "rb") as f:
        out = convert(f.read())
    if a.update is not None:
        import otap_file
        out = otap_file.build_update(a.update, out, otap_file.BZDIFF, a.target, a.offset)
    with open(a.output, "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
