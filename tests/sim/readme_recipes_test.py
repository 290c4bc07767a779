#!/usr/bin/env python3
"""tests/sim/readme_recipes_test.py RADIO SOURCE: the README's recipes, run as a new user would
run them on the `radio` program in real time, with the lines and tables the README shows:
- the keys of the key table are the panel's (each press and release answered ok, a key beside
  them refused) and the recipe's panel lines are answered ok, changing the picture;
- the trunked recipe's edit and lines register the radio at the strongest site, which grants
  and plays a call the radio follows, and grants the radio's own call; the site's page for a
  unit-to-unit call and its ring for a telephone call (with the recipe's edit) are answered and
  granted as the recipe says;
- the key-fill recipe's device loads a key that NV item 5 holds after the power-down;
- the analogue recipe's lines key the transmitter on the analogue channel's frequency;
- the GPS recipe's commands, run as shown on serial port 2, turn location/v0's 5.03 into the fix;
  a POST to it is refused (5.03) with the default configuration and taken (2.01) with the
  recipe's edits;
- the network serial port moves bytes at the rate said and a sender blocks while nobody reads
  serial port 1;
- every CoAP path and method of the table answers, every other method 4.05, /.well-known/core
  4.04;
- the programming example's edit (the unit id of the default channel's network) shows in a
  transmission, and the serial command interface's edit gives port 1 the interface, whose frames
  are answered as shown; with the PPP recipe's edit too, the tests' terminal reaches the radio
  over PPP on serial port 0 (as root, with a TUN device).
Real ports on 127.0.0.1 only (the radio takes free ones)."""
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import tty

radio, source = sys.argv[1], sys.argv[2]
readme = open(f"{source}/README.md").read()
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message, flush=True)


def section(title, level="###"):
    m = re.search(rf"^{level} {re.escape(title)}\n(.*?)(?=^#{{2,3}} |\Z)", readme, re.M | re.S)
    if m is None:
        sys.exit(f"FAIL: the README has no section {title!r}")
    return m.group(1)


def blocks(text):
    return re.findall(r"^```\n(.*?)^```", text, re.M | re.S)


def table(text):
    rows = [l for l in text.splitlines() if l.startswith("|") and not l.startswith("|---")]
    return [[c.strip() for c in r.strip("|").split("|")] for r in rows[1:]]


def code_lines(block):
    """The block's lines without their comments."""
    return [l.split("#", 1)[0].strip() for l in block.splitlines() if l.split("#", 1)[0].strip()]


class Radio:
    def __init__(self, state, *args):
        self.out_path = state + ".out"
        with open(self.out_path, "w") as out:
            self.proc = subprocess.Popen([radio, "--state", state, "--coap-port", "0",
                                          "--panel-port", "0", *args], stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=subprocess.STDOUT)
        end = time.monotonic() + 60
        while time.monotonic() < end:
            text = open(self.out_path).read()
            if "front panel control: " in text:
                break
            time.sleep(0.1)
        text = open(self.out_path).read()
        self.coap = int(re.search(r"CoAP at coap://127\.0\.0\.1:(\d+)/", text).group(1))
        self.tcp = int(re.search(r"network serial port on TCP 127\.0\.0\.1:(\d+)", text).group(1))
        self.port1 = re.search(r"^serial port 1: (\S+)", text, re.M).group(1)
        self.port0 = re.search(r"^serial port 0 .*: (\S+)$", text, re.M).group(1)
        self.port2 = re.search(r"^serial port 2 \(the GPS receiver\): (\S+)", text, re.M).group(1)
        self.panel_port = int(re.search(r"^front panel control: 127\.0\.0\.1:(\d+)", text,
                                        re.M).group(1))
        self.panel_dir = re.search(r"\(the display: (\S+)/\)", text).group(1)
        self.panel = socket.create_connection(("127.0.0.1", self.panel_port), timeout=10)
        time.sleep(3)  # the home screen

    def ask(self, line):
        self.panel.sendall(line.encode() + b"\n")
        got = b""
        while not (got.endswith(b"ok\n") or (got.startswith(b"error") and got.endswith(b"\n"))):
            chunk = self.panel.recv(65536)
            if not chunk:
                break
            got += chunk
        return got.decode()

    def stop(self):
        self.panel.close()
        self.proc.terminate()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def coap(port, method, path, payload=b""):
    """One confirmable request; the answer's code as "c.dd" and its payload."""
    codes = {"get": 1, "post": 2, "put": 3, "delete": 4}
    mid = int(time.monotonic() * 1000) & 0xFFFF
    msg = bytes([0x40, codes[method], mid >> 8, mid & 0xFF])
    last = 0
    for part in path.split("/"):
        p = part.encode()
        delta = 11 - last
        last = 11
        msg += bytes([(delta << 4) | len(p)]) + p if len(p) < 13 else \
            bytes([(delta << 4) | 13, len(p) - 13]) + p
    if payload:
        msg += b"\xff" + payload
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(2)
    try:
        for _ in range(6):
            s.sendto(msg, ("127.0.0.1", port))
            try:
                data = s.recv(2048)
            except socket.timeout:
                continue
            code = f"{data[1] >> 5}.{data[1] & 31:02d}"
            body = data.split(b"\xff", 1)[1] if b"\xff" in data[4:] else b""
            if code == "5.03" and not body:  # a burst beyond what the radio holds at once
                time.sleep(1)
                continue
            return code, body
    finally:
        s.close()
    return "none", b""


