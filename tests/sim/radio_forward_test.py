#!/usr/bin/env python3
"""tests/sim/radio_forward_test.py RADIO: the `radio` program's network serial port as a person
reaches it. A TCP connection to the printed port is carried to serial port 1 and back; a client
that sends more than the radio takes and then goes away (closing behind its queued bytes, or
resetting) never keeps the port from the next one: three connections after each are carried
again. The radio runs in real time; every wait is for what it needs, with a limit."""
import os
import re
import select
import socket
import struct
import subprocess
import sys
import tempfile
import time
import tty

radio = sys.argv[1]


def fail(message, out_path=None):
    print("FAIL:", message)
    if out_path is not None:
        print("---- radio output")
        print(open(out_path).read())
    sys.exit(1)


def wait_for(predicate, limit, what, out_path):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    fail(f"{what} within {limit} s", out_path)


class Pty:
    """Serial port 1's far side, raw; read keeps what came."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self.got = b""

    def drain(self):
        while select.select([self.fd], [], [], 0)[0]:
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                break
            if not chunk:
                break
            self.got += chunk

    def wait(self, marker, limit, out_path):
        def seen():
            self.drain()
            return marker in self.got
        wait_for(seen, limit, f"serial port 1 never got {marker!r}", out_path)
        self.got = self.got[self.got.index(marker) + len(marker):]


def round_trip(port, pty, tag, out_path):
    """One connection: a line to serial port 1, a line back, then the client closes."""
    c = socket.create_connection(("127.0.0.1", port), timeout=10)
    to_port = f"{tag}: to serial port 1\n".encode()
    c.sendall(to_port)
    pty.wait(to_port, 30, out_path)
    back = f"{tag}: to the network\n".encode()
    os.write(pty.fd, back)
    got = b""
    c.settimeout(30)
    while back not in got:
        chunk = c.recv(4096)
        if not chunk:
            fail(f"{tag}: the connection closed before the line from serial port 1 came",
                 out_path)
        got += chunk
    c.close()


def flood_and_leave(port, pty, reset, out_path):
    """A client sends 2 MB, far more than serial port 1 carries in the time (most of it waits in
    the sockets' buffers), or until nothing more is taken, then closes with its bytes still
    queued, or resets."""
    c = socket.create_connection(("127.0.0.1", port), timeout=10)
    c.setblocking(False)
    block = b"f" * 1000
    sent = 0
    idle_since = time.monotonic()
    while sent < 2_000_000 and time.monotonic() - idle_since < 3:
        try:
            sent += c.send(block)
            idle_since = time.monotonic()
        except BlockingIOError:
            select.select([], [c], [], 0.2)
    if reset:
        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    c.close()
    pty.drain()  # what the radio already passed on
    pty.got = b""


def main():
    work = tempfile.mkdtemp()
    out_path = os.path.join(work, "out")
    out = open(out_path, "w")
    proc = subprocess.Popen([radio, "--state", os.path.join(work, "state"), "--coap-port", "0",
                             "--panel-port", "0"], stdin=subprocess.DEVNULL, stdout=out,
                            stderr=subprocess.STDOUT)
    try:
        def started():
            text = open(out_path).read()
            port = re.search(r"network serial port on TCP 127\.0\.0\.1:(\d+)", text)
            pty = re.search(r"^serial port 1: (\S+)$", text, re.M)
            return (int(port.group(1)), pty.group(1)) if port and pty else None
        port, pty_path = wait_for(started, 60, "no boot with serial port 1", out_path)
        pty = Pty(pty_path)

        # The bridge exists once the radio has entered its personality: the first connection
        # that gets a line through tells (earlier ones are closed by the radio's side at once).
        def first_line():
            try:
                c = socket.create_connection(("127.0.0.1", port), timeout=2)
                c.sendall(b"hello\n")
                end = time.monotonic() + 2
                while time.monotonic() < end:
                    pty.drain()
                    if b"hello\n" in pty.got:
                        c.close()
                        return True
                    time.sleep(0.05)
                c.close()
            except OSError:
                pass
            return False
        wait_for(first_line, 60, "no line through the TCP forward", out_path)
        pty.got = b""

        round_trip(port, pty, "first", out_path)
        round_trip(port, pty, "second", out_path)
        for reset in (False, True):
            flood_and_leave(port, pty, reset, out_path)
            for n in range(3):
                round_trip(port, pty, f"{'reset' if reset else 'closed'} then {n}", out_path)
        if proc.poll() is not None:
            fail("the radio program ended", out_path)
    finally:
        if proc.poll() is None:
            proc.terminate()
            proc.wait(timeout=30)
        out.close()
        subprocess.run(["rm", "-rf", work])
    print("ok")


main()
