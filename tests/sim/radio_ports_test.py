#!/usr/bin/env python3
"""tests/sim/radio_ports_test.py RADIO: the `radio` program on a PC where its default ports are
taken (the test holds CoAP's UDP 5683 and the panel's TCP 5700 on 127.0.0.1, unless another
program holds them already). A plain start takes free ports instead, says so, and answers on
them; --coap-port 5683 and --panel-port 5700 insist on their port and end the program with the
reason. With --tun in a network namespace of its own (as root) no host port is bound, so none is
called taken."""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

radio = sys.argv[1]
COAP_DEFAULT = 5683
PANEL_DEFAULT = 5700


def fail(message, out=""):
    print("FAIL:", message)
    if out:
        print("---- radio output")
        print(out)
    sys.exit(1)


def hold(kind, port, limit=60):
    """A socket holding 127.0.0.1:port, or None when another program holds it for the whole
    limit (a radio of a test running beside this one lets its port go when it ends)."""
    end = time.monotonic() + limit
    while True:
        s = socket.socket(socket.AF_INET, kind)
        try:
            s.bind(("127.0.0.1", port))
            break
        except OSError:
            s.close()
            if time.monotonic() >= end:
                return None
            time.sleep(0.1)
    if kind == socket.SOCK_STREAM:
        s.listen(1)
    return s


def coap_ping(port, limit):
    """An empty confirmable message is answered with a reset of its message id."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(0.2)
    end = time.monotonic() + limit
    try:
        while time.monotonic() < end:
            s.sendto(bytes([0x40, 0x00, 0x12, 0x34]), ("127.0.0.1", port))
            try:
                if s.recv(64) == bytes([0x70, 0x00, 0x12, 0x34]):
                    return True
            except socket.timeout:
                pass
    finally:
        s.close()
    return False


def panel_answer(port, line):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
        c.sendall(line.encode() + b"\n")
        got = b""
        while not got.endswith(b"\n"):
            chunk = c.recv(256)
            if not chunk:
                break
            got += chunk
        return got.decode().strip()


def tun_start(state):
    """--tun in a fresh network namespace (its loopback down): the link comes up on the TUN device
    and no port is said to be taken; the panel says why it has none. Skipped where the test cannot make a namespace or a TUN device."""
    if os.geteuid() != 0 or not os.path.exists("/dev/net/tun"):
        return
    if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
        return
    proc = subprocess.Popen(["unshare", "-n", radio, "--state", state, "--tun"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    text = ""
    try:
        end = time.monotonic() + 60
        while time.monotonic() < end:
            line = proc.stdout.readline()
            if not line:
                break
            text += line
            if line.startswith("serial port 1: "):
                break  # the host link and the panel are announced before the first boot
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
    if "radio: host link on " not in text:
        fail("--tun: no host link announced", text)
    if "is taken" in text:
        fail("--tun: a port was called taken", text)
    if "radio: the front panel control is off: no port on 127.0.0.1 can be bound" not in text:
        fail("--tun: the panel does not say why it is off", text)


def main():
    held = [hold(socket.SOCK_DGRAM, COAP_DEFAULT), hold(socket.SOCK_STREAM, PANEL_DEFAULT)]
    work = tempfile.mkdtemp()
    state = os.path.join(work, "state")
    out_path = os.path.join(work, "out")
    try:
        with open(out_path, "w") as out:
            proc = subprocess.Popen([radio, "--state", state], stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT)
        try:
            text = ""
            coap = panel = None
            end = time.monotonic() + 60
            while time.monotonic() < end and (coap is None or panel is None):
                if proc.poll() is not None:
                    break
                text = open(out_path).read()
                c = re.search(r"^radio: CoAP at coap://127\.0\.0\.1:(\d+)/", text, re.M)
                p = re.search(r"^front panel control: 127\.0\.0\.1:(\d+) ", text, re.M)
                coap = int(c.group(1)) if c else None
                panel = int(p.group(1)) if p else None
                time.sleep(0.05)
            if coap is None or panel is None:
                fail("no CoAP or panel port announced", open(out_path).read())
            if coap == COAP_DEFAULT or panel == PANEL_DEFAULT:
                fail("a taken port was announced", text)
            for line in (f"radio: 127.0.0.1:{COAP_DEFAULT} is taken (another radio?): CoAP "
                         "takes a free port",
                         f"radio: 127.0.0.1:{PANEL_DEFAULT} is taken (another radio?): the front "
                         f"panel takes 127.0.0.1:{panel}"):
                if line not in text.splitlines():
                    fail(f"no line {line!r}", text)
            if not coap_ping(coap, 60):
                fail(f"no CoAP answer on {coap}", open(out_path).read())
            answer = panel_answer(panel, "press 99")
            if answer != "error: no such key":
                fail(f"the panel answered {answer!r}", open(out_path).read())
        finally:
            if proc.poll() is None:
                proc.terminate()
                proc.wait(timeout=30)

        # Only a port this test holds stays taken while the radio tries it: another program
        # (a radio of a test running beside this one) may let its port go at any moment.
        for holder, args, reason in ((held[0], ["--coap-port", str(COAP_DEFAULT)],
                                      f"radio: host link: bind 127.0.0.1:{COAP_DEFAULT}: Address "
                                      "already in use"),
                                     (held[1], ["--panel-port", str(PANEL_DEFAULT)],
                                      f"radio: front panel control: 127.0.0.1:{PANEL_DEFAULT} is "
                                      "in use by another program")):
            if holder is None:
                continue
            r = subprocess.run([radio, "--state", state, "--coap-port", "0"] + args,
                               stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=60)
            if r.returncode == 0 or reason not in r.stderr.splitlines():
                fail(f"{args} gave {r.returncode} and no line {reason!r}", r.stderr)
        tun_start(os.path.join(work, "tun-state"))
    finally:
        for s in held:
            if s is not None:
                s.close()
        subprocess.run(["rm", "-rf", work])
    print("ok")


main()
