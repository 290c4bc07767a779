#!/usr/bin/env python3
"""The programming server script against a scripted radio on the loopback: a registration is
answered (and not, when mute), a file pushed with two blocks held back is completed through the
radio's HoleList and ends in Done, an Abort ends the push with its reason, and the blocks the
radio received rebuild the OTAP file, whose header checks out. An activation command is sent
with its SUFI and type, its outcome awaited across the radio's restart and new registration, and
the status query's answer read. Discovery pieces are asked from the --from address and their
answers (a piece, the error) read.

usage: otap_server_test.py (exit status 0 when every check holds)
"""
import os
import socket
import struct
import sys
import threading
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim",
                                "otap"))
import otap_file  # noqa: E402
import otap_pdu as o  # noqa: E402
import otap_server  # noqa: E402

SUFI = 0x42
ENTITY = 0x77


def radio(port, received, abort_reason=None):
    """Registers, keeps the blocks, answers polls with the holes, Done or Abort."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(10)
    sock.sendto(o.Pdu(o.REGISTER_COMMAND, body=o.register_command_body(ENTITY)).encode(),
                ("127.0.0.1", port))
    reply = o.decode(sock.recvfrom(4096)[0])
    received["registered"] = reply.type == o.REGISTER_RESPONSE and reply.body[0] & 1 == 1
    offers = 0
    while True:
        data, server = sock.recvfrom(4096)
        pdu = o.decode(data)
        if isinstance(pdu, o.Broadcast) and pdu.kind == "data":
            received[pdu.block] = pdu.data
            continue
        if pdu.type != o.PUT_FILE_COMMAND or not pdu.reply:
            continue
        offers += 1
        offer = o.parse_put_file_body(pdu.body)
        if offers == 1:
            received["offer"] = offer
            continue
        if abort_reason is not None:
            sock.sendto(o.encode_abort(SUFI, abort_reason, ENTITY), server)
            return
        missing = [b for b in range(offer["block_count"]) if b not in received]
        if missing:
            received["asked"] = missing
            sock.sendto(o.encode_hole_list(SUFI, [(b, b) for b in missing]), server)
        else:
            sock.sendto(o.encode_done(SUFI, ENTITY), server)
            return


def push(data, abort_reason=None):
    server = otap_server.OtapServer("127.0.0.1:0")
    received = {}
    t = threading.Thread(target=radio, args=(server.sock.getsockname()[1], received, abort_reason))
    t.start()
    assert server.wait_registered(5)
    result = server.put_file(data, SUFI, block_size=100, manifest=True, drop=[3, 5], window_s=0)
    t.join()
    return result, received


def activating_radio(port, seen):
    """Takes ACTIVATE_COMMAND, restarts (a new socket registers again), answers with the outcome
    and then QUERY_STATUS with the SUFI in force."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(10)
    sock.sendto(o.Pdu(o.REGISTER_COMMAND, body=o.register_command_body(ENTITY)).encode(),
                ("127.0.0.1", port))
    o.decode(sock.recvfrom(4096)[0])
    command = o.decode(sock.recvfrom(4096)[0])
    seen["command"] = (command.type, command.check, command.body)
    sock.close()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(10)
    sock.sendto(o.Pdu(o.REGISTER_COMMAND, body=o.register_command_body(ENTITY)).encode(),
                ("127.0.0.1", port))
    o.decode(sock.recvfrom(4096)[0])
    sock.sendto(o.Pdu(o.ACTIVATE_RESPONSE, body=struct.pack(">IB", SUFI, 0)).encode(),
                ("127.0.0.1", port))
    query = o.decode(sock.recvfrom(4096)[0])
    seen["query"] = query.type
    sock.sendto(o.Pdu(o.QUERY_STATUS_RESPONSE, check=0,
                      body=struct.pack(">IIB", SUFI, SUFI, 0)).encode(), ("127.0.0.1", port))


