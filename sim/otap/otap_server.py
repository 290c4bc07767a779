#!/usr/bin/env python3
"""A programming server for the radio's OTAP entity, over UDP on the loopback or a test host.

It answers registrations and pushes files: an addressed PUT_FILE offer, the file's blocks as
broadcast data PDUs (some may be held back to make holes), then further offers as polls, each
with a new sequence number and the reply flag, answered by the radio with a HoleList (the held
back blocks are then sent), a Done or an Abort. Every datagram received and every outcome is
printed as one JSON line on standard output, so a test can follow the exchange.

Python 3 standard library plus python3-crcmod (run it with /usr/bin/python3).

usage:
  otap_server.py --listen 127.0.0.1:4000 [--mute] [--register-once]
                 [--put FILE --sufi N [--block-size 512] [--manifest] [--drop 3,5]
                  [--window 2] [--polls 20] [--target 0]] [--timeout 60]
  otap_server.py --listen 127.0.0.1:4000 --push FILE:SUFI[:manifest] [--push ...] [...]
                 [--activate SUFI[:TYPE] | --rollback SUFI[:TYPE]] [--query]
FILE is sent as it is (an OTAP file, see otap_file.py); --wrap-sufi builds one around FILE's
bytes with that SUFI. --push sends several files one after the other (a manifest, then the
files it lists), each ending in Done, an Abort with its reason, or silence. --activate and --rollback then send the command and wait (across the radio's
restarts and new registrations) for its outcome, ACTIVATE_RESPONSE or ROLLBACK_RESPONSE; the exit
status is 0 for result 0. --query asks QUERY_STATUS last and prints the SUFI in force. --mute never answers a registration (the back-off test); the server then
only prints what arrives until --timeout.
--disco OFFSET:LENGTH (repeatable, after the registration) reads a piece of the radio's discovery
file with OTAP_GET_DISC_FILE_DATA and prints what came back ("disco": the offset and the data's
length and hex, or the error code; "no_disco" after a second of silence). --from HOST:PORT sends
the commands (--activate, --rollback, --disco) from that address instead of the server's, so a
test can see the radio ignore a source that is not its configured server.
"""
import argparse
import json
import socket
import sys
import time

import otap_file
import otap_pdu as o


def log(event, **fields):
    fields["event"] = event
    fields["t"] = round(time.monotonic(), 3)
    print(json.dumps(fields), flush=True)


