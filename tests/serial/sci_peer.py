#!/usr/bin/env python3
"""A terminal for the radio's serial command interface on a pseudo-terminal.

Frames are built and checked from the interface's frame rules: ident letter, parameter length L
as two hex digits, L parameter characters, checksum as two hex digits (the two's complement of the
8-bit sum of every character before it), CR.  The prompt is a lone '.'; an error is the frame 'e'
with the originator digit and a two-digit result code.

The script waits for what it needs (a prompt, a frame, a CR), never for a fixed time; the only
timed waits are the silences the protocol itself asks for (transparent mode's guard times), kept
while the line is watched.  Every byte both ways is recorded with its time for a reviewer
(--log), who may follow the same terminal with picocom or socat.

  sci_peer.py TTY frames         prompts, error frames, the checksum echo, an unfittable length
  sci_peer.py TTY transparent    't' with escape '*', the escape sequence back to command mode
  sci_peer.py TTY commands       queries, the function and key commands, 'w' and the monitor
  sci_peer.py TTY send IDENT [PARAMS]   one frame; prints what comes back up to the next prompt

Each scenario prints "ok NAME" or "FAIL NAME: ..." lines and exits 0 only when all passed.
"""
import argparse
import os
import re
import select
import sys
import termios
import time
import tty

SAFETY_S = 30.0  # a hung radio only; nothing waits for this on a working line


def checksum(text: bytes) -> bytes:
    return b"%02X" % ((-sum(text)) & 0xFF)


def frame(ident: str, params: str = "") -> bytes:
    body = ident.encode("latin-1") + b"%02X" % len(params) + params.encode("latin-1")
    return body + checksum(body) + b"\r"


def bad_frame(ident: str, params: str = "") -> bytes:
    good = frame(ident, params)
    wrong = b"%02X" % ((int(good[-3:-1], 16) + 1) & 0xFF)
    return good[:-3] + wrong + b"\r"


def error(code: int) -> bytes:
    return frame("e", "0%02d" % code)


class Line:
    def __init__(self, path: str, log):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.log = log
        self.start = time.monotonic()
        self.pending = b""

    def _note(self, way: str, data: bytes):
        if self.log:
            self.log.write("%10.3f %s %r\n" % (time.monotonic() - self.start, way, data))
            self.log.flush()

    def send(self, data: bytes):
        self._note(">", data)
        os.write(self.fd, data)

    def _read(self, timeout: float) -> bytes:
        r, _, _ = select.select([self.fd], [], [], max(timeout, 0))
        if not r:
            return b""
        data = os.read(self.fd, 4096)
        self._note("<", data)
        return data

    def until(self, want: bytes) -> bytes:
        """Reads until what came ends with want; returns it (all of it on the safety limit)."""
        end = time.monotonic() + SAFETY_S
        while not self.pending.endswith(want) and time.monotonic() < end:
            self.pending += self._read(end - time.monotonic())
        got, self.pending = self.pending, b""
        return got

    def quiet(self, seconds: float) -> bytes:
        """Keeps the line silent from our side for the time the protocol asks; what came."""
        end = time.monotonic() + seconds
        got = b""
        while time.monotonic() < end:
            got += self._read(end - time.monotonic())
        return got

    def ask(self, data: bytes, answer: bytes) -> bytes:
        self.send(data)
        return self.until(answer)

    def settle(self):
        """Waits until the radio's start-up reports (the packet-data address, say) have come:
        the line has been silent for a second (at most the safety limit)."""
        end = time.monotonic() + SAFETY_S
        while self.quiet(1.0) != b"" and time.monotonic() < end:
            pass


class Results:
    def __init__(self):
        self.failed = 0

    def check(self, name: str, got: bytes, want: bytes):
        if got == want:
            print("ok %s" % name, flush=True)
        else:
            self.failed += 1
            print("FAIL %s: got %r, want %r" % (name, got, want), flush=True)


