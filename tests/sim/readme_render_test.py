#!/usr/bin/env python3
"""tests/sim/readme_render_test.py SOURCE: the README renders as intended, read through cmark
(the CommonMark reference renderer, Debian's cmark, installed by scripts/setup) as its syntax
tree: every code fence is closed, so each fenced block renders as one code block and nothing
else does; every section heading of the source is a heading; the paragraphs around the
examples are prose and the examples' lines are code. Exit 77 (a skip) without cmark."""
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

source = sys.argv[1]
if shutil.which("cmark") is None:
    print("SKIP: no cmark (scripts/setup installs it)")
    sys.exit(77)
text = open(f"{source}/README.md").read()
xml = subprocess.run(["cmark", "-t", "xml", f"{source}/README.md"], capture_output=True,
                     text=True, check=True).stdout
NS = "{http://commonmark.org/xml/1.0}"
root = ET.fromstring(xml)
failures = []


def flat(node):
    """The text a node shows, inline code included."""
    return "".join(n.text or "" for n in node.iter() if n.tag in (NS + "text", NS + "code"))


# Fences: an even number of fence lines, each pair one code block, and no other code block (an
# indented line that turned into code, a fence that swallowed what follows).
fences = [n for n, line in enumerate(text.splitlines(), 1) if line.startswith("```")]
if len(fences) % 2 != 0:
    failures.append(f"a code fence is never closed (fence lines {fences})")
blocks = [b.text or "" for b in root.iter(NS + "code_block")]
if len(blocks) != len(fences) // 2:
    failures.append(f"{len(blocks)} code blocks rendered for {len(fences) // 2} fenced ones")

# Headings: every "## " line of the source is a heading of the rendering.
headings = {flat(h) for h in root.iter(NS + "heading")}
for line in text.splitlines():
    if line.startswith("## ") and line[3:].strip() not in headings:
        failures.append(f"the heading {line!r} does not render as a heading")

# Prose stays prose and the examples stay code. Each anchor is the start of a paragraph or
# a line of an example in the README.
paragraphs = [flat(p) for p in root.iter(NS + "paragraph")]
prose = [
    "The radio has an IP link to a tethered terminal",
    "The front panel's keys and knobs take commands on 127.0.0.1 port 5700",
    "The same port reaches the P25 air around the radio",
    "make console starts the radio in its test mode",
    "The console takes one command at a time",
]
for anchor in prose:
    if not any(p.startswith(anchor) for p in paragraphs):
        failures.append(f"the paragraph {anchor!r} does not render as prose")
    if any(anchor in b for b in blocks):
        failures.append(f"the paragraph {anchor!r} renders inside a code block")
code = ["sudo unshare -n bash", "nc 127.0.0.1 5700", "press 15          # key 15 down",
        "air captures                        # every unit", "-591                  # the file",
        "make run     # installs"]
for anchor in code:
    if not any(re.search(rf"^{re.escape(anchor)}", b, re.M) for b in blocks):
        failures.append(f"the example line {anchor!r} does not render as code")
    if any(anchor in p for p in paragraphs):
        failures.append(f"the example line {anchor!r} renders as prose")

if failures:
    print("FAIL:\n  " + "\n  ".join(failures))
    sys.exit(1)
print(f"ok: {len(blocks)} code blocks, {len(headings)} headings")