def keys_recipe(r):
    text = section("The panel's keys and knobs")
    keys = []
    for row in table(text):
        for name in row[0].split(","):
            name = name.strip()
            if ".." in name:
                a, b = (int(x) for x in name.split(".."))
                keys += [str(k) for k in range(a, b + 1)]
            else:
                keys.append(name)
    if sorted(keys) != sorted([str(k) for k in range(1, 21)] + ["23", "PTT", "EMERGENCY"]):
        fail(f"the key table names {keys}")
    before = open(f"{r.panel_dir}/display.png", "rb").read()
    for line in code_lines(blocks(text)[0])[1:]:
        if r.ask(line) != "ok\n":
            fail(f"the keys recipe's {line!r} is refused")
        time.sleep(1.5)
    time.sleep(1)
    if open(f"{r.panel_dir}/display.png", "rb").read() == before:
        fail("the keys recipe left the picture as it was")
    for k in keys:
        for op in ("press", "release"):
            if r.ask(f"{op} {k}") != "ok\n":
                fail(f"{op} {k} is refused")
    for k in ("21", "0", "MENU"):
        if r.ask(f"press {k}") != "error: no such key\n":
            fail(f"press {k} is not refused")


def analogue_recipe(r):
    for line in code_lines(blocks(section("An analogue channel"))[0])[1:]:
        answer = r.ask(line)
        if not answer.endswith("ok\n"):
            fail(f"the analogue recipe's {line!r} is answered {answer!r}")
        time.sleep(3 if line.startswith("hold PTT") else 1.5)
    log = r.ask("air log 40")
    for said in ("analog level -600 carrier on", "tx on the air 851.012500", "tx off the air"):
        if said not in log:
            fail(f"the analogue channel's air log holds no {said!r}:\n{log}")


def gps_recipe(r):
    lines = code_lines(blocks(section("The GPS fix"))[0])
    code, _ = coap(r.coap, "get", "location/v0")
    if code != "5.03":
        fail(f"location/v0 answers {code} before a fix")
    for line in lines:
        if line.startswith("stty") or line.startswith("printf"):
            subprocess.run(line.replace("/dev/pts/N", r.port2), shell=True, check=True)
    time.sleep(1.5)
    code, body = coap(r.coap, "get", "location/v0")
    if code != "2.05" or struct.pack("<d", 48 + 7.038 / 60)[:6] not in body:
        fail(f"location/v0 answers {code} {body.hex()} after the sentences")
    code, body = coap(r.coap, "post", "location/v0")
    if code != "5.03" or b"locrep cannot send report" not in body:
        fail(f"a POST to location/v0 answers {code} {body!r} with the default configuration")


def location_report_recipe(work):
    text = section("The GPS fix")
    m = re.search(r'under "record (\d+)".*?instance (\d+), set `(17 = \d)` to\s+`(17 = \d)`.*?'
                  r'under "record (\d+)".*?instance (\d+), add the line `(84 = \d)`', text, re.S)
    if m is None:
        fail("the location report's edits are not found")
        return
    cfg = edit(open(f"{source}/sim/codeplug/default.cfg").read(), int(m.group(1)),
               int(m.group(2)), m.group(3), m.group(4))
    cfg = add_line(cfg, int(m.group(5)), int(m.group(6)), m.group(7))
    path = os.path.join(work, "location.cfg")
    open(path, "w").write(cfg)
    r = Radio(os.path.join(work, "location"), "--config", path)
    try:
        code, body = coap(r.coap, "post", "location/v0")
        if code != "2.01":
            fail(f"a POST to location/v0 answers {code} {body!r} with the recipe's edits")
    finally:
        r.stop()


