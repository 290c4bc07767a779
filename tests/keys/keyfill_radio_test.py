#!/usr/bin/env python3
"""tests/keys/keyfill_radio_test.py RADIO: the `radio` program started in its key-loading
personality (boot mode '$'), with the key-fill device (kfd_device.py) on serial port 0's
pseudo-terminal. Shown: the ready prompt, the hello, the control frame exchange ("C0" answered
"D0"), a KMM frame arriving two digit pairs at a time taken whole (the link goes on answering),
and the frames the link refuses, each with its error text and the radio's power-down: the CRC
bytes swapped ("<E06>"), an encrypted frame naming a key the store lacks ("<E07>", the frame's
KMM encrypted with DES-OFB under a key made here), a KMM longer than 512 bytes ("<E10>"); the
power-down restarts the radio through its boot loader. The radio runs in real time; every wait is for what it needs, with a limit."""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kfd_device import K, KeyFillDevice, des_ofb, kmm_frame  # noqa: E402

radio = sys.argv[1]
work = tempfile.mkdtemp()
state = os.path.join(work, "state")


def fail(message, out_path=None):
    print("FAIL:", message)
    if out_path is not None and os.path.exists(out_path):
        print("---- radio output")
        print(open(out_path).read())
    subprocess.run(["rm", "-rf", work])
    sys.exit(1)


def wait_for(predicate, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return None


class Radio:
    """One run of the radio program in the key-loading start, up to its power-down."""

    def __init__(self, tag):
        self.out_path = os.path.join(work, f"out-{tag}")
        self.out = open(self.out_path, "w")
        self.proc = subprocess.Popen(
            [radio, "--state", state, "--boot-mode", "$", "--coap-port", "0",
             "--panel-port", "0"], stdin=subprocess.DEVNULL, stdout=self.out,
            stderr=subprocess.STDOUT)

        def pty():
            m = re.search(r"^serial port 0[^:]*: (/\S+)$", open(self.out_path).read(), re.M)
            return m.group(1) if m else None
        path = wait_for(pty, 120)
        if path is None:
            self.fail("no boot with serial port 0")
        # Boots that ended in the boot loader before the link came up (the first start's
        # programming): an error's restart adds one.
        self.kfd = KeyFillDevice(path)
        if self.kfd.wait_for(rb":", 60) is None:
            self.fail("no ready prompt on the key-fill port")
        self.loader_ends = len(re.findall(r"ended: LOADER", open(self.out_path).read()))

    def fail(self, message):
        self.stop()
        fail(message, self.out_path)

    def expect_restart(self):
        """The error's power-down: the radio restarts through its boot loader (and, started
        with '$' again, comes back to the key-loading start)."""
        def restarted():
            return len(re.findall(r"ended: LOADER", open(self.out_path).read())) > self.loader_ends
        if wait_for(restarted, 60) is None:
            self.fail("the radio did not power down into its boot loader")
        self.stop()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=30)
        if not self.out.closed:
            self.out.close()


def exchange(r, frame, what, **kw):
    r.kfd.send_frame(frame, **kw)
    got = r.kfd.reply()
    if got is None:
        r.fail(f"{what}: no answer")
    return got


def main():
    # The link: hello, then the control frame, in lower and upper case.
    r = Radio("link")
    r.kfd.send("h")
    if r.kfd.wait_for(rb"h", 20) is None:
        r.fail("no answer to the hello")
    got = exchange(r, bytes([K["KFD_OP_HELLO"]]), "C0")
    if got != ("frame", bytes([K["KFD_OP_HELLO_ANSWER"]]), b"\r"):
        r.fail(f"C0 answered {got!r}")

    # A whole KMM frame sent two digit pairs at a time is taken whole: no error, and the link
    # answers the next control frame.
    kmm = bytes([0x13, 0x00, 0x10, 0x80]) + os.urandom(12)
    r.kfd.send_frame(kmm_frame(kmm), pairs_at_a_time=2)
    got = exchange(r, bytes([K["KFD_OP_HELLO"]]), "C0 after a KMM in pieces")
    if got != ("frame", bytes([K["KFD_OP_HELLO_ANSWER"]]), b"\r"):
        r.fail(f"after a KMM in pieces, C0 answered {got!r}")
    r.stop()

    # The refused frames: each ends the connection with its text and a power-down.
    key = os.urandom(8)
    mi = os.urandom(8)
    plain = bytes([0x0D, 0x00, 0x04]) + os.urandom(8)
    crc_ok = kmm_frame(plain)
    swapped = crc_ok[:-2] + crc_ok[-1:] + crc_ok[-2:-1]
    cases = [
        ("CRC bytes swapped", swapped, 6),
        ("encrypted under a key the store lacks",
         kmm_frame(des_ofb(key, mi, plain), encryption=(mi, 0x81, 0x7A5C)), 7),
        ("a KMM longer than 512 bytes", kmm_frame(os.urandom(K["KFD_KMM_MAX"] + 8)), 10),
    ]
    for n, (what, frame, code) in enumerate(cases):
        r = Radio(f"refused-{n}")
        got = exchange(r, frame, what)
        if got != ("error", code):
            r.fail(f"{what}: answered {got!r}, not <E{code:02d}>")
        r.expect_restart()

    subprocess.run(["rm", "-rf", work])
    print("ok")


main()
