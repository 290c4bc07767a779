#!/usr/bin/env python3
"""gen_font_tables.py OUT.cpp ICONS.txt [FONT_DIR]: the UI's glyph tables as constant C++ data.

Text fonts come from the fixed-width bitmap fonts of the xfonts-base package (FONT_DIR, by default
/usr/share/fonts/X11/misc): each PCF file is turned into BDF text with pcf2bdf and read here. A
font record takes a source font, an integer scale, the metrics the screens lay out with (ascent,
descent) and a repertoire of code points; glyphs are trimmed to their inked box, so a glyph's x
offset and rise place the box against the pen position and the baseline. Code 0x7F, a drawable
box in every text set, is drawn here when the source lacks it. Code points a source font lacks
are left out: the lookup falls back for them.

Icon fonts are the project's own drawings in ICONS.txt (see that file for its form), with
families of level indicators generated below.

The output defines one FontRecord per design (its GlyphRecords sorted by code point) and the
bitmap bytes each record indexes: rows top first, (width + 7) / 8 bytes a row, the most
significant bit the leftmost pixel."""
import gzip
import os
import subprocess
import sys

OUT, ICONS = sys.argv[1], sys.argv[2]
FONT_DIR = sys.argv[3] if len(sys.argv) > 3 else '/usr/share/fonts/X11/misc'


def read_bdf(name):
    """{code: (advance, x_off, y_off, width, height, rows as ints MSB = leftmost)}"""
    with gzip.open(os.path.join(FONT_DIR, name + '.pcf.gz')) as f:
        pcf = f.read()
    bdf = subprocess.run(['pcf2bdf'], input=pcf, stdout=subprocess.PIPE, check=True).stdout
    glyphs, cur, rows = {}, None, None
    for line in bdf.decode('latin-1').splitlines():
        parts = line.split()
        if not parts:
            continue
        key = parts[0]
        if key == 'ENCODING':
            cur = {'code': int(parts[1])}
        elif key == 'DWIDTH' and cur is not None:
            cur['adv'] = int(parts[1])
        elif key == 'BBX' and cur is not None:
            cur['w'], cur['h'], cur['xo'], cur['yo'] = map(int, parts[1:5])
        elif key == 'BITMAP' and cur is not None:
            rows = []
        elif key == 'ENDCHAR' and cur is not None:
            nbytes = (cur['w'] + 7) // 8
            bits = [int(r, 16) >> (nbytes * 8 - cur['w']) if cur['w'] else 0 for r in rows]
            glyphs[cur['code']] = (cur['adv'], cur['xo'], cur['yo'], cur['w'], cur['h'], bits)
            cur, rows = None, None
        elif rows is not None:
            rows.append(line.strip())
    return glyphs


def trim(g):
    """The glyph cut to its inked pixels (rows are ints of `w` bits, MSB leftmost)."""
    adv, xo, yo, w, h, rows = g
    if not any(rows):
        return (adv, 0, 0, 0, 0, [])
    top = next(i for i, r in enumerate(rows) if r)
    bottom = max(i for i, r in enumerate(rows) if r)
    used = 0
    for r in rows:
        used |= r
    cols = [i for i in range(w) if used >> (w - 1 - i) & 1]
    left, right = cols[0], cols[-1]
    nw = right - left + 1
    out = [(r >> (w - 1 - right)) & ((1 << nw) - 1) for r in rows[top:bottom + 1]]
    nh = bottom - top + 1
    # The bottom row moves up by (h - 1 - bottom) rows from the box's bottom.
    return (adv, xo + left, yo + (h - 1 - bottom), nw, nh, out)


def scale(g, k):
    adv, xo, yo, w, h, rows = g
    if k == 1:
        return g
    out = []
    for r in rows:
        wide = 0
        for i in range(w):
            bit = r >> (w - 1 - i) & 1
            for _ in range(k):
                wide = wide << 1 | bit
        out.extend([wide] * k)
    return (adv * k, xo * k, yo * k, w * k, h * k, out)


def box_glyph(adv, ascent):
    """0x7F: an open box from the baseline to about the capital height."""
    w = max(adv - 2, 3)
    h = max(ascent - 2, 3)
    full = (1 << w) - 1
    edge = 1 << (w - 1) | 1
    rows = [full] + [edge] * (h - 2) + [full]
    return (adv, 1, 0, w, h, rows)


# ---- Repertoires ----------------------------------------------------------------------------