def network_serial_recipe(r):
    text = section("The network serial port")
    rate = int(re.search(r"about (\d+) bytes a second", text).group(1))
    fd = os.open(r.port1, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    s = socket.create_connection(("127.0.0.1", r.tcp))
    time.sleep(0.5)
    data = bytes(range(256)) * 16
    start = time.monotonic()
    s.sendall(data)
    got = b""
    while len(got) < len(data) and time.monotonic() - start < 20:
        if select.select([fd], [], [], 1)[0]:
            got += os.read(fd, 65536)
    seconds = time.monotonic() - start
    if got != data or not 0.6 * rate < len(data) / seconds < 1.2 * rate:
        fail(f"{len(got)} of {len(data)} bytes came out in {seconds:.2f} s (said: {rate}/s)")
    # Nobody reads port 1: the sender's writes stop going through.
    s.setblocking(False)
    sent = []
    for _ in range(3):
        end = time.monotonic() + 4
        total = sent[-1] if sent else 0
        while time.monotonic() < end:
            try:
                total += s.send(b"x" * 65536)
            except BlockingIOError:
                time.sleep(0.1)
        sent.append(total)
    if sent[1] != sent[2]:
        fail(f"a sender is not held while nobody reads port 1: {sent}")
    s.close()
    os.close(fd)


def coap_recipe(r):
    rows = table(section("The CoAP resources"))
    for path, methods in rows:
        listed = {m.strip().lower() for m in methods.split(",")}
        codes = []
        for method in ("get", "put", "post", "delete"):
            code, _ = coap(r.coap, method, path)
            codes.append(code)
            if method in listed and code in ("4.05", "none"):
                fail(f"{method.upper()} {path} answers {code}")
            if method not in listed and code != "4.05":
                fail(f"{method.upper()} {path} answers {code}, not 4.05")
        if all(c == "4.04" for c in codes):
            fail(f"{path} is not served")
    for path in (".well-known/core", "nope"):
        code, _ = coap(r.coap, "get", path)
        if code != "4.04":
            fail(f"GET {path} answers {code}")


def edit(cfg, record, instance, old, new):
    """The README's edit: under "record N", in the instance, the line "  old" becomes "  new"."""
    out, rec, inst, done = [], None, None, False
    for line in cfg.splitlines(keepends=True):
        m = re.match(r"^record (\d+)", line)
        if m:
            rec, inst = int(m.group(1)), None
        m = re.match(r"^  instance (\d+)", line)
        if m:
            inst = int(m.group(1))
        if rec == record and inst == instance and line.split("#")[0].strip() == old and not done:
            line = line.replace(old, new, 1)
            done = True
        out.append(line)
    if not done:
        fail(f"record {record} instance {instance} holds no {old!r}")
    return "".join(out)


def add_line(cfg, record, instance, line):
    """The README's edit: under "record N", the instance gets the line."""
    out, rec, done = [], None, False
    for text in cfg.splitlines(keepends=True):
        m = re.match(r"^record (\d+)", text)
        if m:
            rec = int(m.group(1))
        out.append(text)
        if rec == record and re.match(rf"^  instance {instance}\b", text) and not done:
            out.append(f"    {line}\n")
            done = True
    if not done:
        fail(f"record {record} has no instance {instance}")
    return "".join(out)


def configured_recipes(r):
    prog = section("Programming the radio", "##")
    m = re.search(r'under "record (\d+)" \(networks\), instance (\d+).*?"(1 = \d+)" to "(1 = \d+)"',
                  prog, re.S)
    sci = section("The serial command interface")
    n = re.search(r'under "record (\d+)", instance (\d+), set `(34 = \d)`.*?to\s+`(34 = \d)`', sci,
                  re.S)
    if m is None or n is None:
        fail("the programming or the serial command interface's edit is not found")
        return
    ppp = section("PPP on a serial port")
    p = re.search(r'under "record (\d+)".*?instance (\d+), set `(2 = \d)`.*?to `(2 = \d)`', ppp,
                  re.S)
    if p is None:
        fail("the PPP recipe's edit is not found")
        return
    cfg = open(f"{source}/sim/codeplug/default.cfg").read()
    cfg = edit(cfg, int(m.group(1)), int(m.group(2)), m.group(3), m.group(4))
    cfg = edit(cfg, int(n.group(1)), int(n.group(2)), n.group(3), n.group(4))
    cfg = edit(cfg, int(p.group(1)), int(p.group(2)), p.group(3), p.group(4))
    path = os.path.join(os.path.dirname(r.panel_dir), "..", "my.cfg")
    open(path, "w").write(cfg)
    r.stop()
    r2 = Radio(os.path.dirname(r.panel_dir), "--config", path)
    try:
        r2.ask("hold PTT 1000")
        time.sleep(2.5)
        unit = m.group(4).split("=")[1].strip()
        if f"src={unit}" not in r2.ask("air captures"):
            fail(f"a transmission does not carry unit {unit}")
        fd = os.open(r2.port1, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        for line in blocks(sci)[0].splitlines()[1:]:
            frame, answer = line.split("#")[0].strip(), line.split(":", 1)[1].split()[0]
            os.write(fd, frame.encode() + b"\r")
            got, end = b"", time.monotonic() + 3
            while answer.encode() not in got and time.monotonic() < end:
                if select.select([fd], [], [], 0.2)[0]:
                    got += os.read(fd, 4096)
            if answer.encode() not in got:
                fail(f"the frame {frame} is answered {got!r}, not {answer}")
        os.close(fd)
        ppp_recipe(r2, ppp)
    finally:
        r2.stop()


def ppp_recipe(r, text):
    """As root with a TUN device and the terminal's modules only; skipped (said) elsewhere."""
    has_modules = subprocess.run(["/usr/bin/python3", "-c", "import scapy, crcmod"],
                                 capture_output=True).returncode == 0
    if os.geteuid() != 0 or not os.path.exists("/dev/net/tun") or not has_modules or \
            subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
        print("the PPP recipe is skipped: no root, TUN device or python3-scapy", flush=True)
        return
    lines = code_lines(blocks(text)[0])[1:]
    peer = lines[1].rstrip("&").strip().replace("/dev/pts/N", r.port0)
    script = f"{lines[0]}; cd {source}; {peer} > peer.out 2>&1 & sleep 10; " \
             f"{lines[2]} -W 2; kill %1; wait; cat peer.out; rm peer.out"
    out = subprocess.run(["unshare", "-n", "bash", "-c", script.replace("peer.out",
                                                                      r.out_path + ".peer")],
                         capture_output=True, text=True, timeout=90).stdout
    if "3 received" not in out or "ipcp opened local 10.77.0.1 remote 10.77.0.2" not in out:
        fail(f"the radio is not reached over PPP:\n{out}")


def trunked_recipe(work):
    text = section("A trunked group call")
    m = re.search(r'under "record (\d+)".*?instance (\d+), set the channel `(1 = \d+)` to '
                  r'`(1 = \d+)`', text, re.S)
    if m is None:
        fail("the trunked recipe's edit is not found")
        return
    cfg = edit(open(f"{source}/sim/codeplug/default.cfg").read(), int(m.group(1)),
               int(m.group(2)), m.group(3), m.group(4))
    calls = section("A unit-to-unit and a telephone call")
    a = re.search(r'under\s+"record (\d+)".*?instance (\d+), add the line `(\d+ = \d+)`', calls,
                  re.S)
    if a is None:
        fail("the telephone call's edit is not found")
        return
    cfg = add_line(cfg, int(a.group(1)), int(a.group(2)), a.group(3))
    path = os.path.join(work, "trunk.cfg")
    open(path, "w").write(cfg)
    lines = code_lines(blocks(text)[0])
    air = re.search(r"--air (\S+)", lines[0]).group(1).rstrip('"')
    state = os.path.join(work, "trunked")
    r = Radio(state, "--config", path, "--air", f"{source}/{air}")
    try:
        # What each line waits for in the air log before the next (a person watches the log).
        waits = {"hold 14": "GRP_AFF_RSP accept", "air site": "851.318750 TDULC",
                 "hold PTT": "tx off"}
        for line in lines[2:-1]:
            seen = len(open(f"{state}/air-log", errors="replace").read())
            if r.ask(line) != "ok\n":
                fail(f"the trunked recipe's {line!r} is refused")
            wanted = waits.get(line[:8].strip())
            end = time.monotonic() + (40 if wanted else 1.5)
            while time.monotonic() < end and wanted is not None and \
                    wanted not in open(f"{state}/air-log", errors="replace").read()[seen:]:
                time.sleep(0.2)
            time.sleep(1)
        captures = r.ask(lines[-1])
        time.sleep(5)
        for line in code_lines(blocks(calls)[0])[1:-1]:
            if r.ask(line) != "ok\n":
                fail(f"the unit-to-unit recipe's {line!r} is refused")
            time.sleep(10 if line.startswith("hold PTT") else 3)  # the call's end
        log = open(f"{state}/air-log", errors="replace").read()
    finally:
        r.stop()
    for said in ("site 1 > U_REG_RSP accept", "site 1 > GRP_AFF_RSP accept tg=1",
                 "site 1 > GRP_V_CH_GRANT opts=00 ch=1019 tg=1 src=1234",
                 "site 1 < GRP_V_REQ opts=00 tg=1 unit=1001",
                 "site 1 > GRP_V_CH_GRANT opts=00 ch=1019 tg=1 src=1001"):
        if said not in log:
            fail(f"the trunked air log holds no {said!r}")
    uu = [l for l in log.splitlines() if "UU_" in l]
    for said in ("site 1 > UU_ANS_REQ opts=00 target=1001 src=28673", "answer=22 target=28673",
                 "answer=20 target=28673", "site 1 > UU_V_CH_GRANT ch=1019 target=1001 src=28673"):
        if not any(said in l for l in uu):
            fail(f"the unit-to-unit call's air log holds no {said!r}: {uu}")
    tele = [l for l in log.splitlines() if "TELE_" in l]
    for said in ("site 1 > TELE_INT_ANS_REQ digits=5551234 target=1001",
                 "TELE_INT_ANS_RSP opts=04 answer=22 unit=1001",
                 "TELE_INT_ANS_RSP opts=04 answer=20 unit=1001",
                 "site 1 > TELE_INT_CH_GRANT ch=1019 unit=1001"):
        if not any(said in l for l in tele):
            fail(f"the telephone call's air log holds no {said!r}: {tele}")
    if not re.search(r"air 851\.318750 LDU1 .*src=1234 .*lsd=0000\n", log):
        fail("the radio heard nothing of the site's call on the traffic channel")
    if "TSBK nac=123 lb=1 p=0 op=00" not in captures or \
            not re.search(r"806\.31875\d LDU1 nac=123 LC group tg=1 src=1001", captures):
        fail(f"the radio's trunked transmission is not captured:\n{captures}")


def keyfill_recipe(work):
    """With python3-crcmod for /usr/bin/python3 only; skipped (said) elsewhere."""
    if subprocess.run(["/usr/bin/python3", "-c", "import crcmod"],
                      capture_output=True).returncode != 0:
        print("the key-fill recipe is skipped: no python3-crcmod", flush=True)
        return
    block = blocks(section("Loading a key with the key-fill device"))[0]
    script = re.search(r"<<'END'.*?\n(.*?)^END\n", block, re.M | re.S).group(1)
    state = os.path.join(work, "keyfill")
    r = Radio(state, "--boot-mode", "$")
    try:
        got = subprocess.run(["/usr/bin/python3", "-", r.port0], input=script, cwd=source,
                             capture_output=True, text=True, timeout=60)
        if not got.stdout.startswith("('frame', b'\\xc2"):
            fail(f"the key-fill device got no acknowledgement: {got.stdout} {got.stderr}")
        end = time.monotonic() + 30
        while "ended: LOADER" not in open(r.out_path).read() and time.monotonic() < end:
            time.sleep(0.2)
    finally:
        r.stop()
    nv = subprocess.run([f"{os.path.dirname(radio)}/fsinspect", f"{state}/flash.img", "nv", "5"],
                        capture_output=True, text=True).stdout
    if "00 11 7A 5C 01 01 81" not in nv or "01 23 45 67 89 AB CD EF" not in nv:
        fail(f"NV item 5 does not hold the loaded key: {nv[:200]}")


def main():
    work = tempfile.mkdtemp()
    state = os.path.join(work, "state")
    r = Radio(state)
    try:
        for recipe in (analogue_recipe, keys_recipe, gps_recipe, network_serial_recipe,
                       coap_recipe):
            recipe(r)
        configured_recipes(r)
    finally:
        r.stop()
    trunked_recipe(work)
    keyfill_recipe(work)
    location_report_recipe(work)
    if failures:
        print("---- radio output")
        print(open(state + ".out").read()[-3000:])
        sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)
    print("ok")


main()
