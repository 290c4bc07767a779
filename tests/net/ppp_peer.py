#!/usr/bin/python3
"""tests/net/ppp_peer.py TTY [options]: a tethered terminal's PPP on a serial line (a
pseudo-terminal), written for the tests from the protocol documents and sharing nothing with the
radio's stack: its own HDLC-like framing (flag, escapes, every control character escaped), the
FCS-16 computed and checked with crcmod, the frames' fields built and read with scapy's PPP, HDLC,
LCP, IPCP and PAP layers, and a small LCP/IPCP negotiator (the radio is passive: the terminal
starts). Once IPCP is open, the IP packets the radio sends go to a TUN interface that this peer
creates in its own network namespace, and what the namespace routes to the TUN goes to the radio,
so ping, nc, coap-client and tshark reach the radio over PPP.

Options:
  --dial TEXT       first sends TEXT and a CR and waits for "CONNECT" (a dial line; repeatable)
  --tun NAME        the TUN interface (default pppt0); none with --no-tun
  --user U --password P   authenticate with PAP when the radio asks for it
  --refuse-auth     reject the radio's authentication option (a terminal that does not log in)
  --capture FILE    every byte of the line, both ways, for hdlc_to_pcap.py
  --echo-interval S send LCP echo requests every S seconds (0: none)

It prints one line per event on standard output ("lcp opened", "ipcp opened local A remote B",
"echo-request from radio", "tun NAME up", "lcp terminated", "fcs bad", "line closed") and runs
until the line closes, SIGTERM, or SIGINT.
"""
import argparse
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import tty

import crcmod.predefined
from scapy.layers.inet import IP
from scapy.layers.ppp import (HDLC, PPP, PPP_IPCP, PPP_IPCP_Option_IPAddress, PPP_LCP,
                              PPP_LCP_Configure, PPP_LCP_Echo, PPP_LCP_Magic_Number_Option,
                              PPP_LCP_Protocol_Reject, PPP_LCP_Terminate, PPP_PAP,
                              PPP_PAP_Request)
from scapy.packet import Raw

FLAG, ESCAPE = 0x7E, 0x7D
LCP, IPCP, PAP, CHAP, IPV4 = 0xC021, 0x8021, 0xC023, 0xC223, 0x0021

# RFC 1662's FCS-16: x^16 + x^12 + x^5 + 1, reflected, initial 0xFFFF, complemented.
fcs16 = crcmod.predefined.mkCrcFun("x-25")


def say(text):
    print(text, flush=True)


# ---- Framing ---------------------------------------------------------------------------------
def frame(ppp_bytes):
    """The bytes on the line for one PPP frame (address and control included)."""
    body = ppp_bytes + struct.pack("<H", fcs16(ppp_bytes))
    out = bytearray([FLAG])
    for b in body:
        if b in (FLAG, ESCAPE) or b < 0x20:
            out += bytes([ESCAPE, b ^ 0x20])
        else:
            out.append(b)
    out.append(FLAG)
    return bytes(out)


class Deframer:
    """Collects line bytes; yields the frames whose FCS is right (address and control kept)."""

    def __init__(self):
        self.buf = bytearray()
        self.escaped = False
        self.bad = 0

    def feed(self, data):
        frames = []
        for b in data:
            if b == FLAG:
                if len(self.buf) >= 4:
                    body, fcs = bytes(self.buf[:-2]), struct.unpack("<H", self.buf[-2:])[0]
                    if fcs16(body) == fcs:
                        frames.append(body)
                    else:
                        self.bad += 1
                        say("fcs bad")
                self.buf.clear()
                self.escaped = False
            elif b == ESCAPE:
                self.escaped = True
            else:
                self.buf.append(b ^ 0x20 if self.escaped else b)
                self.escaped = False
        return frames