ASCII = list(range(0x20, 0x80))
LATIN1 = list(range(0xA0, 0x100))
EXT_A = [0x104, 0x105, 0x106, 0x107, 0x118, 0x119, 0x141, 0x142, 0x143, 0x144, 0x152, 0x153,
         0x15A, 0x15B, 0x179, 0x17A, 0x17B, 0x17C]
MODIFIERS = [0x2C6, 0x2DC]
CYRILLIC = [0x401] + list(range(0x410, 0x450)) + [0x451]
MARKS = [0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x20AC, 0x2122]
TEXT_SET = ASCII + LATIN1 + EXT_A + MODIFIERS + CYRILLIC + MARKS
TEXT_PLAIN = [c for c in TEXT_SET if c not in (0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2122)]
EXTRA_PUNCT = [0x2013, 0x2014, 0x201A, 0x201E, 0x2020, 0x2021, 0x2030, 0x2039, 0x203A]
# The single-byte font: codes 0x80..0x9F hold the signs of the Windows Latin page at those codes.
CP1252_AT = {0x80: 0x20AC, 0x82: 0x201A, 0x83: 0x192, 0x88: 0x2C6, 0x8C: 0x152, 0x91: 0x2018,
             0x92: 0x2019, 0x93: 0x201C, 0x94: 0x201D, 0x98: 0x2DC, 0x99: 0x2122, 0x9C: 0x153}
BYTE_SET = list(range(0x20, 0x84)) + [0x88, 0x8C, 0x91, 0x92, 0x93, 0x94, 0x98, 0x99, 0x9C] + \
    LATIN1
NUMERIC = list(range(0x20, 0x41)) + list(range(0x5B, 0x61)) + list(range(0x7B, 0x7F)) + \
    [0xA2, 0xA3, 0xA5, 0xA7, 0xB0, 0xB1, 0xB5, 0xD7, 0xF7, 0x2018, 0x2019, 0x201C, 0x201D,
     0x20AC, 0x2122]

# name, source, scale, ascent, descent, repertoire, {code: source code}
TEXT_FONTS = [
    ('font_mono_text_8', '6x10', 1, 8, 2, TEXT_SET, {}),
    ('font_mono_text_8b', '6x9', 1, 8, 2, TEXT_SET, {}),
    ('font_text_11', '7x13', 1, 11, 3, TEXT_PLAIN, {}),
    ('font_mono_text_16', '10x20', 1, 16, 5, TEXT_SET + [0x2014], {}),
    ('font_mono_byte_11', '7x13B', 1, 11, 3, BYTE_SET, CP1252_AT),
    ('font_colour_text_15', '9x18', 1, 15, 4, TEXT_SET, {}),
    ('font_colour_text_17', '10x20', 1, 17, 5, TEXT_SET + [0x2026], {}),
    ('font_colour_text_25', '6x13', 2, 25, 9, TEXT_SET + EXTRA_PUNCT, {}),
    ('font_colour_text_31', '9x15', 2, 31, 10, TEXT_SET + [0x2014], {}),
    ('font_colour_text_47', '9x15', 3, 47, 15, [c for c in TEXT_SET if c not in (0x401, 0x451)],
     {}),
    ('font_colour_text_16', '8x13', 1, 16, 5, TEXT_SET, {}),
    ('font_colour_text_24', '6x12', 2, 24, 8, TEXT_SET, {}),
    ('font_colour_digits_46', '9x15', 3, 46, 15, NUMERIC, {}),
    ('font_colour_byte_32', '10x20', 2, 32, 10, list(range(0x20, 0x100)), CP1252_AT),
]


def read_icons(path):
    """ICONS.txt: `font NAME ASCENT DESCENT`, then per glyph `glyph CODE ADVANCE RISE` and its rows
    of '#' (ink) and '.' (paper), top first; '#' comments a line when followed by a space."""
    fonts, cur, glyph = {}, None, None
    for raw in open(path):
        line = raw.rstrip('\n')
        if not line.strip() or line.startswith('# '):
            continue
        parts = line.split()
        if parts[0] == 'font':
            cur = fonts.setdefault(parts[1], {'ascent': int(parts[2]), 'descent': int(parts[3]),
                                              'glyphs': {}})
        elif parts[0] == 'glyph':
            glyph = {'code': int(parts[1], 0), 'adv': int(parts[2]), 'rise': int(parts[3]),
                     'rows': []}
            cur['glyphs'][glyph['code']] = glyph
        else:
            glyph['rows'].append(line.strip())
    out = {}
    for name, f in fonts.items():
        gl = {}
        for code, g in f['glyphs'].items():
            w = max(len(r) for r in g['rows'])
            rows = [int(r.ljust(w, '.').replace('#', '1').replace('.', '0'), 2) for r in g['rows']]
            gl[code] = (g['adv'], 0, g['rise'], w, len(rows), rows)
        out[name] = (f['ascent'], f['descent'], gl)
    return out


