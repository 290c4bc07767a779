#!/usr/bin/python3
"""tests/net/nat_hosts.py MODE ADDRESS PORT [TO]: the hosts on either side of the radio's address
translation in the PPP system test, each printing what it saw as the kernel gave it (the peer's
address and port as they arrived, after any rewriting on the way):

  udp-echo ADDRESS PORT      a UDP echo service: prints "ready", then "udp from A:P TEXT" for
                             every datagram and sends it back
  tcp-answer ADDRESS PORT    a TCP service: prints "ready", then "tcp from A:P TEXT" for each
                             connection's first bytes and answers "back"
  raw ADDRESS PROTOCOL TO    sends one IPv4 datagram of that protocol (8 zero bytes) from
                             ADDRESS to TO and prints "sent"
"""
import socket
import sys


def say(text):
    print(text, flush=True)


def udp_echo(address, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, port))
    say("ready")
    while True:
        data, peer = s.recvfrom(4096)
        say("udp from %s:%d %s" % (peer[0], peer[1], data.decode(errors="replace").strip()))
        s.sendto(data, peer)


def tcp_answer(address, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port))
    s.listen(4)
    say("ready")
    while True:
        conn, peer = s.accept()
        data = conn.recv(4096)
        say("tcp from %s:%d %s" % (peer[0], peer[1], data.decode(errors="replace").strip()))
        conn.sendall(b"back\n")
        conn.close()


def raw(address, protocol, to):
    s = socket.socket(socket.AF_INET, socket.SOCK_RAW, protocol)
    s.bind((address, 0))
    s.sendto(bytes(8), (to, 0))
    say("sent")


def main():
    mode = sys.argv[1]
    if mode == "udp-echo":
        udp_echo(sys.argv[2], int(sys.argv[3]))
    elif mode == "tcp-answer":
        tcp_answer(sys.argv[2], int(sys.argv[3]))
    elif mode == "raw":
        raw(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
