#!/usr/bin/env python3
"""Cross-checks the keypad letter table held in counted_list_test.cpp against independent
oracles: the telephone keypad's letter grouping (ITU-T E.161) for 0x00-0x7F, and for the upper
halves the characters that Python's codecs and iconv give for the three code pages (1250 for
selector 2, 1251 for selector 1, 1252 otherwise) placed on the national 12-key layouts (a Latin
letter on the key of its base letter, a Cyrillic letter on its key of the Cyrillic layout).
Prints every code where the table and the oracle differ. The table holds as the firmware keeps
it; the codes where it is known to differ from the oracle are listed below, and any other
difference (or a listed one that no longer differs) fails, as does a disagreement of the codecs
and iconv."""
import re
import subprocess
import sys
import unicodedata
from pathlib import Path

SOURCE = Path(__file__).with_name("counted_list_test.cpp").read_text()


def table(name):
    body = re.search(name + r" =\n((?:\s+\"[0-9]+\"\n?)+);", SOURCE).group(1)
    return "".join(re.findall(r"\"([0-9]+)\"", body))


LATIN = {"2": "ABC", "3": "DEF", "4": "GHI", "5": "JKL", "6": "MNO", "7": "PQRS", "8": "TUV",
         "9": "WXYZ"}
# Letters without a decomposition, on the key of the letter they are written from.
LATIN_EXTRA = {"ß": "7", "Ø": "6", "ø": "6", "Ł": "5", "ł": "5", "Æ": "2", "æ": "2", "Đ": "3",
               "đ": "3", "Ð": "3", "ð": "3", "Þ": "8", "þ": "8", "Œ": "6", "œ": "6"}
CYRILLIC = {"2": "АБВГҐ", "3": "ДЂЃЕЁЄЖЗЅ", "4": "ИІЇЙЈКЌЛЉ", "5": "МНЊОП", "6": "РСТЋУЎ",
            "7": "ФХЦЧЏ", "8": "ШЩЪЫ", "9": "ЬЭЮЯ"}

# (table, code): where the table puts a character on another key than the layouts do.
KNOWN = {
    ("UPPER_SELECTOR_1", 0x8D), ("UPPER_SELECTOR_1", 0x9D),
    ("UPPER_OTHER", 0x81), ("UPPER_OTHER", 0x82), ("UPPER_OTHER", 0x83), ("UPPER_OTHER", 0x99),
    ("UPPER_OTHER", 0xAA), ("UPPER_OTHER", 0xB2), ("UPPER_OTHER", 0xB3), ("UPPER_OTHER", 0xBA),
    ("UPPER_OTHER", 0xBC), ("UPPER_OTHER", 0xBD), ("UPPER_OTHER", 0xBE), ("UPPER_OTHER", 0xF0),
}


def key_of(ch, cyrillic):
    if ch is None:
        return "1"
    if ch in " \xa0":
        return "0"
    if ch.isdigit() and ch.isascii():
        return ch if ch != "1" else "1"
    if cyrillic:
        for d, g in CYRILLIC.items():
            if ch.upper() in g:
                return d
    if ch in LATIN_EXTRA:
        return LATIN_EXTRA[ch]
    base = unicodedata.normalize("NFD", ch)[0].upper()
    for d, g in LATIN.items():
        if base.isascii() and base in g:
            return d
    return "1"


def iconv_char(code, page):
    r = subprocess.run(["iconv", "-f", page, "-t", "UTF-8"], input=bytes([code]),
                       capture_output=True)
    return r.stdout.decode() if r.returncode == 0 and r.stdout else None


def main():
    status = 0
    differ = set()
    lower = table("LOWER")
    for c in range(128):
        want = key_of(chr(c), False) if chr(c).isalpha() or chr(c) in " 0123456789" else "1"
        if want != lower[c]:
            print(f"lower 0x{c:02X}: table {lower[c]} keypad {want}")
            differ.add(("LOWER", c))
    for name, page in (("UPPER_SELECTOR_2", "CP1250"), ("UPPER_SELECTOR_1", "CP1251"),
                       ("UPPER_OTHER", "CP1252")):
        upper = table(name)
        for i in range(128):
            code = 0x80 + i
            try:
                ch = bytes([code]).decode(page.lower())
            except UnicodeDecodeError:
                ch = None
            if iconv_char(code, page) != ch:
                print(f"{page} 0x{code:02X}: codecs {ch!r} iconv {iconv_char(code, page)!r}")
                status = 1
            want = key_of(ch, page == "CP1251")
            if want != upper[i]:
                print(f"{name} ({page}) 0x{code:02X} {ch!r}: table {upper[i]} layout {want}")
                differ.add((name, code))
    for name, code in sorted(differ ^ KNOWN):
        print(f"{name} 0x{code:02X}: " + ("a new difference" if (name, code) in differ
                                          else "listed, but no longer differs"))
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