# ---- The peer --------------------------------------------------------------------------------
class Peer:
    def __init__(self, args, fd):
        self.args = args
        self.fd = fd
        self.deframer = Deframer()
        self.capture = open(args.capture, "ab") if args.capture else None
        self.pending = bytearray()  # line bytes not yet taken
        self.ident = 0
        self.magic = int.from_bytes(os.urandom(4), "big") | 1
        self.lcp_acked_by_radio = False  # our Configure-Request was acked
        self.lcp_acked_radio = False     # we acked the radio's
        self.auth = None                 # the protocol the radio asked for, once acked
        self.authenticated = False
        self.ipcp_started = False
        self.ipcp_acked_by_radio = False
        self.ipcp_acked_radio = False
        self.local = "0.0.0.0"
        self.remote = None
        self.tun = None
        self.next_echo = None
        self.opened = False

    # -- line
    def record(self, direction, data):
        if self.capture:
            self.capture.write(struct.pack(">BdH", direction, time.time(), len(data)) + data)
            self.capture.flush()

    def write_line(self, data):
        """Queues the bytes and writes what the line takes now; the rest goes out as the line
        drains (flush), so that the peer never stops reading while the radio is sending."""
        self.record(1, data)
        self.pending += data
        self.flush()

    def flush(self):
        while self.pending:
            try:
                n = os.write(self.fd, self.pending)
            except BlockingIOError:
                return
            del self.pending[:n]

    def send(self, proto, payload):
        # The protocol field in full: its compression was never negotiated (scapy's PPP layer
        # writes values below 0x100 in one byte).
        self.write_line(frame(bytes(HDLC()) + struct.pack(">H", proto) + bytes(payload)))

    def next_id(self):
        self.ident = (self.ident + 1) & 0xFF
        return self.ident

    # -- negotiation
    def start(self):
        self.lcp_request()

    def lcp_request(self):
        self.send(LCP, PPP_LCP_Configure(code=1, id=self.next_id(), options=[
            PPP_LCP_Magic_Number_Option(magic_number=self.magic)]))

    def ipcp_request(self):
        self.ipcp_started = True
        self.send(IPCP, PPP_IPCP(code=1, id=self.next_id(), options=[
            PPP_IPCP_Option_IPAddress(data=self.local)]))

    def maybe_network_phase(self):
        if not (self.lcp_acked_by_radio and self.lcp_acked_radio) or self.ipcp_started:
            return
        if self.auth is not None and not self.authenticated:
            if self.auth == PAP and self.args.user is not None and not getattr(self, "pap_sent", 0):
                self.pap_sent = 1
                self.send(PAP, PPP_PAP_Request(id=self.next_id(), username=self.args.user.encode(),
                                               password=self.args.password.encode()))
            return
        if not self.opened:
            self.opened = True
            say("lcp opened")
        self.ipcp_request()

    def on_lcp(self, lcp, raw_info):
        code, ident = lcp.code, lcp.id
        if code == 1:
            options = raw_info[4:]
            rejected, nak = b"", b""
            at = 0
            while at + 2 <= len(options) and options[at + 1] >= 2:
                kind, length = options[at], options[at + 1]
                opt = options[at:at + length]
                if kind == 3:  # authentication
                    protocol = struct.unpack(">H", opt[2:4])[0]
                    say("radio asks authentication 0x%04x" % protocol)
                    if self.args.refuse_auth or self.args.user is None:
                        rejected += opt
                    elif protocol != PAP:
                        nak += bytes([3, 4]) + struct.pack(">H", PAP)
                    else:
                        self.auth = PAP
                at += length
            if rejected:
                self.send(LCP, PPP_LCP(code=4, id=ident, data=rejected))
            elif nak:
                self.send(LCP, PPP_LCP(code=3, id=ident, data=nak))
            else:
                self.send(LCP, PPP_LCP(code=2, id=ident, data=options))
                self.lcp_acked_radio = True
        elif code == 2:
            self.lcp_acked_by_radio = True
        elif code in (3, 4):  # our request refused in part: ask again with nothing
            self.send(LCP, PPP_LCP_Configure(code=1, id=self.next_id(), options=[]))
        elif code == 5:
            say("lcp terminated")
            self.send(LCP, PPP_LCP_Terminate(code=6, id=ident))
            self.reset()
        elif code == 6:
            say("lcp terminate acked")
        elif code == 9:
            say("echo-request from radio")
            self.send(LCP, PPP_LCP_Echo(code=10, id=ident, magic_number=self.magic,
                                        data=bytes(lcp.payload) if lcp.payload else lcp.data))
        elif code == 10:
            say("echo-reply from radio")
        elif code == 8:
            say("protocol rejected by radio")
        self.maybe_network_phase()

    def on_pap(self, raw_info):
        if raw_info[0] == 2:
            say("pap accepted")
            self.authenticated = True
        elif raw_info[0] == 3:
            say("pap refused")
        self.maybe_network_phase()

    def on_ipcp(self, raw_info):
        ipcp = PPP_IPCP(raw_info)
        address = None
        for option in ipcp.options:
            if isinstance(option, PPP_IPCP_Option_IPAddress):
                address = option.data
        if ipcp.code == 1:
            self.remote = address
            self.send(IPCP, PPP_IPCP(code=2, id=ipcp.id, options=ipcp.options))
            self.ipcp_acked_radio = True
            if not self.ipcp_started:
                self.ipcp_request()
        elif ipcp.code == 3 and address is not None:  # Nak: the address the radio gives us
            self.local = address
            self.ipcp_request()
        elif ipcp.code == 2:
            self.ipcp_acked_by_radio = True
        elif ipcp.code == 5:
            self.send(IPCP, PPP_IPCP(code=6, id=ipcp.id))
        if self.ipcp_acked_by_radio and self.ipcp_acked_radio and self.tun is None:
            say("ipcp opened local %s remote %s" % (self.local, self.remote))
            self.open_tun()
            if self.args.echo_interval > 0:
                self.next_echo = time.monotonic() + self.args.echo_interval

    def reset(self):
        self.lcp_acked_by_radio = self.lcp_acked_radio = False
        self.ipcp_started = self.ipcp_acked_by_radio = self.ipcp_acked_radio = False
        self.authenticated = False
        self.opened = False
        self.pap_sent = 0
        self.local = "0.0.0.0"
        self.close_tun()

    # -- the TUN interface
    def open_tun(self):
        if self.args.no_tun:
            return
        fd = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
        ifr = struct.pack("16sH", self.args.tun.encode(), 0x0001 | 0x1000)  # IFF_TUN | IFF_NO_PI
        fcntl.ioctl(fd, 0x400454CA, ifr)  # TUNSETIFF
        subprocess.run(["ip", "addr", "add", self.local, "peer", self.remote, "dev",
                        self.args.tun], check=True)
        subprocess.run(["ip", "link", "set", self.args.tun, "mtu", "1500", "up"], check=True)
        self.tun = fd
        say("tun %s up" % self.args.tun)

    def close_tun(self):
        if self.tun is not None:
            os.close(self.tun)
            self.tun = None
            say("tun %s down" % self.args.tun)

    # -- input
    def on_line(self, data):
        self.record(0, data)
        for body in self.deframer.feed(data):
            packet = PPP(body)
            ppp = packet[PPP] if PPP in packet else None
            if ppp is None:
                continue
            info = bytes(ppp.payload)
            if ppp.proto == LCP:
                self.on_lcp(PPP_LCP(info), info)
            elif ppp.proto == PAP:
                self.on_pap(info)
            elif ppp.proto == IPCP:
                self.on_ipcp(info)
            elif ppp.proto == IPV4:
                if self.tun is not None:
                    os.write(self.tun, info)
            elif self.opened:
                self.send(LCP, PPP_LCP_Protocol_Reject(id=self.next_id(),
                                                       rejected_protocol=ppp.proto,
                                                       rejected_information=Raw(info)))

    def on_tun(self):
        try:
            packet = os.read(self.tun, 4096)
        except BlockingIOError:
            return
        if (packet[0] >> 4) == 4:
            self.send(IPV4, IP(packet))

    def tick(self):
        if self.next_echo is not None and time.monotonic() >= self.next_echo:
            self.next_echo += self.args.echo_interval
            self.send(LCP, PPP_LCP_Echo(code=9, id=self.next_id(), magic_number=self.magic))


