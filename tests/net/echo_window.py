#!/usr/bin/python3
"""tests/net/echo_window.py ADDRESS SIZE COUNT [WINDOW]: ICMP echo requests of SIZE data bytes to
ADDRESS with WINDOW of them (default 4) kept in flight, a new one as each reply comes (or when
one has waited a second), until COUNT replies came or COUNT * 2 requests went. Prints
"replies N sent M seconds S" (S from the first request to the last reply). Needs a raw socket
(root)."""
import os
import socket
import struct
import sys
import time


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def request(ident, seq, size):
    body = bytes((seq + i) & 0xFF for i in range(size))
    head = struct.pack("!BBHHH", 8, 0, 0, ident, seq)
    return struct.pack("!BBHHH", 8, 0, checksum(head + body), ident, seq) + body


def main():
    address, size, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    window = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    s.settimeout(0.05)
    ident = os.getpid() & 0xFFFF
    outstanding = {}
    sent = replies = 0
    start = last = time.monotonic()
    while replies < count and sent < count * 2:
        now = time.monotonic()
        for seq, when in list(outstanding.items()):
            if now - when > 1.0:
                del outstanding[seq]
        while len(outstanding) < window and sent < count * 2:
            sent += 1
            outstanding[sent] = time.monotonic()
            s.sendto(request(ident, sent, size), (address, 0))
        try:
            packet = s.recv(65535)
        except socket.timeout:
            continue
        h = (packet[0] & 0x0F) * 4
        kind, _, _, rid, seq = struct.unpack("!BBHHH", packet[h:h + 8])
        if kind == 0 and rid == ident and seq in outstanding:
            del outstanding[seq]
            replies += 1
            last = time.monotonic()
    print("replies %d sent %d seconds %.6f" % (replies, sent, last - start))


if __name__ == "__main__":
    main()
