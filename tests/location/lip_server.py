#!/usr/bin/env python3
"""A location server for the radio's location protocol, as a test peer.

    lip_server.py --lipexi PATH --schema lip.xsd [--listen 10.77.0.1] [--port 4001]
                  [--radio 10.77.0.2] [--radio-port 4002] [--stranger 10.77.0.9]

It speaks EXI through `lipexi` (the project's host program over the radio's codec) and checks
every document the radio sends with `xmllint --schema` against the project's schema. The run:
a request that makes the unregistered radio register at once, the registration granted for two
hours ("2HOURS"), an immediate position, a request from another address (answered to this
server), a periodic trigger of 5 s with its reports, and a one-shot trigger (no answer). Each step
prints one line; the last line is "PASS" or "FAIL: why", and the exit status follows it.
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET


class Server:
    def __init__(self, args):
        self.a = args
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((args.listen, args.port))
        self.radio = (args.radio, args.radio_port)

    def encode(self, xml):
        r = subprocess.run([self.a.lipexi, 'encode'], input=xml.encode(), capture_output=True)
        if r.returncode != 0:
            raise SystemExit('FAIL: lipexi cannot encode ' + xml)
        return r.stdout

    def decode(self, data):
        r = subprocess.run([self.a.lipexi, 'decode'], input=data, capture_output=True)
        return r.stdout.decode() if r.returncode == 0 else None

    def valid(self, xml):
        with tempfile.NamedTemporaryFile('w', suffix='.xml', delete=False) as f:
            f.write(xml)
            path = f.name
        r = subprocess.run(['xmllint', '--noout', '--schema', self.a.schema, path], capture_output=True, text=True)
        os.unlink(path)
        return r.returncode == 0, r.stderr.strip()

    def send(self, xml, sock=None):
        (sock or self.sock).sendto(self.encode(xml), self.radio)

    def receive(self, root, timeout):
        """The next document of that root within timeout seconds, validated; None when none."""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data, sender = self.sock.recvfrom(2048)
            except socket.timeout:
                return None
            xml = self.decode(data)
            if xml is None:
                raise SystemExit('FAIL: a datagram that does not decode: ' + data.hex())
            ok, why = self.valid(xml)
            if not ok:
                raise SystemExit('FAIL: the radio sent a document the schema refuses: ' + why + '\n' + xml)
            doc = ET.fromstring(xml)
            if doc.tag == root:
                return doc
            print('(also: %s)' % doc.tag, flush=True)


def text(doc, path):
    e = doc.find(path)
    return None if e is None else e.text


def run(s):
    # A stop request makes an unregistered radio start its registration at once.
    s.send('<Triggered-Location-Stop-Request><request-id>01</request-id></Triggered-Location-Stop-Request>')
    reg = s.receive('Location-Protocol-Request', 60)
    if reg is None or text(reg, 'application') != '524547':
        return 'no registration of the application REG'
    print('registration request valid', flush=True)
    s.send('<Location-Protocol-Report><application>32484f555253</application>'
           '<result result-code="0"/></Location-Protocol-Report>')
    time.sleep(0.5)

    s.send('<Immediate-Location-Request><request-id>0abc</request-id><query-info>'
           '<ret-info ret-info-time="YES"/><request-speed-hor/></query-info></Immediate-Location-Request>')
    rep = s.receive('Immediate-Location-Report', 10)
    if rep is None or text(rep, 'request-id') != '0ABC' or rep.find('info-data/shape/point-2d/lat') is None:
        return 'no immediate report with a position'
    print('immediate report valid: lat %s long %s' % (text(rep, 'info-data/shape/point-2d/lat'),
                                                     text(rep, 'info-data/shape/point-2d/long')), flush=True)

    stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stranger.bind((s.a.stranger, 0))
    stranger.settimeout(0.1)
    s.send('<Immediate-Location-Request><request-id>77</request-id></Immediate-Location-Request>', stranger)
    rep = s.receive('Immediate-Location-Report', 10)
    if rep is None or text(rep, 'request-id') != '77':
        return "a stranger's request was not answered to the server"
    try:
        stranger.recvfrom(2048)
        return 'the stranger got an answer'
    except socket.timeout:
        pass
    print("a stranger's request answered to the server", flush=True)

    s.send('<Triggered-Location-Request><request-id>2a</request-id><periodic-trigger><interval>5</interval>'
           '</periodic-trigger></Triggered-Location-Request>')
    ans = s.receive('Triggered-Location-Answer', 10)
    if ans is None or ans.find('result').get('result-code') != '0':
        return 'the periodic trigger was not accepted'
    print('trigger accepted', flush=True)
    times = []
    while len(times) < 3:
        r = s.receive('Triggered-Location-Report', 12)
        if r is None:
            return 'triggered reports stopped after %d' % len(times)
        times.append(time.monotonic())
    gaps = [round(b - a, 1) for a, b in zip(times, times[1:])]
    if any(abs(g - 5) > 1.5 for g in gaps):
        return 'triggered reports %s s apart' % gaps
    print('triggered reports every 5 s: %s' % gaps, flush=True)

    s.send('<Triggered-Location-Request><request-id>2b</request-id><oneshot-trigger>'
           '<trg-condition>4</trg-condition></oneshot-trigger></Triggered-Location-Request>')
    if s.receive('Triggered-Location-Answer', 4) is not None:
        return 'a one-shot trigger was answered'
    print('one-shot trigger not answered', flush=True)
    return None


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--lipexi', required=True)
    p.add_argument('--schema', required=True)
    p.add_argument('--listen', default='10.77.0.1')
    p.add_argument('--port', type=int, default=4001)
    p.add_argument('--radio', default='10.77.0.2')
    p.add_argument('--radio-port', type=int, default=4002)
    p.add_argument('--stranger', default='10.77.0.9')
    a = p.parse_args()
    why = run(Server(a))
    print('PASS' if why is None else 'FAIL: ' + why, flush=True)
    sys.exit(0 if why is None else 1)


if __name__ == '__main__':
    main()
