#!/usr/bin/env python3
"""sdi_peer: the terminal side of the radio's serial data interface, written from the frame rules.

A frame is: the ident (one character), the parameter length as two upper-case hexadecimal digits,
the parameters, the checksum as two upper-case hexadecimal digits (the two's complement of the
8-bit sum of every character before it), CR. Answers are '+' with the ident of the answered frame,
or '-' with the result code as two decimal digits and the ident; status records are '+' frames
whose parameters begin with the query's name.

As a module: frame(), parse(), Peer (over any pair of byte streams, recording every byte both
ways with the time the caller gives). As a program: `sdi_peer.py PTY FRAME...` sends each frame
body (ident and parameters; length and checksum are added) and prints what comes back.
"""
import os
import sys
import time

CR = b'\r'


def checksum(data: bytes) -> bytes:
    return b'%02X' % ((-sum(data)) & 0xFF)


def frame(ident: str, params: str = '') -> bytes:
    """One frame with its length, checksum and CR."""
    p = params.encode('latin-1')
    if len(p) > 255:
        raise ValueError('at most 255 parameter characters')
    head = ident.encode('latin-1') + b'%02X' % len(p) + p
    return head + checksum(head) + CR


def body(text: str) -> bytes:
    """'T851012500' -> the T frame with that parameter text."""
    return frame(text[0], text[1:])


class FrameError(ValueError):
    pass


def parse(raw: bytes):
    """(ident, params) of one received frame without its CR; checks length and checksum."""
    if len(raw) < 5:
        raise FrameError('short frame %r' % raw)
    n = int(raw[1:3], 16)
    if raw[1:3] != raw[1:3].upper() or n != len(raw) - 5:
        raise FrameError('length field of %r' % raw)
    if raw[-2:] != checksum(raw[:-2]):
        raise FrameError('checksum of %r' % raw)
    return chr(raw[0]), raw[3:3 + n].decode('latin-1')


def split_frames(data: bytes):
    """The CR-terminated frames of data (the rest is returned as the tail)."""
    frames = data.split(CR)
    return frames[:-1], frames[-1]


class Peer:
    """A terminal on a pair of file descriptors; every byte both ways is recorded with a stamp."""

    def __init__(self, rfd, wfd, clock=time.monotonic):
        self.rfd, self.wfd, self.clock = rfd, wfd, clock
        self.log = []  # (stamp, '>' or '<', bytes)
        self.pending = b''

    def send(self, text: str):
        data = body(text)
        self.log.append((self.clock(), '>', data))
        os.write(self.wfd, data)

    def frames(self, until):
        """Reads frames until until(list of (ident, params)) is true; returns them."""
        got = []
        while not until(got):
            chunk = os.read(self.rfd, 4096)
            if not chunk:
                raise EOFError('the radio closed the port; frames so far %r' % got)
            self.log.append((self.clock(), '<', chunk))
            done, self.pending = split_frames(self.pending + chunk)
            got.extend(parse(f) for f in done)
        return got

    def command(self, text: str):
        """Sends one frame and reads up to and including its answer ('+' ident or '-' code ident)."""
        ident = text[0]

        def answered(got):
            return bool(got) and (got[-1] == ('+', ident) or
                                  (got[-1][0] == '-' and got[-1][1][2:] == ident))
        self.send(text)
        return self.frames(answered)


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    fd = os.open(argv[1], os.O_RDWR | os.O_NOCTTY)
    peer = Peer(fd, fd)
    for text in argv[2:]:
        for ident, params in peer.command(text):
            print(ident + params)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
