#!/usr/bin/env python3
"""Compiles the location protocol's schema (location/schema/lip.xsd) into the EXI grammar tables of
the radio's codec: one C++ header of constant data.

    gen_lip_grammar.py SCHEMA.xsd OUTPUT.h

The tables are the strict, schema-informed EXI 1.0 grammars of the schema's types: per type, the
normalised states (epsilon productions removed, productions with one terminal merged), each with
its productions in event-code order (attributes by name, elements in schema order, end element,
characters) and whether a second-level code (xsi:type) exists there. The codec reads them as they
stand; nothing is computed at run time.

Only the schema constructs the location schema uses are understood: global elements, named
complex types (sequence, choice, group reference, occurrence ranges, simple content with
attributes, empty content), named simple types (enumeration, bounded integer, decimal, pattern and
union restrictions) and the XML Schema built-in types they name.
"""
import sys
import xml.etree.ElementTree as ET

XS = '{http://www.w3.org/2001/XMLSchema}'

# Value kinds; the codec's ExiValueKind mirrors these numbers.
K_NONE, K_STRING, K_BINARY, K_UINT, K_INT, K_NBIT, K_BOOL, K_DECIMAL, K_FLOAT, K_DATETIME, K_ENUM = range(11)

BUILTIN = {
    'string': K_STRING, 'normalizedString': K_STRING, 'token': K_STRING, 'anySimpleType': K_STRING,
    'hexBinary': K_BINARY, 'unsignedInt': K_UINT, 'unsignedLong': K_UINT,
    'nonNegativeInteger': K_UINT, 'positiveInteger': K_UINT, 'unsignedShort': K_UINT,
    'integer': K_INT, 'int': K_INT, 'long': K_INT, 'short': K_INT, 'boolean': K_BOOL,
    'decimal': K_DECIMAL, 'float': K_FLOAT, 'double': K_FLOAT, 'dateTime': K_DATETIME,
}
# Built-in types that other built-in types derive from.
BUILTIN_WITH_SUBTYPES = {'anySimpleType', 'string', 'normalizedString', 'token', 'decimal',
                         'integer', 'nonNegativeInteger', 'nonPositiveInteger', 'long', 'int',
                         'short', 'unsignedLong', 'unsignedInt', 'unsignedShort'}

# Production kinds; the codec's table uses the same numbers.
P_AT, P_SE, P_EE, P_CH = 1, 2, 3, 4


def local(qname):
    return qname.split(':', 1)[1] if ':' in qname else qname


def is_builtin(qname):
    return qname.startswith('xs:') or qname.startswith('xsd:')


class Schema:
    def __init__(self, path):
        root = ET.parse(path).getroot()
        self.complex = {e.get('name'): e for e in root.findall(XS + 'complexType')}
        self.simple = {e.get('name'): e for e in root.findall(XS + 'simpleType')}
        self.groups = {e.get('name'): e for e in root.findall(XS + 'group')}
        self.globals = [(e.get('name'), e.get('type')) for e in root.findall(XS + 'element')]
        self.derived_from = set()  # type names some other named type derives from
        for e in root.iter():
            if e.tag in (XS + 'restriction', XS + 'extension') and e.get('base'):
                self.derived_from.add(e.get('base'))

    def has_subtypes(self, tname):
        if is_builtin(tname) and local(tname) in BUILTIN_WITH_SUBTYPES:
            return True
        return tname in self.derived_from

    def is_union(self, tname):
        s = self.simple.get(tname)
        return s is not None and s.find(XS + 'union') is not None


