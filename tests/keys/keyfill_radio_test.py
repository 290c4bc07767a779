#!/usr/bin/env python3
"""tests/keys/keyfill_radio_test.py RADIO FSINSPECT: the `radio` program started in its key-loading
personality (boot mode '$'), with the key-fill device (kfd_device.py) on serial port 0's
pseudo-terminal. Shown: the ready prompt, the hello, the control frame exchange ("C0" answered
"D0"), a KMM frame arriving two digit pairs at a time taken whole (the link goes on answering),
modify key loading a DES-OFB key in clear (acknowledged, in NV item 5 after the power-down, read
with the host flash inspector FSINSPECT), and after the restart a modify key encrypted with
DES-OFB under that key (python3-cryptography's cipher) acknowledged in turn, and the frames the link refuses, each with its error text and the radio's power-down: the CRC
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
from kfd_device import (ALG_AES256, ALG_DES_OFB, K, KMM_MODIFY_KEY, KMM_REKEY_ACK,  # noqa: E402
                        KeyFillDevice, des_key_with_parity, des_ofb, kmm, kmm_body, kmm_frame,
                        modify_key_body, parse_reply_frame)

radio = sys.argv[1]
fsinspect = sys.argv[2]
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


def nv_item(n):
    """NV item n as the radio will read it at its next start (the host flash inspector)."""
    out = subprocess.run([fsinspect, os.path.join(state, "flash.img"), "nv", str(n)],
                         capture_output=True, text=True)
    if out.returncode != 0:
        fail(f"the flash inspector could not read NV item {n}: {out.stderr}")
    return bytes.fromhex(out.stdout.split(":", 1)[1])


def modify_key(r, what, algid, location, key_id, key, cipher=None):
    """Loads one key with modify key and checks its answer: one item, status 0. cipher, when
    given, is (DES key, key id) under which the KMM travels encrypted with DES-OFB."""
    message = kmm(KMM_MODIFY_KEY, modify_key_body(algid, 0x01, [(location, key_id, key)]))
    if cipher is None:
        frame = kmm_frame(message)
    else:
        des, des_id = cipher
        mi = os.urandom(8)
        frame = kmm_frame(des_ofb(des, mi, message), encryption=(mi, ALG_DES_OFB, des_id))
    got = exchange(r, frame, what)
    answer = parse_reply_frame(got[1]) if got[0] == "frame" else None
    if answer is None or answer[0] != KMM_REKEY_ACK:
        r.fail(f"{what}: answered {got!r}, not a key acknowledgement")
    expected = bytes([KMM_MODIFY_KEY, 1, algid]) + key_id.to_bytes(2, "big") + b"\x00"
    if kmm_body(answer) != expected:
        r.fail(f"{what}: acknowledged {kmm_body(answer).hex()}, not {expected.hex()}")


def power_down(r):
    """'^' asks the radio to power down: its NV items are flushed on the way."""
    r.kfd.send("^")
    r.expect_restart()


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

    # Modify key over the link: a DES-OFB key in clear is acknowledged with status 0, and after the
    # power-down NV item 5 (the key table's first half) holds it.
    des = des_key_with_parity(os.urandom(8))
    aes = os.urandom(32)
    r = Radio("load")
    modify_key(r, "modify key (DES-OFB)", ALG_DES_OFB, 0x0011, 0x7A5C, des)
    power_down(r)
    if des not in nv_item(5):
        fail("the loaded key is not in NV item 5 after the power-down")

    # After the restart the stored key decrypts a frame encrypted with DES-OFB: the KMM inside
    # (modify key with an AES-256 key) is acknowledged, and the new key reaches NV too.
    r = Radio("restart")
    modify_key(r, "modify key encrypted with DES-OFB", ALG_AES256, 0x0012, 0x1234, aes,
               cipher=(des, 0x7A5C))
    power_down(r)
    table = nv_item(5)
    if aes not in table or des not in table:
        fail("the keys are not both in NV item 5 after the second power-down")

    # The refused frames: each ends the connection with its text and a power-down.
    key = os.urandom(8)
    mi = os.urandom(8)
    plain = bytes([0x0D, 0x00, 0x04]) + os.urandom(8)
    crc_ok = kmm_frame(plain)
    swapped = crc_ok[:-2] + crc_ok[-1:] + crc_ok[-2:-1]
    cases = [
        ("CRC bytes swapped", swapped, 6),
        ("encrypted under a key the store lacks",
         kmm_frame(des_ofb(key, mi, plain), encryption=(mi, ALG_DES_OFB, 0x7A5D)), 7),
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
