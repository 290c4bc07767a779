#!/usr/bin/env python3
"""The OTAP PDUs as the programming server speaks them: encoders and decoders of addressed and
broadcast PDUs, hole ranges and the CRC-16/GSM trailer.

Python 3 standard library plus python3-crcmod (Debian's, for /usr/bin/python3). Every field is
big-endian. An addressed PDU is a 6-byte header, its body and, with check kind 1, a CRC-16/GSM
trailer over every byte before it; a broadcast PDU is a data block or a HoleList, Done or Abort.
The decoders refuse what the radio's own parser refuses (ValueError with the reason).
"""
import struct
from dataclasses import dataclass, field

import crcmod

# CRC-16/GSM: polynomial 0x1021, register 0, not reflected, final XOR 0xFFFF. crcmod's initial
# value is the register XOR the final XOR.
crc16_gsm = crcmod.mkCrcFun(0x11021, initCrc=0xFFFF, rev=False, xorOut=0xFFFF)

REGISTER_COMMAND = 1
REGISTER_RESPONSE = 2
ACTIVATE_COMMAND = 3
GET_FILE_COMMAND = 4
PUT_FILE_COMMAND = 5
GET_DATA_COMMAND = 6
SET_GROUP_MEMBERSHIP_COMMAND = 7
QUERY_DEVICES_COMMAND = 8
QUERY_DEVICES_RESPONSE = 9
ROLLBACK_COMMAND = 10
QUERY_STATUS_COMMAND = 11
QUERY_STATUS_RESPONSE = 12
ACTIVATE_RESPONSE = 13
ROLLBACK_RESPONSE = 14
GET_DISC_FILE_DATA = 15
DISC_FILE_DATA_RESP = 16
DISC_FILE_ERROR_RESP = 17

# type: (trace name, minimum body)
TYPES = {
    1: ("OTAP_REGISTER_COMMAND", 4),
    2: ("OTAP_REGISTER_RESPONSE", 1),
    3: ("OTAP_ACTIVATE_COMMAND", 5),
    4: ("OTAP_GET_FILE_COMMAND", 6),
    5: ("OTAP_PUT_FILE_COMMAND", 8),
    6: ("OTAP_GET_DATA_COMMAND", 6),
    7: ("OTAP_SET_GROUP_MEMBERSHIP_COMMAND", 4),
    8: ("OTAP_QUERY_DEVICES_COMMAND", 1),
    9: ("OTAP_QUERY_DEVICES_RESPONSE", 1),
    10: ("OTAP_ROLLBACK_COMMAND", 5),
    11: ("OTAP_QUERY_STATUS_COMMAND", 0),
    12: ("OTAP_QUERY_STATUS_RESPONSE", 9),
    13: ("OTAP_ACTIVATE_RESPONSE", 5),
    14: ("OTAP_ROLLBACK_RESPONSE", 5),
    15: ("OTAP_GET_DISC_FILE_DATA", 5),
    16: ("OTAP_DISC_FILE_DATA_RESP", 3),
    17: ("OTAP_DISC_FILE_ERROR_RESP", 1),
}

CTRL_HOLE_LIST = 1
CTRL_DONE = 2
CTRL_ABORT = 3

MAX_BLOCK = 0xFFFFF
MAX_BLOCK_SIZE = 2047


def window_exponent(seconds):
    """The reply-window exponent e of a window in seconds: its significant bits, at most 15."""
    return min(int(seconds).bit_length(), 15)


@dataclass
class Pdu:
    """An addressed PDU: header fields and the body bytes (trailer not included)."""
    type: int
    target: int = 0
    seq: int = 0
    reply: bool = False
    window_exp: int = 0
    check: int = 1
    body: bytes = b""

    @property
    def window_s(self):
        return (1 << self.window_exp) - 1

    def encode(self):
        if not 1 <= self.type <= 17:
            raise ValueError("type %d" % self.type)
        head = bytes([0x80 | self.type,
                      (self.check & 3) << 5 | (self.window_exp & 0xF) << 1 | int(self.reply),
                      self.seq & 0x3F]) + (self.target & 0xFFFFFF).to_bytes(3, "big")
        pdu = head + bytes(self.body)
        if self.check == 1:
            pdu += struct.pack(">H", crc16_gsm(pdu))
        return pdu

    # Body fields by type.
    @property
    def sufi(self):
        return struct.unpack(">I", self.body[0:4])[0]

    @property
    def entity(self):
        """REGISTER_COMMAND: the radio's entity address."""
        return int.from_bytes(self.body[0:3], "big")

    @property
    def result(self):
        """ACTIVATE_RESPONSE, ROLLBACK_RESPONSE: the result byte."""
        return self.body[4]


