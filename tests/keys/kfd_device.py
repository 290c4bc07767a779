"""tests/keys/kfd_device.py: a key-fill device (key loader) for the radio's key-fill port, on the
far side of a pseudo-terminal. It speaks the text link (single command characters, frames as
upper-case hex digit pairs) and builds the key-fill frames that keys/kfd_frame.h lays out; the
frame contract's numbers are read from that header, so the firmware and this device share one.

The CRC is CRC-16/MCRF4XX from python3-crcmod; encrypted frames use DES-OFB from
python3-cryptography. Keys are made by the caller; none is kept here."""
import os
import re
import select
import time
import tty

import crcmod

HERE = os.path.dirname(os.path.abspath(__file__))
FRAME_HEADER = os.path.join(HERE, "..", "..", "keys", "kfd_frame.h")


def frame_contract(path=FRAME_HEADER):
    """The constants of keys/kfd_frame.h by name."""
    text = open(path).read()
    return {m.group(1): int(m.group(2), 0)
            for m in re.finditer(r"constexpr u\d+ (KFD_\w+) = (0x[0-9A-Fa-f]+|\d+);", text)}


K = frame_contract()
CRC16_MCRF4XX = crcmod.mkCrcFun(0x11021, initCrc=0xFFFF, rev=True, xorOut=0)
assert CRC16_MCRF4XX(b"123456789") == 0x6F91


def kmm_frame(kmm, address=0x123456, encryption=None):
    """A KMM frame: opcode, length, control, address, [encryption header], KMM, CRC (low byte
    first). encryption, when given, is (mi8, algid, key id) and kmm is already encrypted."""
    control = 0
    header = b""
    if encryption is not None:
        mi, algid, key_id = encryption
        control = K["KFD_CONTROL_ENCRYPTED"]
        header = bytes(mi[:8]) + b"\x00" + bytes([algid]) + key_id.to_bytes(2, "big") + b"\x00"
    body = bytes([control]) + address.to_bytes(3, "big") + header + bytes(kmm)
    length = len(body) + 2
    crc = CRC16_MCRF4XX(body)
    return (bytes([K["KFD_OP_KMM"]]) + length.to_bytes(2, "big") + body +
            bytes([crc & 0xFF, crc >> 8]))


def des_ofb(key8, iv8, data):
    """DES in output-feedback mode (single DES as triple DES with one key three times)."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
    except ImportError:
        TripleDES = algorithms.TripleDES
    c = Cipher(TripleDES(bytes(key8) * 3), modes.OFB(bytes(iv8))).encryptor()
    return c.update(bytes(data)) + c.finalize()


class KeyFillDevice:
    """The loader's end of the pseudo-terminal; every wait has a limit."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self.got = b""

    def close(self):
        os.close(self.fd)

    def drain(self):
        while select.select([self.fd], [], [], 0)[0]:
            try:
                chunk = os.read(self.fd, 65536)
            except (BlockingIOError, OSError):
                break
            if not chunk:
                break
            self.got += chunk

    def send(self, data):
        os.write(self.fd, data if isinstance(data, bytes) else data.encode())

    def wait_for(self, pattern, limit=20):
        """Waits until the text received matches pattern (a regex over bytes); returns the match
        and drops what it covered, or None after limit seconds."""
        end = time.monotonic() + limit
        rx = re.compile(pattern)
        while time.monotonic() < end:
            self.drain()
            m = rx.search(self.got)
            if m:
                self.got = self.got[m.end():]
                return m
            select.select([self.fd], [], [], 0.05)
        return None

    def send_frame(self, frame, pairs_at_a_time=None, pause=0.05):
        """'S', 'K', the frame's hex digits (all at once, or so many pairs at a time with a pause
        between), CR."""
        digits = frame.hex().upper().encode()
        self.send(b"SK")
        if pairs_at_a_time is None:
            self.send(digits)
        else:
            step = 2 * pairs_at_a_time
            for i in range(0, len(digits), step):
                self.send(digits[i:i + step])
                time.sleep(pause)
        self.send(b"\r")

    def reply(self, limit=20):
        """The radio's answer to a frame: ('frame', bytes, ending) or ('error', code) or None."""
        m = self.wait_for(rb"k([0-9A-F]*)([\rx])|<E(\d\d)>", limit)
        if m is None:
            return None
        if m.group(3) is not None:
            return ("error", int(m.group(3)))
        return ("frame", bytes.fromhex(m.group(1).decode()), m.group(2))
