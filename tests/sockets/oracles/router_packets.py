#!/usr/bin/python3
"""tests/sockets/oracles/router_packets.py: the packets of the router's capture test, built with
scapy (its own field encoders and checksums, nothing of the radio's): one line each,
"in HEX" for the inside link (the terminal 192.168.0.2, the radio 192.168.0.1) or "out HEX" for
the translated outside link (the radio 10.0.0.5, MTU 576), in the order they enter."""
from scapy.all import ICMP, IP, TCP, UDP, raw

TERMINAL, RADIO_IN, OUTSIDE, PEER = "192.168.0.2", "192.168.0.1", "10.0.0.5", "10.1.1.1"
FIRST = 49152

packets = [
    ("in", IP(src=TERMINAL, dst=PEER) / UDP(sport=5000, dport=7) / b"to the echo port"),
    ("out", IP(src=PEER, dst=OUTSIDE) / UDP(sport=7, dport=FIRST) / b"to the echo port"),
    ("out", IP(src=PEER, dst=OUTSIDE) / TCP(sport=40000, dport=80, flags="S", seq=1000)),
    ("in", IP(src=TERMINAL, dst=PEER) / TCP(sport=8080, dport=40000, flags="SA", seq=5000,
                                            ack=1001)),
    ("in", IP(src=TERMINAL, dst=PEER) / ICMP(type=8, id=0x77, seq=1) / b"ping"),
    ("out", IP(src=PEER, dst=OUTSIDE) / ICMP(type=0, id=0x77, seq=1) / b"ping"),
    ("out", IP(src=PEER, dst=OUTSIDE) / ICMP(type=3, code=3) /
     IP(src=OUTSIDE, dst=PEER) / UDP(sport=FIRST, dport=7) / b"to the echo port"),
    ("in", IP(src=TERMINAL, dst=PEER, ttl=1) / UDP(sport=5001, dport=7) / b"one hop"),
    ("in", IP(src=TERMINAL, dst=PEER, flags="DF") / UDP(sport=5002, dport=7) / (b"z" * 1372)),
    ("in", IP(src=TERMINAL, dst=RADIO_IN, proto=47) / (b"\0" * 8)),
]
for wire, packet in packets:
    print(wire, raw(packet).hex())