def decode_pdu(data):
    """An addressed PDU from a datagram, checked as the radio checks it."""
    data = bytes(data)
    if not data or not data[0] & 0x80:
        raise ValueError("not addressed")
    if len(data) <= 5:
        raise ValueError("short")
    if data[0] & 0x60:
        raise ValueError("reserved bits")
    check = (data[1] >> 5) & 3
    if check == 1:
        if len(data) < 8 or crc16_gsm(data[:-2]) != struct.unpack(">H", data[-2:])[0]:
            raise ValueError("crc")
        body_end = len(data) - 2
    elif check == 0:
        body_end = len(data)
    else:
        raise ValueError("check kind %d" % check)
    ptype = data[0] & 0x1F
    if ptype not in TYPES:
        raise ValueError("type %d" % ptype)
    body = data[6:body_end]
    if len(body) < TYPES[ptype][1]:
        raise ValueError("body %d < %d" % (len(body), TYPES[ptype][1]))
    return Pdu(type=ptype, target=int.from_bytes(data[3:6], "big"), seq=data[2] & 0x3F,
               reply=bool(data[1] & 1), window_exp=(data[1] >> 1) & 0xF, check=check, body=body)


# ---- Bodies -------------------------------------------------------------------------------------

def register_command_body(entity):
    return (entity & 0xFFFFFF).to_bytes(3, "big") + b"\x00"


def register_response_body(registered):
    return bytes([1 if registered else 0])


def put_file_body(sufi, block_size, block_count, manifest=False):
    if block_size > MAX_BLOCK_SIZE or block_count > MAX_BLOCK:
        raise ValueError("block size or count out of range")
    return struct.pack(">IBBH", sufi, (0x80 if manifest else 0) | block_size >> 4,
                       (block_size & 0xF) << 4 | block_count >> 16, block_count & 0xFFFF)


def parse_put_file_body(body):
    sufi, b10, b11, low = struct.unpack(">IBBH", body[:8])
    return {"sufi": sufi, "manifest": bool(b10 & 0x80), "block_size": (b10 & 0x7F) << 4 | b11 >> 4,
            "block_count": (b11 & 0xF) << 16 | low}


def command_body(sufi, kind):
    """ACTIVATE_COMMAND, ROLLBACK_COMMAND: the manifest's SUFI and the type."""
    return struct.pack(">IB", sufi, kind)


def parse_status_response_body(body):
    current, last, result = struct.unpack(">IIB", body[:9])
    return {"current": current, "last": last, "result": result}


def disc_request_body(offset, length):
    return (offset & 0xFFFFFF).to_bytes(3, "big") + struct.pack(">H", length)


# ---- Broadcast PDUs ---------------------------------------------------------------------------

def encode_data(sufi, block, data):
    if block > MAX_BLOCK:
        raise ValueError("block %d" % block)
    return bytes([block >> 16 & 0xF]) + struct.pack(">HI", block & 0xFFFF, sufi) + bytes(data)


def encode_hole_entry(first, last):
    return bytes([first >> 12 & 0xFF, first >> 4 & 0xFF, (first & 0xF) << 4 | (last >> 16 & 0xF),
                  last >> 8 & 0xFF, last & 0xFF])


def decode_hole_entry(entry):
    first = entry[0] << 12 | entry[1] << 4 | entry[2] >> 4
    last = (entry[2] & 0xF) << 16 | entry[3] << 8 | entry[4]
    return first, last


def encode_hole_list(sufi, ranges):
    return bytes([0x10 | CTRL_HOLE_LIST]) + struct.pack(">I", sufi) + b"".join(
        encode_hole_entry(f, l) for f, l in ranges)


def encode_done(sufi, entity):
    return bytes([0x10 | CTRL_DONE]) + struct.pack(">I", sufi) + (entity & 0xFFFFFF).to_bytes(3, "big")


def encode_abort(sufi, reason, entity):
    return bytes([0x10 | CTRL_ABORT]) + struct.pack(">I", sufi) + (
        entity & 0xFFFFFF).to_bytes(3, "big") + bytes([reason & 0xFF])


@dataclass
class Broadcast:
    """A broadcast PDU: kind "data", "holes", "done" or "abort"."""
    kind: str
    sufi: int
    block: int = 0
    data: bytes = b""
    ranges: list = field(default_factory=list)
    entity: int = 0
    reason: int = 0


def decode_broadcast(data):
    data = bytes(data)
    if len(data) <= 4:
        raise ValueError("short")
    if data[0] & 0xE0:
        raise ValueError("addressed or reserved bits")
    if not data[0] & 0x10:
        if len(data) < 7:
            raise ValueError("short data")
        return Broadcast("data", struct.unpack(">I", data[3:7])[0],
                         block=(data[0] & 0xF) << 16 | struct.unpack(">H", data[1:3])[0],
                         data=data[7:])
    ctype = data[0] & 0xF
    sufi = struct.unpack(">I", data[1:5])[0]
    if ctype == CTRL_HOLE_LIST:
        ranges = [decode_hole_entry(data[i:i + 5]) for i in range(5, len(data) - 4, 5)]
        return Broadcast("holes", sufi, ranges=ranges)
    if ctype == CTRL_DONE and len(data) >= 8:
        return Broadcast("done", sufi, entity=int.from_bytes(data[5:8], "big"))
    if ctype == CTRL_ABORT and len(data) >= 9:
        return Broadcast("abort", sufi, entity=int.from_bytes(data[5:8], "big"), reason=data[8])
    raise ValueError("control type %d or length %d" % (ctype, len(data)))


def decode(data):
    """An addressed Pdu or a Broadcast, by bit 7 of byte 0."""
    return decode_pdu(data) if data and data[0] & 0x80 else decode_broadcast(data)
