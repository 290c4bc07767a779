#!/usr/bin/python3
"""tests/net/kmf_peer.py [options] STEP...: a key management facility over UDP for the booted
tests, written from the message layouts and sharing nothing with the radio's code. Each datagram
is a clear frame (octet 0 zero, octet 1 zero, algorithm 0x80, key id 0, nine octets of message
indicator zero) followed by one key-management message: id, u16 length of what follows, format,
u24 destination RSI, u24 source RSI, the message number the format sizes, the body.

Steps, run in order:
  ID:FORMAT:BODYHEX   send the message (hex id and format, body in hex, may be empty) and wait
                      for the radio's answer; the request goes again every --resend seconds until
                      one comes (a request the radio had not bound its socket for yet is lost)
  recv                wait for a message the radio sends on its own
Every message the radio sends is printed as one line:
  "answer ID FORMAT DEST SOURCE NUMBER BODYHEX" (hex, the RSIs decimal), and "timeout" when
  --wait seconds pass without one. Exits 0 when every step got its message.
Options: --local ADDR (bound, default 192.168.0.2), --port N (both ends, default 49165),
--radio ADDR (the radio's address), --unit RSI, --kmf RSI, --number N (a 16-bit message number
for formats that carry one), --wait S, --resend S.
"""
import argparse
import socket
import struct
import sys
import time

CLEAR = 0x80


def say(text):
    print(text, flush=True)


def kmm(message_id, fmt, destination, source, number, body):
    mn_bytes = {0x00: 0, 0x10: 1, 0x20: 2, 0x30: 4}[fmt & 0x30]
    rest = bytes([fmt]) + destination.to_bytes(3, "big") + source.to_bytes(3, "big")
    rest += number.to_bytes(mn_bytes, "big") if mn_bytes else b""
    rest += body
    return bytes([message_id]) + struct.pack(">H", len(rest)) + rest


def frame(message):
    return bytes([0x00, 0x00, CLEAR, 0x00, 0x00]) + bytes(9) + message


def parse(datagram):
    """(id, format, destination, source, number, body) of a clear frame, or None."""
    if len(datagram) < 14 + 10 or datagram[0] != 0 or datagram[2] != CLEAR:
        return None
    m = datagram[14:]
    message_id, length, fmt = m[0], struct.unpack(">H", m[1:3])[0], m[3]
    if length + 3 != len(m):
        return None
    destination = int.from_bytes(m[4:7], "big")
    source = int.from_bytes(m[7:10], "big")
    mn_bytes = {0x00: 0, 0x10: 1, 0x20: 2, 0x30: 4}[fmt & 0x30]
    number = int.from_bytes(m[10:10 + mn_bytes], "big") if mn_bytes else 0
    mac = {0x00: 0, 0x04: 4, 0x0C: 7}.get(fmt & 0x0C)
    if mac is None:  # a MAC with its trailer: the trailer's first octet is the MAC's length
        mac = 5 + m[-5] if len(m) >= 15 else 0
    body = m[10 + mn_bytes:len(m) - mac]
    return message_id, fmt, destination, source, number, body


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--local", default="192.168.0.2")
    p.add_argument("--port", type=int, default=49165)
    p.add_argument("--radio", required=True)
    p.add_argument("--unit", type=int, default=7654321)
    p.add_argument("--kmf", type=int, default=9999999)
    p.add_argument("--number", type=int, default=0)
    p.add_argument("--wait", type=float, default=30.0)
    p.add_argument("--resend", type=float, default=2.0)
    p.add_argument("steps", nargs="+")
    a = p.parse_args()

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((a.local, a.port))
    say("kmf bound %s:%d" % (a.local, a.port))
    failed = False
    for step in a.steps:
        request = None
        if step != "recv":
            sid, sfmt, sbody = step.split(":")
            request = frame(kmm(int(sid, 16), int(sfmt, 16), a.unit, a.kmf, a.number,
                                bytes.fromhex(sbody)))
        end = time.monotonic() + a.wait
        next_send = 0.0
        got = None
        while got is None and time.monotonic() < end:
            now = time.monotonic()
            if request is not None and now >= next_send:
                s.sendto(request, (a.radio, a.port))
                next_send = now + a.resend
            s.settimeout(max(0.05, min(end, next_send if request else end) - time.monotonic()))
            try:
                data, _ = s.recvfrom(4096)
            except socket.timeout:
                continue
            got = parse(data)
            if got is None:
                say("bad frame " + data.hex())
        if got is None:
            say("timeout")
            failed = True
            break
        mid, fmt, dst, src, number, body = got
        say("answer %02X %02X %d %d %d %s" % (mid, fmt, dst, src, number, body.hex().upper()))
    s.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