class Tables:
    def __init__(self, schema):
        self.s = schema
        self.names = []
        self.name_ids = {}
        self.vtypes = []  # (kind, bits, min, range, enum_first, enum_count)
        self.vtype_ids = {}
        self.enum_values = []
        self.grammars = []  # per grammar: (first state, content vtype, name)
        self.grammar_ids = {}
        self.states = []  # (first production, count, escape)
        self.prods = []  # (kind, name, arg, next)
        self.ordinals = {}

    def name(self, n):
        if n not in self.name_ids:
            self.name_ids[n] = len(self.names)
            self.names.append(n)
        return self.name_ids[n]

    def vtype(self, tname):
        if tname in self.vtype_ids:
            return self.vtype_ids[tname]
        if is_builtin(tname):
            entry = (BUILTIN[local(tname)], 0, 0, 0, 0, 0)
        else:
            st = self.s.simple[tname]
            r = st.find(XS + 'restriction')
            if st.find(XS + 'union') is not None:
                entry = (K_STRING, 0, 0, 0, 0, 0)
            elif r.findall(XS + 'enumeration'):
                values = [e.get('value') for e in r.findall(XS + 'enumeration')]
                first = len(self.enum_values)
                self.enum_values += values
                entry = (K_ENUM, (len(values) - 1).bit_length(), 0, len(values) - 1, first, len(values))
            else:
                base = self.vtype(r.get('base'))
                kind = self.vtypes[base][0]
                lo = r.find(XS + 'minInclusive')
                hi = r.find(XS + 'maxInclusive')
                entry = self.vtypes[base]
                if kind in (K_INT, K_UINT) and lo is not None and hi is not None:
                    lo, hi = int(lo.get('value')), int(hi.get('value'))
                    if hi - lo < 4096:
                        entry = (K_NBIT, (hi - lo).bit_length(), lo, hi - lo, 0, 0)
        self.vtype_ids[tname] = len(self.vtypes)
        self.vtypes.append(entry)
        return self.vtype_ids[tname]

    def grammar(self, tname):
        if tname in self.grammar_ids:
            return self.grammar_ids[tname]
        gid = len(self.grammars)
        self.grammar_ids[tname] = gid
        self.grammars.append(None)
        self.grammars[gid] = self.build(tname)
        return gid

    # ---- the grammar of one type, as an automaton with empty moves, then normalised -----------
    def build(self, tname):
        edges = {}

        def node():
            n = len(edges)
            edges[n] = []
            return n

        def eps(a, b):
            edges[a].append((None, b))

        def particle(p, start):
            mn = int(p.get('minOccurs', '1'))
            mx = p.get('maxOccurs', '1')
            cur = start
            for _ in range(mn):
                cur = body(p, cur)
            if mx == 'unbounded':
                loop = node()
                eps(cur, loop)
                end = body(p, loop)
                eps(end, loop)
                return loop
            for _ in range(int(mx) - mn):
                end = body(p, cur)
                nxt = node()
                eps(cur, nxt)
                eps(end, nxt)
                cur = nxt
            return cur

        def body(p, start):
            if p.tag == XS + 'element':
                key = id(p)
                if key not in self.ordinals:
                    self.ordinals[key] = len(self.ordinals)
                n = node()
                edges[start].append(((P_SE, p.get('name'), p.get('type'), self.ordinals[key]), n))
                return n
            if p.tag == XS + 'sequence':
                cur = start
                for c in p:
                    if c.tag is not ET.Comment:
                        cur = particle(c, cur)
                return cur
            if p.tag == XS + 'choice':
                end = node()
                for c in p:
                    if c.tag is not ET.Comment:
                        eps(particle(c, start), end)
                return end
            if p.tag == XS + 'group':
                return particle(self.s.groups[p.get('ref')].find(XS + 'sequence'), start)
            raise SystemExit('unsupported particle ' + p.tag)

        start = node()
        cur = start
        content_vt = None
        escape = self.s.has_subtypes(tname) or self.s.is_union(tname)
        if tname in self.s.complex:
            ct = self.s.complex[tname]
            sc = ct.find(XS + 'simpleContent')
            holder = sc.find(XS + 'extension') if sc is not None else ct
            attrs = sorted(holder.findall(XS + 'attribute'), key=lambda a: a.get('name'))
            for a in attrs:
                n = node()
                edges[cur].append(((P_AT, a.get('name'), a.get('type')), n))
                if a.get('use', 'optional') != 'required':
                    eps(cur, n)
                cur = n
            if sc is not None:
                content_vt = self.vtype(holder.get('base'))
                n = node()
                edges[cur].append(((P_CH, content_vt), n))
                cur = n
            else:
                for c in ct:
                    if c.tag in (XS + 'sequence', XS + 'choice'):
                        cur = particle(c, cur)
        else:
            content_vt = self.vtype(tname)
            n = node()
            edges[cur].append(((P_CH, content_vt), n))
            cur = n
        final = node()
        edges[cur].append(((P_EE,), final))

        def closure(nodes):
            out, todo = set(nodes), list(nodes)
            while todo:
                for lab, b in edges[todo.pop()]:
                    if lab is None and b not in out:
                        out.add(b)
                        todo.append(b)
            return frozenset(out)

        # Subset construction: a state is the set of automaton nodes one event sequence reaches.
        first = closure([start])
        index = {first: 0}
        order = [first]
        rows = []
        i = 0
        while i < len(order):
            st = order[i]
            i += 1
            moves = {}
            for n in sorted(st):
                for lab, b in edges[n]:
                    if lab is None:
                        continue
                    key = lab[:2] if lab[0] != P_CH else (P_CH,)
                    if key not in moves:
                        moves[key] = [lab, set()]
                    moves[key][1].add(b)
            row = []
            for key, (lab, targets) in moves.items():
                if lab[0] == P_EE:
                    row.append((lab, None))
                    continue
                tgt = closure(targets)
                if tgt not in index:
                    index[tgt] = len(order)
                    order.append(tgt)
                row.append((lab, index[tgt]))

            def rank(item):
                lab = item[0]
                if lab[0] == P_AT:
                    return (0, lab[1], 0)
                if lab[0] == P_SE:
                    return (1, '', lab[3])
                return (2 if lab[0] == P_EE else 3, '', 0)
            rows.append(sorted(row, key=rank))

        base = len(self.states)
        self.states += [None] * len(rows)
        for k, row in enumerate(rows):
            first_prod = len(self.prods)
            for lab, nxt in row:
                kind = lab[0]
                nxt_g = 0xFFFF if nxt is None else base + nxt
                if kind == P_AT:
                    self.prods.append((P_AT, self.name(lab[1]), self.vtype(lab[2]), nxt_g))
                elif kind == P_SE:
                    self.prods.append((P_SE, self.name(lab[1]), lab[2], nxt_g))
                elif kind == P_EE:
                    self.prods.append((P_EE, 0xFFFF, 0, nxt_g))
                else:
                    self.prods.append((P_CH, 0xFFFF, lab[1], nxt_g))
            self.states[base + k] = (first_prod, len(row), 1 if (k == 0 and escape) else 0)
        return (base, 0xFFFF if content_vt is None else content_vt, tname)

    def run(self):
        doc = sorted(self.s.globals)
        for n, t in doc:
            self.name(n)
        self.doc = [(self.name(n), self.grammar(t)) for n, t in doc]
        # Element productions name their type; resolve them to grammar ids (which may add more).
        i = 0
        while i < len(self.prods):
            p = self.prods[i]
            if p[0] == P_SE and isinstance(p[2], str):
                self.prods[i] = (p[0], p[1], self.grammar(p[2]), p[3])
            i += 1


