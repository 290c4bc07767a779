#!/usr/bin/env python3
"""A report server for the radio's sentence route over UDP, as a test peer.

    report_server.py [--listen 10.77.0.1] [--port 4010] [--radio 10.77.0.2] [--radio-port 4011]
                     [--stranger 10.77.0.9]

It takes the radio's report texts on the configured address and port and checks each: the GGA and
RMC sentences, then "$PP25", every sentence ending in CR LF with the NMEA checksum (the
exclusive-or of the characters between "$" and "*", two upper-case hex digits). Then "$PP,XQ"
from another address must move nothing, and "$PP,XQ" from the server's address (another port)
must bring the next position reply there. Each step prints one line; the last line is "PASS" or
"FAIL: why", and the exit status follows it.
"""
import argparse
import select
import socket
import sys
import time


def sentences_hold(text):
    """Why the text's sentences fail their checks, or None when every one holds."""
    if not text.endswith('\r\n'):
        return 'the text does not end in CR LF'
    for s in text[:-2].split('\r\n'):
        if not s.startswith('$') or '*' not in s:
            return 'not a sentence: ' + repr(s)
        body, _, check = s[1:].rpartition('*')
        x = 0
        for c in body:
            x ^= ord(c)
        if check != '%02X' % x:
            return 'checksum %r of %r, expected %02X' % (check, s, x)
    return None


def bound(address, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, port))
    return s


def collect(socks, seconds, until=None):
    """The datagrams each socket got within the time, or until one came to the socket until:
    {socket: [text, ...]}."""
    got = {s: [] for s in socks}
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0 or (until is not None and got[until]):
            return got
        ready, _, _ = select.select(socks, [], [], left)
        for s in ready:
            got[s].append(s.recv(2048).decode('ascii', 'replace'))


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--listen', default='10.77.0.1')
    p.add_argument('--port', type=int, default=4010)
    p.add_argument('--radio', default='10.77.0.2')
    p.add_argument('--radio-port', type=int, default=4011)
    p.add_argument('--stranger', default='10.77.0.9')
    a = p.parse_args()
    radio = (a.radio, a.radio_port)
    server = bound(a.listen, a.port)
    print('listening', flush=True)

    texts = collect([server], 60, until=server)[server]
    if not texts:
        return 'no report came'
    text = texts[0]
    lines = text.split('\r\n')
    if len(lines) < 4 or not lines[0].startswith('$GPGGA') or not lines[1].startswith('$GPRMC') \
            or not lines[2].startswith('$PP25'):
        return 'not GGA, RMC, $PP25: ' + repr(text)
    why = sentences_hold(text)
    if why:
        return why
    print('sentences valid: ' + repr(text), flush=True)

    stranger = bound(a.stranger, 7009)
    stranger.sendto(b'$PP,XQ\r\n', radio)
    got = collect([server, stranger], 25)
    if got[stranger] or not got[server]:
        return "a stranger's XQ: %d to it, %d to the server" % (len(got[stranger]), len(got[server]))
    print("a stranger's XQ moves nothing", flush=True)

    other = bound(a.listen, 7000)
    other.sendto(b'$PP,XQ\r\n', radio)
    got = collect([other], 25, until=other)[other]
    if not got or '$PP25' not in got[0] or sentences_hold(got[0]):
        return "the server's XQ: " + repr(got)
    print("the server's XQ brings the next reply to its port", flush=True)
    return None


if __name__ == '__main__':
    failure = main()
    print('FAIL: ' + failure if failure else 'PASS', flush=True)
    sys.exit(1 if failure else 0)
