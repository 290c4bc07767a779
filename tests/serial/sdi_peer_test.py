#!/usr/bin/env python3
"""The terminal script against the serial data interface's harness: frames with checksums from the
frame rules (sdi_peer.py), every frame the radio writes checked, the answers and records a test
station expects, the UY report's pacing in simulated time and the key list's 132 records.

Usage: sdi_peer_test.py HARNESS"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sdi_peer  # noqa: E402

HARNESS = None


class Radio:
    def __init__(self):
        self.p = subprocess.Popen([HARNESS], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.log = []

    def line(self, text: str):
        self.p.stdin.write(text.encode('latin-1') + b'\n')
        self.p.stdin.flush()
        out = self.p.stdout.readline()
        assert out.endswith(b'\n'), 'the harness ended'
        out = out[:-1]
        self.log.append(('>', text, '<', out))
        frames, tail = sdi_peer.split_frames(out)
        assert tail == b'', 'bytes after the last CR: %r' % tail
        return [sdi_peer.parse(f) for f in frames]

    def send(self, text: str):
        return self.line(sdi_peer.body(text)[:-1].decode('latin-1'))

    def close(self):
        self.p.stdin.close()
        assert self.p.wait(30) == 0


class SdiPeerTest(unittest.TestCase):
    def setUp(self):
        self.radio = Radio()

    def tearDown(self):
        self.radio.close()

    def test_settings_are_acknowledged_or_refused_with_the_ident(self):
        r = self.radio
        self.assertEqual(sdi_peer.frame('+', 'T'), b'+01T20\r')
        self.assertEqual(r.send('T851012500'), [('+', 'T')])
        self.assertEqual(sdi_peer.frame('-', '03A'), b'-0303ACC\r')
        self.assertEqual(r.send('A0669'), [('-', '03A')])
        self.assertEqual(r.send('A0670'), [('+', 'A')])
        self.assertEqual(r.send('R100000000'), [('-', '03R')])
        self.assertEqual(r.send('QP'), [('Q', 'D'), ('+', 'Q')])
        self.assertEqual(r.send('R851012500'), [('+', 'R')])
        self.assertEqual(r.send('QP'), [('Q', 'P'), ('+', 'Q')])
        bad = sdi_peer.body('H1')[:-3] + b'00'
        self.assertEqual(r.line(bad.decode()), [('-', '02H')])
        self.assertEqual(r.send('Z'), [('-', '01Z')])

    def test_the_extended_queries_and_their_records(self):
        r = self.radio
        self.assertEqual(r.send('UZE'), [('-', '06U')])
        got = r.send('UZA1')
        self.assertEqual(len(got), 2)
        self.assertRegex(got[0][1], r'^UZA[0-9A-F]{4}00ABCDEF[0-9A-F]{8}03\.03$')
        self.assertEqual(got[1], ('+', 'U'))
        got = r.send('UZE')
        self.assertRegex(got[0][1], r'^UZE[0-9A-F]{24}$')
        self.assertEqual(r.send('UZN2'), [('-', '01U')])
        self.assertEqual(r.send('UZF' + '0' * 39), [('-', '03U')])
        # The key list: 132 records, slot numbers in order, then the answer.
        got = r.send('UZJ')
        self.assertEqual(len(got), 133)
        for slot, (ident, text) in enumerate(got[:132]):
            self.assertEqual(ident, '+')
            self.assertTrue(text.startswith('UZJ%02X' % slot), text)
        self.assertEqual(got[132], ('+', 'U'))

    def test_uy_reports_every_500_ms_at_the_least(self):
        r = self.radio
        self.assertEqual(r.send('UY10064'), [('+', 'U')])  # 100 ms asked for
        got = r.line('#advance 3000')
        times = [int(t[-8:], 16) for _, t in got]
        self.assertGreaterEqual(len(times), 5)
        self.assertTrue(all(b - a == 500 for a, b in zip(times, times[1:])), times)
        self.assertEqual(r.send('UY0'), [('+', 'U')])
        self.assertEqual(r.line('#advance 2000'), [])

    def test_unit_reports_follow_the_switch(self):
        r = self.radio
        self.assertEqual(r.line('#uzc'), [])
        r.send('UZA1')
        r.send('UZC1')
        self.assertEqual(r.line('#uzc'), [('+', 'UZC000003e8' '0000' '0' '293' '05' '7e')])
        self.assertEqual(r.line('#event 2C57 0'), [])
        self.assertEqual(r.send('UZC0'), [('+', 'U')])  # extended mode: runs while busy
        self.assertEqual(r.line('#uzc'), [])

    def test_end_stops_every_answer(self):
        r = self.radio
        self.assertEqual(r.send('E'), [])
        self.assertEqual(r.send('T851012500'), [])


if __name__ == '__main__':
    HARNESS = sys.argv.pop(1)
    unittest.main()