def dial(fd, lines):
    """Each line and a CR; a dial (ATD...) waits for "CONNECT ...\r", any other for "OK\r"."""
    for line in lines:
        os.write(fd, line.encode() + b"\r")
        want = b"CONNECT" if line.upper().startswith("ATD") else b"OK"
        got = b""
        end = time.monotonic() + 10
        while not (want in got and b"\r" in got[got.index(want):]):
            if time.monotonic() > end:
                say("dial unanswered: %r" % got)
                return False
            if select.select([fd], [], [], 0.2)[0]:
                got += os.read(fd, 256)
        say("dial answered %r" % got.decode(errors="replace"))
    return True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("tty")
    p.add_argument("--dial", action="append", default=[])
    p.add_argument("--tun", default="pppt0")
    p.add_argument("--no-tun", action="store_true")
    p.add_argument("--user")
    p.add_argument("--password", default="")
    p.add_argument("--refuse-auth", action="store_true")
    p.add_argument("--capture")
    p.add_argument("--echo-interval", type=float, default=0)
    args = p.parse_args()

    fd = os.open(args.tty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    if os.isatty(fd):
        tty.setraw(fd)
        attrs = termios.tcgetattr(fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
    if not dial(fd, args.dial):
        return 2
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    peer = Peer(args, fd)
    peer.start()
    say("lcp started")
    retry = time.monotonic() + 3
    while not stop:
        # The TUN interface is read only while the line has taken what was written before.
        fds = [fd] + ([peer.tun] if peer.tun is not None and not peer.pending else [])
        try:
            readable, writable, _ = select.select(fds, [fd] if peer.pending else [], [], 0.1)
        except InterruptedError:
            continue
        if writable:
            peer.flush()
        if fd in readable:
            try:
                data = os.read(fd, 4096)
            except BlockingIOError:
                data = b""
            except OSError:  # the radio's side of the pseudo-terminal went away
                say("line closed")
                break
            if data:
                peer.on_line(data)
        if peer.tun is not None and peer.tun in readable:
            peer.on_tun()
        peer.tick()
        # The radio is passive and silent: our first request may have gone before it listened.
        if not peer.lcp_acked_by_radio and time.monotonic() > retry:
            retry = time.monotonic() + 3
            peer.lcp_request()
    peer.close_tun()
    return 0


if __name__ == "__main__":
    sys.exit(main())