def level_family(first, count, height, width, kind):
    """Generated indicator families: signal bars and battery levels, count steps from empty."""
    out = {}
    for level in range(count):
        rows = []
        for y in range(height):
            r = 0
            for x in range(width):
                on = False
                if kind in ('bars', 'thin'):
                    step = 3 if kind == 'bars' else 2
                    bar, col = divmod(x, step)
                    bars = width // step
                    bar_h = (bar + 1) * height // bars
                    on = col < step - 1 and y >= height - bar_h and (bar < level or y == height - 1)
                else:  # battery: outline, a tip on the right, filled to the level
                    body = width - 2
                    if x < body:
                        on = y in (0, height - 1) or x in (0, body - 1) or \
                            (1 < x < body - 2 and 1 < y < height - 2 and
                             (x - 2) < level * (body - 4) // max(count - 1, 1))
                    else:
                        on = height // 3 <= y < height - height // 3
                r = r << 1 | int(on)
            rows.append(r)
        out[first + level] = (width + 1, 0, 0, width, height, rows)
    return out


icons = read_icons(ICONS)
fonts = []
for name, src, k, ascent, descent, rep, remap in TEXT_FONTS:
    source = read_bdf(src)
    gl = {}
    for code in rep:
        from_code = remap.get(code, code)
        if from_code in source:
            gl[code] = scale(trim(source[from_code]), k)
    if 0x7F in rep and 0x7F not in gl:
        adv = scale(trim(source[ord('M')]), k)[0]
        gl[0x7F] = box_glyph(adv, ascent)
    fonts.append((name, ascent, descent, gl))

sym_a, sym_d, sym = icons['font_mono_symbols_11']
sym = dict(sym)
# The status bar's signal bars ("1" to "8": one to eight bars) and battery levels (144 to 149,
# empty to full; 150 external power drawn full, 152 the low-battery blink's empty outline).
sym.update({k: v for k, v in level_family(0x30, 9, 9, 16, 'thin').items() if k != 0x30})
battery = level_family(144, 6, 7, 14, 'battery')
battery[150] = battery[149]
battery[152] = battery[144]
sym.update(battery)
fonts.append(('font_mono_symbols_11', sym_a, sym_d, sym))
big = level_family(0x61, 9, 21, 24, 'bars')
big.update(level_family(0x6A, 9, 14, 28, 'battery'))
fonts.append(('font_icons_21', 21, 0, big))
col_sym = {c: scale(g, 1) for c, g in sym.items()}
fonts.append(('font_colour_symbols_17', 17, 4, {**col_sym, 0x20: (6, 0, 0, 0, 0, [])}))
col_big = level_family(0x61, 9, 22, 24, 'bars')
col_big.update(level_family(0x6A, 9, 15, 30, 'battery'))
fonts.append(('font_colour_icons_22', 22, 0, col_big))

out = ['// Generated by scripts/gen_font_tables.py: do not edit.',
       '#include "ui/engine/uisvc_font_tables.h"', '']
for name, ascent, descent, gl in fonts:
    data, recs = [], []
    for code in sorted(gl):
        adv, xo, rise, w, h, rows = gl[code]
        assert rise + h <= ascent and -rise <= descent, (name, hex(code), rise, h)
        offset = len(data)
        nbytes = (w + 7) // 8
        for r in rows:
            r <<= nbytes * 8 - w
            data.extend((r >> (8 * (nbytes - 1 - b))) & 0xFF for b in range(nbytes))
        recs.append(f'    {{0x{code:04X}, {xo}, {rise}, {w}, {h}, {adv}, {{}}, {offset}}},')
    if not data:
        data = [0]
    out.append(f'static const u8 {name}_bitmaps[] = {{')
    for i in range(0, len(data), 16):
        out.append('    ' + ', '.join(f'0x{b:02X}' for b in data[i:i + 16]) + ',')
    out.append('};')
    out.append(f'static const GlyphRecord {name}_glyphs[] = {{')
    out.extend(recs)
    out.append('};')
    out.append(f'const FontRecord {name} = {{{ascent}, {descent}, {len(recs)}, {name}_glyphs, '
               f'{name}_bitmaps}};')
    out.append('')
os.makedirs(os.path.dirname(OUT), exist_ok=True)
with open(OUT + '.tmp', 'w') as f:
    f.write('\n'.join(out))
os.replace(OUT + '.tmp', OUT)
