#!/usr/bin/python3
"""tests/net/hdlc_to_pcap.py CAPTURE PCAP: the bytes of a PPP serial line, as ppp_peer.py records
them (records of direction, time and bytes), as a capture file that tshark reads: each direction's
stream is cut at the flags and its escapes undone, and every frame is written whole, address,
control, protocol, information and its FCS-16 as they crossed the line (link type 50, PPP in
HDLC-like framing), so that tshark with `-o ppp.fcs_type:16-Bit` checks the FCS itself. Nothing
is checked or dropped here except empty frames between two flags.

Also usable as a module: frames(records) gives (time, direction, frame bytes)."""
import struct
import sys

FLAG, ESCAPE = 0x7E, 0x7D
LINKTYPE_PPP_HDLC = 50


def records(data):
    at = 0
    while at + 11 <= len(data):
        direction, when, length = struct.unpack(">BdH", data[at:at + 11])
        at += 11
        yield direction, when, data[at:at + length]
        at += length


def frames(recs):
    state = {0: [bytearray(), False], 1: [bytearray(), False]}
    for direction, when, chunk in recs:
        buf_escaped = state[direction & 1]
        for b in chunk:
            if b == FLAG:
                if buf_escaped[0]:
                    yield when, direction, bytes(buf_escaped[0])
                buf_escaped[0] = bytearray()
                buf_escaped[1] = False
            elif b == ESCAPE:
                buf_escaped[1] = True
            else:
                buf_escaped[0].append(b ^ 0x20 if buf_escaped[1] else b)
                buf_escaped[1] = False


def write_pcap(path, found):
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, LINKTYPE_PPP_HDLC))
        for when, _direction, body in found:
            seconds = int(when)
            micros = int((when - seconds) * 1e6)
            out.write(struct.pack("<IIII", seconds, micros, len(body), len(body)) + body)


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    found = list(frames(records(data)))
    write_pcap(sys.argv[2], found)
    print("%d frames" % len(found))
    return 0


if __name__ == "__main__":
    sys.exit(main())