def main():
    schema_path, out_path = sys.argv[1], sys.argv[2]
    t = Tables(Schema(schema_path))
    t.run()
    o = []
    o.append('// Generated by scripts/gen_lip_grammar.py from location/schema/lip.xsd: do not edit.')
    o.append('#pragma once')
    o.append('#include "location/lip_exi_lib.h"')
    o.append('')
    o.append('namespace lip_grammar {')
    o.append('inline constexpr const char* kNames[] = {')
    o += ['    "%s",' % n for n in t.names]
    o.append('};')
    o.append('inline constexpr const char* kEnumValues[] = {')
    o += ['    "%s",' % v for v in t.enum_values]
    o.append('};')
    o.append('inline constexpr ExiValueType kValueTypes[] = {')
    o += ['    {%d, %d, %d, %d, %d, %d},' % v for v in t.vtypes]
    o.append('};')
    o.append('inline constexpr ExiGrammar kGrammars[] = {')
    o += ['    {%d, %d},  // %s' % g for g in t.grammars]
    o.append('};')
    o.append('inline constexpr ExiGrammarState kStates[] = {')
    o += ['    {%d, %d, %d},' % s for s in t.states]
    o.append('};')
    o.append('inline constexpr ExiProduction kProductions[] = {')
    o += ['    {%d, %d, %d, %d},' % p for p in t.prods]
    o.append('};')
    o.append('inline constexpr ExiGlobalElement kDocuments[] = {')
    o += ['    {%d, %d},' % d for d in t.doc]
    o.append('};')
    o.append('}  // namespace lip_grammar')
    with open(out_path, 'w') as f:
        f.write('\n'.join(o) + '\n')


if __name__ == '__main__':
    main()