def scenario_frames(line: Line, res: Results):
    # The opening CR and prompt may still be on their way; a first 'f!' settles the line.
    line.send(b"f!\r")
    line.until(b".")
    line.settle()
    # A frame answered by the prompt alone is followed by 'f!', so that an error frame after the
    # first prompt cannot pass unseen.
    res.check("f!", line.ask(b"f!\rf!\r", b".."), b"..")
    res.check("c", line.ask(frame("c") + b"f!\r", b".."), b"..")
    bad = b"c0099\r"
    res.check("wrong checksum", line.ask(bad, b"\r."), b"." + error(2) + b".")
    res.check("ident not in the table", line.ask(frame("x"), b"\r."), b"." + error(1) + b".")
    res.check("f*", line.ask(b"f*\rf[\r", b".."), b"..")
    ignored = bad_frame("e", "1")
    res.check("echo then run", line.ask(ignored, b"\r"),
              b"." + frame("e", "1")[-3:])
    res.check("f! again", line.ask(b"f!\rf!\r", b".."), b"..")
    res.check("s length FF", line.ask(b"sFF12\r", b"\r."), b"." + error(3) + b".")
    res.check("still answers", line.ask(b"f!\rf!\r", b".."), b"..")


def scenario_transparent(line: Line, res: Results):
    line.send(b"f!\r")
    line.until(b".")
    line.settle()
    res.check("t with '*'", line.ask(frame("t", "*"), b"."), b".")
    res.check("guard time", line.quiet(1.1), b"")
    line.send(b"***")
    res.check("escape", line.quiet(2.1), b"\r.")
    res.check("command mode", line.ask(b"f!\rf!\r", b".."), b"..")


def scenario_commands(line: Line, res: Results):
    line.send(b"f!\r")
    line.until(b".")
    line.settle()
    version = frame("m", "54103.06")
    res.check("q", line.ask(frame("q"), b".."), b"." + version + b"..")
    got = line.ask(frame("q", "3") + b"f!\r", b"..")
    res.check("q3 product, build, versions", b",".join(re.findall(rb"v[0-9A-F]{2}(0[012])", got)),
              b"00,01,02")
    last = re.search(rb"\.(v0B02[0-9]{4},[0-9]{4}[0-9A-F]{2})\r\.\.$", got)
    res.check("q3 versions frame, then its second prompt", bool(last) and
              frame("v", last.group(1)[3:-2].decode()) == last.group(1) + b"\r", True)
    res.check("q5 not a query command", line.ask(frame("q", "5412"), b"\r."),
              b"." + error(3) + b".")
    res.check("w while the monitor is off", line.ask(frame("w", "1100"), b"\r."),
              b"." + error(1) + b".")
    res.check("f0 61: monitor on", line.ask(frame("f", "061") + b"f!\r", b".."), b"..")
    res.check("w 11 00", line.ask(frame("w", "1100") + b"f!\r", b"\r."),
              b"." + frame("w", "0B0000") + b".")
    res.check("w 08 outside the test personality",
              line.ask(frame("w", "0800$GPRMC,1"), b"\r."), b"." + error(6) + b".")
    res.check("v presses '+'", line.ask(frame("v", "002B") + b"f!\r", b".."), b"..")
    res.check("f0 05", line.ask(frame("f", "005"), b"\r."), b"." + error(3) + b".")
    res.check("f0 60: monitor off", line.ask(frame("f", "060") + b"f!\r", b".."), b"..")


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("tty")
    p.add_argument("what", choices=["frames", "transparent", "commands", "send"])
    p.add_argument("args", nargs="*")
    p.add_argument("--log", help="record every byte both ways with its time")
    a = p.parse_args()
    log = open(a.log, "w") if a.log else None
    line = Line(a.tty, log)
    res = Results()
    if a.what == "frames":
        scenario_frames(line, res)
    elif a.what == "transparent":
        scenario_transparent(line, res)
    elif a.what == "commands":
        scenario_commands(line, res)
    else:
        ident = a.args[0] if a.args else "f"
        params = a.args[1] if len(a.args) > 1 else ""
        line.send(frame(ident, params))
        print(repr(line.until(b".")), flush=True)
    print("done %d failed" % res.failed, flush=True)
    return 1 if res.failed else 0


if __name__ == "__main__":
    sys.exit(main())