def activate():
    server = otap_server.OtapServer("127.0.0.1:0")
    seen = {}
    t = threading.Thread(target=activating_radio, args=(server.sock.getsockname()[1], seen))
    t.start()
    assert server.wait_registered(5)
    server.command(o.ACTIVATE_COMMAND, SUFI, 0)
    result = server.await_outcome(o.ACTIVATE_RESPONSE, SUFI, 10)
    status = server.query_status(10)
    t.join()
    assert seen["command"] == (o.ACTIVATE_COMMAND, 1, struct.pack(">IB", SUFI, 0)), seen
    assert seen["query"] == o.QUERY_STATUS_COMMAND
    assert result == 0, result
    assert status == {"current": SUFI, "last": SUFI, "result": 0}, status


def disco_radio(port, seen):
    """Answers two discovery requests: a piece of 4 bytes, then the error code 3; notes where
    each request came from."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(10)
    sock.sendto(o.Pdu(o.REGISTER_COMMAND, body=o.register_command_body(ENTITY)).encode(),
                ("127.0.0.1", port))
    o.decode(sock.recvfrom(4096)[0])
    for answer in (o.Pdu(o.DISC_FILE_DATA_RESP, check=0, body=bytes([0, 0, 8]) + b"disc"),
                   o.Pdu(o.DISC_FILE_ERROR_RESP, check=0, body=bytes([3]))):
        data, source = sock.recvfrom(4096)
        request = o.decode(data)
        seen.setdefault("requests", []).append((request.type, request.body, source[1]))
        sock.sendto(answer.encode(), ("127.0.0.1", port))


def disco():
    server = otap_server.OtapServer("127.0.0.1:0")
    seen = {}
    t = threading.Thread(target=disco_radio, args=(server.sock.getsockname()[1], seen))
    t.start()
    assert server.wait_registered(5)
    server.use_source("127.0.0.1:0")
    foreign_port = server.foreign.getsockname()[1]
    piece = server.disco(8, 4)
    error = server.disco(0, 0xFFFF)
    t.join()
    assert piece == (8, b"disc"), piece
    assert error == ("error", 3), error
    assert seen["requests"][0] == (o.GET_DISC_FILE_DATA, o.disc_request_body(8, 4), foreign_port)
    assert seen["requests"][1][1] == o.disc_request_body(0, 0xFFFF)


def main():
    body = bytes(range(256)) * 3
    data = otap_file.build_file(SUFI, body, otap_file.MANIFEST, tlvs=[(1, b"\x01\x02")])
    result, got = push(data)
    assert result == "done", result
    assert got["registered"]
    assert got["offer"] == {"sufi": SUFI, "manifest": True, "block_size": 100,
                            "block_count": (len(data) + 99) // 100}, got["offer"]
    assert got["asked"] == [3, 5], got["asked"]
    rebuilt = b"".join(got[b] for b in range(got["offer"]["block_count"]))
    assert rebuilt == data
    hl = struct.unpack(">H", rebuilt[14:16])[0]
    assert o.crc16_gsm(rebuilt[:16] + b"\0\0" + rebuilt[18:18 + hl]) == struct.unpack(
        ">H", rebuilt[16:18])[0]
    assert zlib.crc32(rebuilt[18 + hl:]) == struct.unpack(">I", rebuilt[10:14])[0]

    result, _ = push(data, abort_reason=4)
    assert result == ("abort", 4), result

    mute = otap_server.OtapServer("127.0.0.1:0", mute=True)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.sendto(o.Pdu(o.REGISTER_COMMAND, body=o.register_command_body(ENTITY)).encode(),
             mute.sock.getsockname())
    assert isinstance(mute.receive(2), o.Pdu)
    s.settimeout(0.3)
    try:
        s.recvfrom(4096)
        raise AssertionError("a mute server answered")
    except socket.timeout:
        pass
    activate()
    disco()
    print("otap_server_test: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
