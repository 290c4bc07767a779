// location/lip_exi_lib.cpp: strict, schema-informed EXI 1.0 for the location schema (see the
// header). Bit-packed: event codes are ceil(log2(n)) bits where n counts the state's first-level
// codes; values use the EXI datatype representations of their schema types.
#include "location/lip_exi_lib.h"

#include <cstring>

#include "location/lip_grammar.h"

const ExiSchema lip_schema = {
    lip_grammar::kNames,
    static_cast<u16>(sizeof(lip_grammar::kNames) / sizeof(lip_grammar::kNames[0])),
    lip_grammar::kEnumValues,
    lip_grammar::kValueTypes,
    static_cast<u16>(sizeof(lip_grammar::kValueTypes) / sizeof(lip_grammar::kValueTypes[0])),
    lip_grammar::kGrammars,
    lip_grammar::kStates,
    lip_grammar::kProductions,
    lip_grammar::kDocuments,
    static_cast<u16>(sizeof(lip_grammar::kDocuments) / sizeof(lip_grammar::kDocuments[0])),
};

namespace {

constexpr u16 kNone = 0xFFFF;

u32 code_bits(u32 n) {
    u32 bits = 0;
    while ((1u << bits) < n) ++bits;
    return bits;
}

// ---- String table ------------------------------------------------------------------------------
void table_reset(ExiStringTable* t) {
    t->used = 0;
    t->count = 0;
}

u16 table_local_count(const ExiStringTable* t, u16 name) {
    u16 n = 0;
    for (u16 i = 0; i < t->count; ++i) n = static_cast<u16>(n + (t->name[i] == name));
    return n;
}

// Finds a value: sets *local to its compact id among `name`'s values (or kNone) and *global to
// its global id (or kNone).
void table_find(const ExiStringTable* t, u16 name, const char* s, size_t len, u16* local, u16* global) {
    *local = kNone;
    *global = kNone;
    u16 local_id = 0;
    for (u16 i = 0; i < t->count; ++i) {
        const bool same = t->length[i] == len && memcmp(t->store + t->offset[i], s, len) == 0;
        if (same && t->name[i] == name) {
            *local = local_id;
            *global = i;
            return;
        }
        if (same && *global == kNone) *global = i;
        local_id = static_cast<u16>(local_id + (t->name[i] == name));
    }
}

int table_add(ExiStringTable* t, u16 name, const char* s, size_t len) {
    if (len == 0) return EXI_OK;
    if (t->count >= EXI_MAX_STRINGS || t->used + len > EXI_STRING_STORE) return EXI_OUT_OF_BOUND;
    memcpy(t->store + t->used, s, len);
    t->offset[t->count] = static_cast<u16>(t->used);
    t->length[t->count] = static_cast<u16>(len);
    t->name[t->count] = name;
    t->used += len;
    ++t->count;
    return EXI_OK;
}

// ---- Reading -----------------------------------------------------------------------------------
int read_bits(ExiParser* p, u32 n, u64* out) {
    u64 v = 0;
    if (p->bitpos + n > p->bytes * 8) return EXI_BUFFER_END_REACHED;
    for (u32 i = 0; i < n; ++i) {
        const size_t pos = p->bitpos++;
        v = (v << 1) | ((static_cast<u32>(p->input.buf[pos / 8]) >> (7 - pos % 8)) & 1u);
    }
    *out = v;
    return EXI_OK;
}

int read_uint(ExiParser* p, u64* out) {
    u64 v = 0;
    for (u32 shift = 0; shift < 70; shift += 7) {
        u64 octet = 0;
        int st = read_bits(p, 8, &octet);
        if (st != EXI_OK) return st;
        if (shift == 63 && (octet & 0x7E) != 0) return EXI_OUT_OF_BOUND;
        v |= (octet & 0x7F) << shift;
        if ((octet & 0x80) == 0) {
            *out = v;
            return EXI_OK;
        }
    }
    return EXI_OUT_OF_BOUND;
}

int read_int(ExiParser* p, s64* out) {
    u64 sign = 0;
    u64 mag = 0;
    int st = read_bits(p, 1, &sign);
    if (st == EXI_OK) st = read_uint(p, &mag);
    if (st != EXI_OK) return st;
    if (mag > 0x7FFFFFFFFFFFFFFFull) return EXI_OUT_OF_BOUND;
    *out = sign ? -static_cast<s64>(mag) - 1 : static_cast<s64>(mag);
    return EXI_OK;
}

size_t put_utf8(char* out, u32 cp) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// A string value of `name` into p->text.
int read_string(ExiParser* p, u16 name, size_t* length) {
    u64 head = 0;
    int st = read_uint(p, &head);
    if (st != EXI_OK) return st;
    ExiStringTable* t = &p->strings;
    if (head == 0 || head == 1) {
        const u16 n = head == 0 ? table_local_count(t, name) : t->count;
        u64 id = 0;
        st = read_bits(p, code_bits(n), &id);
        if (st != EXI_OK) return st;
        if (id >= n) return EXI_INCONSISTENT_STATE;
        u16 hit = static_cast<u16>(id);
        if (head == 0) {
            u16 k = 0;
            for (u16 i = 0; i < t->count; ++i) {
                if (t->name[i] != name) continue;
                if (k++ == id) {
                    hit = i;
                    break;
                }
            }
        }
        memcpy(p->text, t->store + t->offset[hit], t->length[hit]);
        p->text[t->length[hit]] = '\0';
        *length = t->length[hit];
        return EXI_OK;
    }
    const u64 chars = head - 2;
    size_t len = 0;
    for (u64 i = 0; i < chars; ++i) {
        u64 cp = 0;
        st = read_uint(p, &cp);
        if (st != EXI_OK) return st;
        if (cp > 0x10FFFF) return EXI_OUT_OF_BOUND;
        if (len + 4 >= sizeof(p->text)) return EXI_OUT_OF_BOUND;
        len += put_utf8(p->text + len, static_cast<u32>(cp));
    }
    p->text[len] = '\0';
    *length = len;
    return table_add(t, name, p->text, len);
}

// Reverses the decimal digits of n (the EXI form of fraction digits).
bool reverse_digits(u64 n, char* digits, size_t cap, size_t* count) {
    size_t k = 0;
    do {
        if (k + 1 >= cap) return false;
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    digits[k] = '\0';
    *count = k;
    return true;
}

int call_value(ExiParser* p, const ExiValueType& vt, u16 name) {
    const ExiContentHandler& h = p->handler;
    int st = EXI_OK;
    switch (vt.kind) {
        case EXI_VALUE_STRING: {
            size_t len = 0;
            st = read_string(p, name, &len);
            if (st == EXI_OK && h.stringData) st = h.stringData(ExiString{p->text, len}, p->app);
            return st;
        }
        case EXI_VALUE_ENUM: {
            u64 idx = 0;
            st = read_bits(p, vt.bits, &idx);
            if (st != EXI_OK) return st;
            if (idx >= vt.enum_count) return EXI_INCONSISTENT_STATE;
            const char* s = p->schema->enum_values[vt.enum_first + idx];
            return h.stringData ? h.stringData(ExiString{s, strlen(s)}, p->app) : EXI_OK;
        }
        case EXI_VALUE_BINARY: {
            u64 len = 0;
            st = read_uint(p, &len);
            if (st != EXI_OK) return st;
            if (len > sizeof(p->text)) return EXI_OUT_OF_BOUND;
            for (u64 i = 0; i < len; ++i) {
                u64 b = 0;
                st = read_bits(p, 8, &b);
                if (st != EXI_OK) return st;
                p->text[i] = static_cast<char>(b);
            }
            return h.binaryData ? h.binaryData(reinterpret_cast<const u8*>(p->text), len, p->app) : EXI_OK;
        }
        case EXI_VALUE_UINT: {
            u64 v = 0;
            st = read_uint(p, &v);
            if (st != EXI_OK) return st;
            if (v > 0x7FFFFFFFFFFFFFFFull) return EXI_OUT_OF_BOUND;
            return h.intData ? h.intData(static_cast<s64>(v), p->app) : EXI_OK;
        }
        case EXI_VALUE_INT: {
            s64 v = 0;
            st = read_int(p, &v);
            if (st != EXI_OK) return st;
            return h.intData ? h.intData(v, p->app) : EXI_OK;
        }
        case EXI_VALUE_NBIT: {
            u64 v = 0;
            st = read_bits(p, vt.bits, &v);
            if (st != EXI_OK) return st;
            if (v > vt.range) return EXI_INCONSISTENT_STATE;
            return h.intData ? h.intData(static_cast<s64>(v) + vt.min, p->app) : EXI_OK;
        }
        case EXI_VALUE_BOOL: {
            u64 v = 0;
            st = read_bits(p, 1, &v);
            if (st != EXI_OK) return st;
            return h.booleanData ? h.booleanData(v != 0, p->app) : EXI_OK;
        }
        case EXI_VALUE_FLOAT: {
            s64 mantissa = 0;
            s64 exponent = 0;
            st = read_int(p, &mantissa);
            if (st == EXI_OK) st = read_int(p, &exponent);
            if (st != EXI_OK) return st;
            if (exponent < -16384 || exponent > 16384) return EXI_OUT_OF_BOUND;
            return h.floatData ? h.floatData(mantissa, static_cast<s32>(exponent), p->app) : EXI_OK;
        }
        case EXI_VALUE_DECIMAL: {
            u64 sign = 0;
            ExiDecimal d{};
            u64 rev = 0;
            st = read_bits(p, 1, &sign);
            if (st == EXI_OK) st = read_uint(p, &d.integral);
            if (st == EXI_OK) st = read_uint(p, &rev);
            if (st != EXI_OK) return st;
            d.negative = sign != 0;
            char digits[24];
            size_t n = 0;
            if (!reverse_digits(rev, digits, sizeof(digits), &n)) return EXI_OUT_OF_BOUND;
            // digits now holds the fraction in its written order (the stream carries it reversed).
            size_t zeros = 0;
            while (zeros + 1 < n && digits[zeros] == '0') ++zeros;
            u64 frac = 0;
            for (size_t i = zeros; i < n; ++i) frac = frac * 10 + static_cast<u64>(digits[i] - '0');
            d.leading_zeros = frac == 0 ? 0 : static_cast<u32>(zeros);
            d.fraction = frac;
            return h.decimalData ? h.decimalData(d, p->app) : EXI_OK;
        }
        case EXI_VALUE_DATETIME: {
            s64 year = 0;
            u64 md = 0;
            u64 tm = 0;
            u64 has_frac = 0;
            u64 has_zone = 0;
            ExiDateTime v{};
            st = read_int(p, &year);
            if (st == EXI_OK) st = read_bits(p, 9, &md);
            if (st == EXI_OK) st = read_bits(p, 17, &tm);
            if (st == EXI_OK) st = read_bits(p, 1, &has_frac);
            if (st != EXI_OK) return st;
            if (year < -10000 || year > 10000) return EXI_OUT_OF_BOUND;
            v.year = static_cast<int>(year) + 2000 - 1900;
            v.month = static_cast<int>(md / 32) - 1;
            v.day = static_cast<int>(md % 32);
            v.hour = static_cast<int>(tm / 4096);
            v.minute = static_cast<int>((tm / 64) % 64);
            v.second = static_cast<int>(tm % 64);
            if (has_frac) {
                u64 rev = 0;
                st = read_uint(p, &rev);
                if (st != EXI_OK) return st;
                char digits[24];
                size_t n = 0;
                if (!reverse_digits(rev, digits, sizeof(digits), &n) || n > 9) return EXI_OUT_OF_BOUND;
                u32 value = 0;
                for (size_t i = 0; i < n; ++i) value = value * 10 + static_cast<u32>(digits[i] - '0');
                v.has_fraction = true;
                v.fraction_value = value;
                v.fraction_offset = static_cast<u32>(n - 1);
            }
            st = read_bits(p, 1, &has_zone);
            if (st != EXI_OK) return st;
            if (has_zone) {
                u64 z = 0;
                st = read_bits(p, 11, &z);
                if (st != EXI_OK) return st;
                v.has_zone = true;
                v.zone = static_cast<int>(z) - 896;
            }
            return h.dateTimeData ? h.dateTimeData(v, p->app) : EXI_OK;
        }
        default:
            return EXI_NOT_IMPLEMENTED;
    }
}

ExiString kEmpty{"", 0};

ExiQName qname_of(const ExiSchema* s, u16 name, ExiString* local) {
    local->str = s->names[name];
    local->length = strlen(local->str);
    return ExiQName{&kEmpty, local, nullptr};
}

// ---- Writing -----------------------------------------------------------------------------------
void write_bits(ExiStream* s, u64 v, u32 n) {
    for (u32 i = n; i-- > 0;) {
        if (s->failed) return;
        if (s->bitpos == s->output.size * 8) {
            if (!s->output.flush(s->output.buf, s->output.size, s->output.stream)) {
                s->failed = true;
                return;
            }
            s->bitpos = 0;
        }
        const size_t byte = s->bitpos / 8;
        if (s->bitpos % 8 == 0) s->output.buf[byte] = 0;
        if ((v >> i) & 1u) s->output.buf[byte] = static_cast<u8>(s->output.buf[byte] | (0x80u >> (s->bitpos % 8)));
        ++s->bitpos;
    }
}

void write_uint(ExiStream* s, u64 v) {
    do {
        u64 octet = v & 0x7F;
        v >>= 7;
        if (v != 0) octet |= 0x80;
        write_bits(s, octet, 8);
    } while (v != 0);
}

void write_int(ExiStream* s, s64 v) {
    if (v < 0) {
        write_bits(s, 1, 1);
        write_uint(s, static_cast<u64>(-(v + 1)));
    } else {
        write_bits(s, 0, 1);
        write_uint(s, static_cast<u64>(v));
    }
}

int stream_status(const ExiStream* s) { return s->failed ? EXI_OUT_OF_BOUND : EXI_OK; }

const ExiGrammarState& state_of(const ExiSchema* schema, u16 state) { return schema->states[state]; }

// Writes the event code of production k of `state`.
void write_code(ExiStream* s, u16 state, u16 k) {
    const ExiGrammarState& g = state_of(s->schema, state);
    write_bits(s, k, code_bits(g.count + g.escape));
}

// Finds the production of `kind` (and `name`, for AT and SE) in `state`.
int find_production(const ExiSchema* schema, u16 state, u8 kind, u16 name) {
    const ExiGrammarState& g = state_of(schema, state);
    for (u16 k = 0; k < g.count; ++k) {
        const ExiProduction& pr = schema->productions[g.first + k];
        if (pr.kind == kind && (kind == EXI_PROD_EE || kind == EXI_PROD_CH || pr.name == name)) return k;
    }
    return -1;
}

int name_id(const ExiSchema* schema, const ExiQName& q) {
    if (q.local_name == nullptr) return -1;
    if (q.uri != nullptr && q.uri->length != 0) return -1;
    for (u16 i = 0; i < schema->name_count; ++i) {
        const char* n = schema->names[i];
        if (strlen(n) == q.local_name->length && memcmp(n, q.local_name->str, q.local_name->length) == 0)
            return i;
    }
    return -1;
}

// Takes the value event: the pending attribute value, or the characters of the current element.
int take_value(ExiStream* s, u8 kind, const ExiValueType** out, u16* table_name) {
    if (s->failed) return EXI_OUT_OF_BOUND;
    if (s->pending_value != kNone) {
        const ExiValueType* vt = &s->schema->value_types[s->pending_value];
        if (vt->kind != kind && !(kind == EXI_VALUE_STRING && vt->kind == EXI_VALUE_ENUM) &&
            !(kind == EXI_VALUE_INT && (vt->kind == EXI_VALUE_UINT || vt->kind == EXI_VALUE_NBIT)))
            return EXI_INCONSISTENT_STATE;
        *out = vt;
        *table_name = s->pending_name;
        s->pending_value = kNone;
        return EXI_OK;
    }
    if (s->phase != 2) return EXI_INCONSISTENT_STATE;
    const u16 state = s->state[s->depth - 1];
    const int k = find_production(s->schema, state, EXI_PROD_CH, 0);
    if (k < 0) return EXI_INCONSISTENT_STATE;
    const ExiProduction& pr = s->schema->productions[state_of(s->schema, state).first + k];
    const ExiValueType* vt = &s->schema->value_types[pr.arg];
    if (vt->kind != kind && !(kind == EXI_VALUE_STRING && vt->kind == EXI_VALUE_ENUM) &&
        !(kind == EXI_VALUE_INT && (vt->kind == EXI_VALUE_UINT || vt->kind == EXI_VALUE_NBIT)))
        return EXI_INCONSISTENT_STATE;
    write_code(s, state, static_cast<u16>(k));
    s->state[s->depth - 1] = pr.next;
    *out = vt;
    *table_name = s->element[s->depth - 1];
    return EXI_OK;
}

// ---- Serializer functions ----------------------------------------------------------------------
void ser_init_header(ExiStream* s) {
    s->header = ExiHeaderOptions{};
}

int ser_init_stream(ExiStream* s, ExiOutput output, const ExiSchema* schema) {
    const ExiHeaderOptions header = s->header;
    memset(static_cast<void*>(s), 0, sizeof(*s));
    s->header = header;
    s->output = output;
    s->schema = schema;
    s->pending_value = kNone;
    if (output.buf == nullptr || output.size == 0 || output.flush == nullptr || schema == nullptr)
        return EXI_UNEXPECTED_ERROR;
    return EXI_OK;
}

int ser_header(ExiStream* s) {
    const ExiHeaderOptions& h = s->header;
    // Strict options in the header are the only form this processor writes.
    if (!h.has_options || !h.strict) return EXI_NOT_IMPLEMENTED;
    if (h.has_cookie) {
        for (const char c : "$EXI") if (c != 0) write_bits(s, static_cast<u8>(c), 8);
    }
    write_bits(s, 0b10, 2);     // distinguishing bits
    write_bits(s, 1, 1);        // options present
    write_bits(s, 0b00000, 5);  // final version 1
    // The options document, in the options schema's non-strict grammars.
    write_bits(s, 0, 1);  // SE(header)
    if (h.schema_id_set) {
        write_bits(s, 1, 3);  // SE(common)
        write_bits(s, 2, 3);  // SE(schemaId)
        write_bits(s, 0, 1);  // CH
        write_uint(s, 1 + 2);  // a new string of one character
        write_uint(s, static_cast<u8>(h.schema_id));
        write_bits(s, 0, 1);  // EE(schemaId)
        write_bits(s, 0, 1);  // EE(common)
        write_bits(s, 0, 2);  // SE(strict)
    } else {
        write_bits(s, 2, 3);  // SE(strict)
    }
    write_bits(s, 0, 1);  // EE(strict)
    write_bits(s, 0, 1);  // EE(header)
    return stream_status(s);
}

int ser_start_document(ExiStream* s) {
    if (s->phase != 0) return EXI_INCONSISTENT_STATE;
    s->phase = 1;
    return stream_status(s);
}

int ser_start_element(ExiStream* s, ExiQName q, ExiValueKind* value_type) {
    if (s->failed) return EXI_OUT_OF_BOUND;
    if (s->pending_value != kNone) return EXI_INCONSISTENT_STATE;
    const int name = name_id(s->schema, q);
    if (name < 0) return EXI_INCONSISTENT_STATE;
    u16 grammar = kNone;
    if (s->phase == 1) {
        for (u16 i = 0; i < s->schema->document_count; ++i) {
            if (s->schema->documents[i].name == name) {
                write_bits(s, i, code_bits(s->schema->document_count));
                grammar = s->schema->documents[i].grammar;
            }
        }
        if (grammar == kNone) return EXI_INCONSISTENT_STATE;
        s->phase = 2;
    } else if (s->phase == 2) {
        if (s->depth >= EXI_MAX_DEPTH) return EXI_OUT_OF_BOUND;
        const u16 state = s->state[s->depth - 1];
        const int k = find_production(s->schema, state, EXI_PROD_SE, static_cast<u16>(name));
        if (k < 0) return EXI_INCONSISTENT_STATE;
        const ExiProduction& pr = s->schema->productions[state_of(s->schema, state).first + k];
        write_code(s, state, static_cast<u16>(k));
        s->state[s->depth - 1] = pr.next;
        grammar = pr.arg;
    } else {
        return EXI_INCONSISTENT_STATE;
    }
    const ExiGrammar& g = s->schema->grammars[grammar];
    s->state[s->depth] = g.first_state;
    s->element[s->depth] = static_cast<u16>(name);
    ++s->depth;
    *value_type = g.content_value == kNone ? EXI_VALUE_NONE
                                           : static_cast<ExiValueKind>(s->schema->value_types[g.content_value].kind);
    return stream_status(s);
}

int ser_end_element(ExiStream* s) {
    if (s->failed) return EXI_OUT_OF_BOUND;
    if (s->phase != 2 || s->depth == 0 || s->pending_value != kNone) return EXI_INCONSISTENT_STATE;
    const u16 state = s->state[s->depth - 1];
    const int k = find_production(s->schema, state, EXI_PROD_EE, 0);
    if (k < 0) return EXI_INCONSISTENT_STATE;
    write_code(s, state, static_cast<u16>(k));
    --s->depth;
    if (s->depth == 0) s->phase = 3;
    return stream_status(s);
}

int ser_attribute(ExiStream* s, ExiQName q, bool typed, ExiValueKind* value_type) {
    if (s->failed) return EXI_OUT_OF_BOUND;
    if (!typed) return EXI_NOT_IMPLEMENTED;
    if (s->phase != 2 || s->pending_value != kNone) return EXI_INCONSISTENT_STATE;
    const int name = name_id(s->schema, q);
    if (name < 0) return EXI_INCONSISTENT_STATE;
    const u16 state = s->state[s->depth - 1];
    const int k = find_production(s->schema, state, EXI_PROD_AT, static_cast<u16>(name));
    if (k < 0) return EXI_INCONSISTENT_STATE;
    const ExiProduction& pr = s->schema->productions[state_of(s->schema, state).first + k];
    write_code(s, state, static_cast<u16>(k));
    s->state[s->depth - 1] = pr.next;
    s->pending_value = pr.arg;
    s->pending_name = static_cast<u16>(name);
    *value_type = static_cast<ExiValueKind>(s->schema->value_types[pr.arg].kind);
    return stream_status(s);
}

int ser_int(ExiStream* s, s64 value) {
    const ExiValueType* vt = nullptr;
    u16 name = 0;
    int st = take_value(s, EXI_VALUE_INT, &vt, &name);
    if (st != EXI_OK) return st;
    if (vt->kind == EXI_VALUE_UINT) {
        if (value < 0) return EXI_INCONSISTENT_STATE;
        write_uint(s, static_cast<u64>(value));
    } else if (vt->kind == EXI_VALUE_NBIT) {
        if (value < vt->min || value - vt->min > vt->range) return EXI_INCONSISTENT_STATE;
        write_bits(s, static_cast<u64>(value - vt->min), vt->bits);
    } else {
        write_int(s, value);
    }
    return stream_status(s);
}

int ser_boolean(ExiStream* s, bool value) {
    const ExiValueType* vt = nullptr;
    u16 name = 0;
    int st = take_value(s, EXI_VALUE_BOOL, &vt, &name);
    if (st != EXI_OK) return st;
    write_bits(s, value ? 1 : 0, 1);
    return stream_status(s);
}

int ser_string(ExiStream* s, ExiString value) {
    const ExiValueType* vt = nullptr;
    u16 name = 0;
    int st = take_value(s, EXI_VALUE_STRING, &vt, &name);
    if (st != EXI_OK) return st;
    if (vt->kind == EXI_VALUE_ENUM) {
        for (u16 i = 0; i < vt->enum_count; ++i) {
            const char* e = s->schema->enum_values[vt->enum_first + i];
            if (strlen(e) == value.length && memcmp(e, value.str, value.length) == 0) {
                write_bits(s, i, vt->bits);
                return stream_status(s);
            }
        }
        return EXI_INCONSISTENT_STATE;
    }
    u16 local = kNone;
    u16 global = kNone;
    table_find(&s->strings, name, value.str, value.length, &local, &global);
    if (local != kNone) {
        write_uint(s, 0);
        write_bits(s, local, code_bits(table_local_count(&s->strings, name)));
        return stream_status(s);
    }
    if (global != kNone) {
        write_uint(s, 1);
        write_bits(s, global, code_bits(s->strings.count));
        return stream_status(s);
    }
    // Characters: code points of the UTF-8 text.
    u64 chars = 0;
    for (size_t i = 0; i < value.length; ++i) chars += (static_cast<u8>(value.str[i]) & 0xC0) != 0x80;
    write_uint(s, chars + 2);
    for (size_t i = 0; i < value.length;) {
        const u8 b = static_cast<u8>(value.str[i]);
        u32 cp = b;
        size_t more = 0;
        if (b >= 0xF0) { cp = b & 0x07; more = 3; }
        else if (b >= 0xE0) { cp = b & 0x0F; more = 2; }
        else if (b >= 0xC0) { cp = b & 0x1F; more = 1; }
        ++i;
        for (; more > 0 && i < value.length; --more, ++i) cp = (cp << 6) | (static_cast<u8>(value.str[i]) & 0x3F);
        write_uint(s, cp);
    }
    st = table_add(&s->strings, name, value.str, value.length);
    if (st != EXI_OK) return st;
    return stream_status(s);
}

int ser_float(ExiStream* s, s64 mantissa, s32 exponent) {
    const ExiValueType* vt = nullptr;
    u16 name = 0;
    int st = take_value(s, EXI_VALUE_FLOAT, &vt, &name);
    if (st != EXI_OK) return st;
    write_int(s, mantissa);
    write_int(s, exponent);
    return stream_status(s);
}

int ser_binary(ExiStream* s, const u8* data, size_t length) {
    const ExiValueType* vt = nullptr;
    u16 name = 0;
    int st = take_value(s, EXI_VALUE_BINARY, &vt, &name);
    if (st != EXI_OK) return st;
    write_uint(s, length);
    for (size_t i = 0; i < length; ++i) write_bits(s, data[i], 8);
    return stream_status(s);
}

// The fraction's digits in reverse order, as one number.
bool reversed_fraction(u32 leading_zeros, u64 fraction, u64* out) {
    char digits[48];
    size_t n = 0;
    if (leading_zeros > 20) return false;
    for (u32 i = 0; i < leading_zeros; ++i) digits[n++] = '0';
    char tmp[24];
    size_t k = 0;
    if (!reverse_digits(fraction, tmp, sizeof(tmp), &k)) return false;
    for (size_t i = k; i-- > 0;) digits[n++] = tmp[i];
    // Reversed: the last digit first. Trailing zeros of the fraction become leading zeros and drop.
    u64 v = 0;
    for (size_t i = n; i-- > 0;) {
        if (v > (~u64{0} - 9) / 10) return false;
        v = v * 10 + static_cast<u64>(digits[i] - '0');
    }
    *out = v;
    return true;
}

int ser_date_time(ExiStream* s, ExiDateTime v) {
    const ExiValueType* vt = nullptr;
    u16 name = 0;
    int st = take_value(s, EXI_VALUE_DATETIME, &vt, &name);
    if (st != EXI_OK) return st;
    if (v.month < 0 || v.month > 11 || v.day < 1 || v.day > 31 || v.hour < 0 || v.hour > 24 || v.minute < 0 ||
        v.minute > 59 || v.second < 0 || v.second > 60)
        return EXI_INCONSISTENT_STATE;
    write_int(s, static_cast<s64>(v.year) + 1900 - 2000);
    write_bits(s, static_cast<u64>((v.month + 1) * 32 + v.day), 9);
    write_bits(s, static_cast<u64>((v.hour * 64 + v.minute) * 64 + v.second), 17);
    write_bits(s, v.has_fraction ? 1 : 0, 1);
    if (v.has_fraction) {
        u32 digits = 1;
        for (u32 x = v.fraction_value; x >= 10; x /= 10) ++digits;
        if (v.fraction_offset + 1 < digits) return EXI_INCONSISTENT_STATE;
        u64 rev = 0;
        if (!reversed_fraction(v.fraction_offset + 1 - digits, v.fraction_value, &rev)) return EXI_OUT_OF_BOUND;
        write_uint(s, rev);
    }
    write_bits(s, v.has_zone ? 1 : 0, 1);
    if (v.has_zone) {
        if (v.zone < -896 || v.zone > 896) return EXI_INCONSISTENT_STATE;
        write_bits(s, static_cast<u64>(v.zone + 896), 11);
    }
    return stream_status(s);
}

int ser_decimal(ExiStream* s, ExiDecimal v) {
    const ExiValueType* vt = nullptr;
    u16 name = 0;
    int st = take_value(s, EXI_VALUE_DECIMAL, &vt, &name);
    if (st != EXI_OK) return st;
    u64 rev = 0;
    if (!reversed_fraction(v.fraction == 0 ? 0 : v.leading_zeros, v.fraction, &rev)) return EXI_OUT_OF_BOUND;
    write_bits(s, v.negative ? 1 : 0, 1);
    write_uint(s, v.integral);
    write_uint(s, rev);
    return stream_status(s);
}

int ser_end_document(ExiStream* s) {
    if (s->failed) return EXI_OUT_OF_BOUND;
    if (s->phase != 3) return EXI_INCONSISTENT_STATE;
    s->phase = 4;  // DocEnd has the one production ED: no bits
    return EXI_OK;
}

int ser_close(ExiStream* s) {
    if (s->failed) return EXI_OUT_OF_BOUND;
    const size_t bytes = (s->bitpos + 7) / 8;
    if (bytes > 0 && !s->output.flush(s->output.buf, bytes, s->output.stream)) {
        s->failed = true;
        return EXI_OUT_OF_BOUND;
    }
    s->bitpos = 0;
    return EXI_OK;
}

}  // namespace

const ExiSerializer serialize = {
    ser_init_header, ser_init_stream, ser_header, ser_start_document, ser_end_document,
    ser_start_element, ser_end_element, ser_attribute, ser_int, ser_boolean, ser_string,
    ser_float, ser_binary, ser_date_time, ser_decimal, ser_close,
};

int asciiToString(const char* text, ExiString* out, ExiAllocList* list, bool clone) {
    if (text == nullptr || out == nullptr) return EXI_UNEXPECTED_ERROR;
    const size_t len = strlen(text);
    if (!clone) {
        *out = ExiString{text, len};
        return EXI_OK;
    }
    if (list == nullptr || list->used + len + 1 > sizeof(list->store)) return EXI_OUT_OF_BOUND;
    char* copy = list->store + list->used;
    memcpy(copy, text, len + 1);
    list->used += len + 1;
    *out = ExiString{copy, len};
    return EXI_OK;
}

// ---- Parser ------------------------------------------------------------------------------------
int initParser(ExiParser* p, ExiInput input, void* app) {
    const ExiContentHandler handler = p->handler;
    memset(static_cast<void*>(p), 0, sizeof(*p));
    p->handler = handler;
    p->app = app;
    p->input = input;
    if (input.buf == nullptr || input.read == nullptr) return EXI_UNEXPECTED_ERROR;
    // The stream is handed over in one read.
    p->bytes = input.read(input.buf, input.size, input.stream);
    if (p->bytes > input.size) return EXI_OUT_OF_BOUND;
    return EXI_OK;
}

int parseHeader(ExiParser* p, bool out_of_band) {
    if (out_of_band) return EXI_NOT_IMPLEMENTED;
    u64 v = 0;
    if (p->bytes >= 4 && memcmp(p->input.buf, "$EXI", 4) == 0) p->bitpos = 32;
    int st = read_bits(p, 8, &v);
    if (st != EXI_OK) return st;
    if ((v >> 6) != 0b10 || (v & 0x1F) != 0) return EXI_INVALID_HEADER;
    if (((v >> 5) & 1) == 0) return EXI_NOT_IMPLEMENTED;  // options out of band
    // The options document: strict, optionally with a schema identifier; nothing else.
    u64 code = 0;
    st = read_bits(p, 1, &code);
    if (st != EXI_OK || code != 0) return EXI_INVALID_HEADER;
    st = read_bits(p, 3, &code);
    if (st != EXI_OK) return st;
    if (code == 1) {
        st = read_bits(p, 3, &code);
        if (st != EXI_OK || code != 2) return EXI_NOT_IMPLEMENTED;
        st = read_bits(p, 1, &code);
        if (st != EXI_OK || code != 0) return EXI_INVALID_HEADER;
        u64 head = 0;
        st = read_uint(p, &head);
        if (st != EXI_OK || head < 2) return EXI_INVALID_HEADER;
        for (u64 i = 0; i < head - 2; ++i) {
            st = read_uint(p, &code);
            if (st != EXI_OK) return st;
        }
        u64 tail = 0;
        st = read_bits(p, 4, &tail);  // EE(schemaId), EE(common), SE(strict)
        if (st != EXI_OK || tail != 0) return EXI_NOT_IMPLEMENTED;
    } else if (code != 2) {
        return EXI_NOT_IMPLEMENTED;
    }
    st = read_bits(p, 2, &code);  // EE(strict), EE(header)
    if (st != EXI_OK || code != 0) return EXI_INVALID_HEADER;
    return EXI_OK;
}

int setSchema(ExiParser* p, const ExiSchema* schema) {
    if (schema == nullptr) return EXI_UNEXPECTED_ERROR;
    p->schema = schema;
    table_reset(&p->strings);
    return EXI_OK;
}

int parseNext(ExiParser* p) {
    if (p->schema == nullptr) return EXI_INCONSISTENT_STATE;
    const ExiSchema* s = p->schema;
    const ExiContentHandler& h = p->handler;
    ExiString local{};
    switch (p->phase) {
        case 0:
            p->phase = 1;
            return h.startDocument ? h.startDocument(p->app) : EXI_OK;
        case 1: {
            u64 code = 0;
            int st = read_bits(p, code_bits(s->document_count), &code);
            if (st != EXI_OK) return st;
            if (code >= s->document_count) return EXI_INCONSISTENT_STATE;
            const ExiGlobalElement& d = s->documents[code];
            p->state[0] = s->grammars[d.grammar].first_state;
            p->element[0] = d.name;
            p->depth = 1;
            p->phase = 2;
            return h.startElement ? h.startElement(qname_of(s, d.name, &local), p->app) : EXI_OK;
        }
        case 2: {
            const u16 state = p->state[p->depth - 1];
            const ExiGrammarState& g = s->states[state];
            u64 code = 0;
            int st = read_bits(p, code_bits(g.count + g.escape), &code);
            if (st != EXI_OK) return st;
            if (code >= g.count) return code == g.count && g.escape ? EXI_NOT_IMPLEMENTED : EXI_INCONSISTENT_STATE;
            const ExiProduction& pr = s->productions[g.first + code];
            switch (pr.kind) {
                case EXI_PROD_SE: {
                    if (p->depth >= EXI_MAX_DEPTH) return EXI_OUT_OF_BOUND;
                    p->state[p->depth - 1] = pr.next;
                    p->state[p->depth] = s->grammars[pr.arg].first_state;
                    p->element[p->depth] = pr.name;
                    ++p->depth;
                    return h.startElement ? h.startElement(qname_of(s, pr.name, &local), p->app) : EXI_OK;
                }
                case EXI_PROD_AT: {
                    p->state[p->depth - 1] = pr.next;
                    if (h.attribute) {
                        st = h.attribute(qname_of(s, pr.name, &local), p->app);
                        if (st != EXI_OK) return st;
                    }
                    return call_value(p, s->value_types[pr.arg], pr.name);
                }
                case EXI_PROD_CH:
                    p->state[p->depth - 1] = pr.next;
                    return call_value(p, s->value_types[pr.arg], p->element[p->depth - 1]);
                default:  // EE
                    --p->depth;
                    if (p->depth == 0) p->phase = 3;
                    return h.endElement ? h.endElement(p->app) : EXI_OK;
            }
        }
        case 3: {
            p->phase = 4;  // DocEnd: ED, no bits
            int st = h.endDocument ? h.endDocument(p->app) : EXI_OK;
            return st != EXI_OK ? st : EXI_PARSING_COMPLETE;
        }
        default:
            return EXI_PARSING_COMPLETE;
    }
}

void destroyParser(ExiParser* p) {
    p->schema = nullptr;
    p->phase = 4;
}