class OtapServer:
    """One server socket and the radio it talks to (learned from the first registration)."""

    def __init__(self, listen, mute=False):
        host, port = listen.rsplit(":", 1)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((host, int(port)))
        self.mute = mute
        self.radio = None
        self.entity = None
        self.seq = 0
        self.foreign = None  # a second socket the commands go out of (--from)

    def next_seq(self):
        self.seq = (self.seq + 1) & 0x3F
        return self.seq

    def send(self, data):
        self.sock.sendto(data, self.radio)

    def send_command(self, data):
        """A command from the server's address, or from the --from address when one is set."""
        (self.foreign or self.sock).sendto(data, self.radio)

    def use_source(self, address):
        host, port = address.rsplit(":", 1)
        self.foreign = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.foreign.bind((host, int(port)))
        log("source", address=address)

    def disco(self, offset, length, timeout=1.0):
        """One piece of the discovery file: (offset, data) or ("error", code); None on silence."""
        self.send_command(o.Pdu(o.GET_DISC_FILE_DATA, target=self.entity, seq=self.next_seq(),
                                body=o.disc_request_body(offset, length)).encode())
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pdu = self.receive(deadline - time.monotonic())
            if isinstance(pdu, o.Pdu) and pdu.type == o.DISC_FILE_DATA_RESP:
                at = int.from_bytes(pdu.body[0:3], "big") & 0xFFFFF
                data = pdu.body[3:]
                log("disco", offset=at, length=len(data), hex=data.hex())
                return at, data
            if isinstance(pdu, o.Pdu) and pdu.type == o.DISC_FILE_ERROR_RESP:
                log("disco", error=pdu.body[0] & 0x0F)
                return "error", pdu.body[0] & 0x0F
        log("no_disco", offset=offset, length=length)
        return None

    def receive(self, timeout):
        """The next datagram decoded (None at the timeout); registrations are answered here."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data, source = self.sock.recvfrom(65535)
            except socket.timeout:
                return None
            try:
                pdu = o.decode(data)
            except ValueError as e:
                log("rx_refused", source="%s:%d" % source, why=str(e), hex=data.hex())
                continue
            if isinstance(pdu, o.Pdu):
                log("rx", source="%s:%d" % source, type=o.TYPES[pdu.type][0], seq=pdu.seq,
                    target=pdu.target, body=pdu.body.hex())
                if pdu.type == o.REGISTER_COMMAND:
                    self.radio = source
                    self.entity = pdu.entity
                    log("register", entity=pdu.entity)
                    if not self.mute:
                        self.send(o.Pdu(o.REGISTER_RESPONSE, target=pdu.entity, seq=self.next_seq(),
                                        body=o.register_response_body(True)).encode())
            else:
                log("rx_broadcast", source="%s:%d" % source, kind=pdu.kind, sufi=pdu.sufi,
                    ranges=pdu.ranges, entity=pdu.entity, reason=pdu.reason)
            return pdu

    def wait_registered(self, timeout):
        deadline = time.monotonic() + timeout
        while self.radio is None and time.monotonic() < deadline:
            self.receive(deadline - time.monotonic())
        return self.radio is not None

    def offer(self, sufi, block_size, block_count, manifest, window_s, target):
        self.send(o.Pdu(o.PUT_FILE_COMMAND, target=target, seq=self.next_seq(), reply=True,
                        window_exp=o.window_exponent(window_s),
                        body=o.put_file_body(sufi, block_size, block_count, manifest)).encode())

    def put_file(self, data, sufi, block_size=512, manifest=False, drop=(), window_s=2, polls=20,
                 target=None):
        """Pushes data; "done", ("abort", reason) or "silent"."""
        target = self.entity if target is None else target
        blocks = [data[i:i + block_size] for i in range(0, len(data), block_size)] or [b""]
        self.offer(sufi, block_size, len(blocks), manifest, window_s, target)
        pending = [b for b in range(len(blocks)) if b not in set(drop)]
        for _ in range(polls):
            for b in pending:
                self.send(o.encode_data(sufi, b, blocks[b]))
                time.sleep(0.002)
            log("sent_blocks", blocks=pending)
            pending = []
            self.offer(sufi, block_size, len(blocks), manifest, window_s, target)
            deadline = time.monotonic() + window_s + 5
            while time.monotonic() < deadline:
                pdu = self.receive(deadline - time.monotonic())
                if not isinstance(pdu, o.Broadcast) or pdu.sufi != sufi:
                    continue
                if pdu.kind == "done":
                    log("done", sufi=sufi)
                    return "done"
                if pdu.kind == "abort":
                    log("abort", sufi=sufi, reason=pdu.reason)
                    return ("abort", pdu.reason)
                if pdu.kind == "holes":
                    pending = sorted({b for f, l in pdu.ranges for b in range(f, min(l, len(blocks) - 1) + 1)})
                    log("holes", blocks=pending)
                    break
        log("silent", sufi=sufi)
        return "silent"

    def command(self, ptype, sufi, kind, window_s=2):
        """ACTIVATE_COMMAND or ROLLBACK_COMMAND for sufi with its type."""
        self.send_command(o.Pdu(ptype, target=self.entity, seq=self.next_seq(), reply=True,
                        window_exp=o.window_exponent(window_s),
                        body=o.command_body(sufi, kind)).encode())
        log("command", type=o.TYPES[ptype][0], sufi=sufi, kind=kind)

    def await_outcome(self, response_type, sufi, timeout):
        """The result of the first response of that type for sufi, or None at the timeout. The
        radio may restart meanwhile: its new registration is answered as any other."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pdu = self.receive(deadline - time.monotonic())
            if isinstance(pdu, o.Pdu) and pdu.type == response_type and pdu.sufi == sufi:
                log("outcome", type=o.TYPES[response_type][0], sufi=sufi, result=pdu.result)
                return pdu.result
        log("no_outcome", sufi=sufi)
        return None

    def query_status(self, timeout):
        """The radio's QUERY_STATUS_RESPONSE as {current, last, result}, or None."""
        self.send(o.Pdu(o.QUERY_STATUS_COMMAND, target=self.entity, seq=self.next_seq(),
                        reply=True, check=0).encode())
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pdu = self.receive(deadline - time.monotonic())
            if isinstance(pdu, o.Pdu) and pdu.type == o.QUERY_STATUS_RESPONSE:
                status = o.parse_status_response_body(pdu.body)
                log("status", **status)
                return status
        return None


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--listen", required=True)
    p.add_argument("--mute", action="store_true")
    p.add_argument("--put")
    p.add_argument("--push", action="append", default=[], metavar="FILE:SUFI[:manifest]")
    p.add_argument("--sufi", type=lambda s: int(s, 0))
    p.add_argument("--wrap-sufi", action="store_true")
    p.add_argument("--block-size", type=int, default=512)
    p.add_argument("--manifest", action="store_true")
    p.add_argument("--drop", default="")
    p.add_argument("--window", type=int, default=2)
    p.add_argument("--polls", type=int, default=20)
    p.add_argument("--target", type=lambda s: int(s, 0))
    p.add_argument("--timeout", type=float, default=60)
    p.add_argument("--activate", metavar="SUFI[:TYPE]")
    p.add_argument("--rollback", metavar="SUFI[:TYPE]")
    p.add_argument("--query", action="store_true")
    p.add_argument("--disco", action="append", default=[], metavar="OFFSET:LENGTH")
    p.add_argument("--from", dest="source", metavar="HOST:PORT")
    a = p.parse_args()
    server = OtapServer(a.listen, mute=a.mute)
    log("listening", address=a.listen)
    if a.source:
        server.use_source(a.source)
    command = a.activate or a.rollback
    if (a.push or command or a.query or a.disco) and not a.mute:
        if not server.wait_registered(a.timeout):
            log("no_registration")
            return 2
        results = []
        for item in a.push:
            path, sufi, *flags = item.split(":")
            with open(path, "rb") as f:
                data = f.read()
            results.append(server.put_file(data, int(sufi, 0), a.block_size, "manifest" in flags,
                                           (), a.window, a.polls, a.target))
        ok = all(r == "done" for r in results)
        for item in a.disco:
            offset, _, length = item.partition(":")
            server.disco(int(offset, 0), int(length or "0", 0))
        if ok and command:
            sufi, _, kind = command.partition(":")
            ptype, rtype = ((o.ACTIVATE_COMMAND, o.ACTIVATE_RESPONSE) if a.activate
                            else (o.ROLLBACK_COMMAND, o.ROLLBACK_RESPONSE))
            server.command(ptype, int(sufi, 0), int(kind or "0", 0), a.window)
            ok = server.await_outcome(rtype, int(sufi, 0), a.timeout) == 0
        if ok and a.query:
            ok = server.query_status(a.timeout) is not None
        return 0 if ok else 1
    if a.put is None or a.mute:
        deadline = time.monotonic() + a.timeout
        while time.monotonic() < deadline:
            server.receive(deadline - time.monotonic())
        return 0
    if not server.wait_registered(a.timeout):
        log("no_registration")
        return 2
    with open(a.put, "rb") as f:
        data = f.read()
    if a.wrap_sufi:
        data = otap_file.build_file(a.sufi, data,
                                    otap_file.MANIFEST if a.manifest else otap_file.OTHER)
    drop = [int(x) for x in a.drop.split(",") if x]
    result = server.put_file(data, a.sufi, a.block_size, a.manifest, drop, a.window, a.polls,
                             a.target)
    return 0 if result == "done" else 1


if __name__ == "__main__":
    sys.exit(main())
