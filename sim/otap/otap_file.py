#!/usr/bin/env python3
"""OTAP files as the programming server prepares them: the 18-byte header, its entries and the
data. Python 3 standard library plus python3-crcmod.

Header, big-endian: format id 0, SUFI (4), file format (1: 0 update, 1 database patch,
2 manifest, 3 other), data length (4), zlib CRC-32 of the data (4), entry-area length (2),
CRC-16/GSM (2) over the 18 bytes with the CRC as zero, then the entries {tag, length, value} and
the terminator 255 (no entries: no area, no terminator).
"""
import struct
import zlib

from otap_pdu import crc16_gsm

UPDATE = 0
DB_PATCH = 1
MANIFEST = 2
OTHER = 3


def build_file(sufi, data, file_format=OTHER, tlvs=()):
    """The bytes of an OTAP file holding data; tlvs is a sequence of (tag, value bytes)."""
    area = b"".join(bytes([tag, len(value)]) + bytes(value) for tag, value in tlvs)
    if tlvs:
        area += b"\xff"
    fixed = struct.pack(">BIBIIH", 0, sufi, file_format, len(data), zlib.crc32(data) & 0xFFFFFFFF,
                        len(area)) + b"\0\0"
    crc = crc16_gsm(fixed + area)
    return fixed[:16] + struct.pack(">H", crc) + area + bytes(data)


# Update files: the 7-byte descriptor {version 0, method, target area, offset} before the payload.
PLAIN = 0
ZLIB = 1
BZDIFF = 2


def update_descriptor(method, target, offset):
    return struct.pack(">BBBI", 0, method, target, offset)


def build_update(sufi, payload, method=PLAIN, target=1, offset=0, tlvs=()):
    """An update file (format 0) that installs payload by method into target at offset."""
    return build_file(sufi, update_descriptor(method, target, offset) + bytes(payload), UPDATE, tlvs)
