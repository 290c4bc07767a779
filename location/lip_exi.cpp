// location/lip_exi.cpp: location documents between libxml2 trees and EXI streams (see the header).
#include "location/lip_exi.h"

#include <cstdio>
#include <cstring>

#include "platform/diag.h"

namespace {

// ---- Stream callbacks: the datagram in one read, the output appended chunk by chunk ----------
struct LipExiIo {
    const u8* in;
    size_t in_length;
    u8* out;
    size_t out_length;
};
LipExiIo g_io;

size_t lip_exi_read(u8* buf, size_t size, void*) {
    const size_t n = g_io.in_length < size ? g_io.in_length : size;
    memcpy(buf, g_io.in, n);
    g_io.in_length = 0;
    return n;
}

// Each chunk the serializer flushes is appended; a stream longer than the output area fails
// rather than leaving a fragment.
bool lip_exi_write(const u8* data, size_t length, void*) {
    if (g_io.out_length + length > LIP_EXI_STREAM_BYTES) return false;
    memcpy(g_io.out + g_io.out_length, data, length);
    g_io.out_length += length;
    return true;
}

// ---- Decoding ----------------------------------------------------------------------------------
LipDecodeContext* ctx_of(void* app) { return static_cast<LipDecodeContext*>(app); }

bool copy_text(LipDecodeText* dst, const ExiString* src) {
    if (src == nullptr || src->str == nullptr) {
        dst->length = 0;
        dst->text[0] = '\0';
        return true;
    }
    if (src->length > LIP_EXI_NAME_MAX) return false;
    memcpy(dst->text, src->str, src->length);
    dst->text[src->length] = '\0';
    dst->length = src->length;
    return true;
}

// The namespace of `uri`: an entry of the table, or a new one on the root (prefix p0, p1 ...).
xmlNsPtr resolve_ns(LipDecodeContext* c, const char* uri, size_t length) {
    for (size_t i = 0; i < c->ns_count; ++i) {
        if (strlen(c->ns[i].uri) == length && memcmp(c->ns[i].uri, uri, length) == 0) return c->ns[i].ns;
    }
    if (length > LIP_EXI_NAME_MAX || c->ns_count >= LIP_EXI_NAMESPACES || c->root == nullptr) return nullptr;
    auto& e = c->ns[c->ns_count];
    memcpy(e.uri, uri, length);
    e.uri[length] = '\0';
    char prefix[16];
    snprintf(prefix, sizeof(prefix), "p%zu", c->ns_count);
    e.ns = xmlNewNs(c->root, reinterpret_cast<const xmlChar*>(e.uri), reinterpret_cast<const xmlChar*>(prefix));
    if (e.ns == nullptr) return nullptr;
    ++c->ns_count;
    return e.ns;
}

// Every typed value ends here: the pending attribute's value, or the current element's text.
int value_rule(LipDecodeContext* c, const char* text) {
    if (c->attr_pending && c->current != nullptr) {
        c->attr_pending = false;
        xmlNsPtr ns = nullptr;
        if (c->attr_uri.length > 0) {
            ns = resolve_ns(c, c->attr_uri.text, c->attr_uri.length);
            if (ns == nullptr) return EXI_HANDLER_STOP;
        }
        const auto* name = reinterpret_cast<const xmlChar*>(c->attr_name.text);
        const auto* value = reinterpret_cast<const xmlChar*>(text);
        xmlAttrPtr attr = ns ? xmlNewNsProp(c->current, ns, name, value) : xmlNewProp(c->current, name, value);
        return attr ? EXI_OK : EXI_HANDLER_STOP;
    }
    c->attr_pending = false;
    if (c->current != nullptr) xmlNodeSetContent(c->current, reinterpret_cast<const xmlChar*>(text));
    return EXI_OK;
}

int on_start_document(void* app) {
    LipDecodeContext* c = ctx_of(app);
    if (c->doc != nullptr) return EXI_HANDLER_STOP;
    c->doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    return c->doc ? EXI_OK : EXI_HANDLER_STOP;
}

int on_end_document(void* app) {
    LipDecodeContext* c = ctx_of(app);
    if (c->doc == nullptr || c->ended) return EXI_HANDLER_STOP;
    c->ended = true;
    return EXI_OK;
}

int on_start_element(ExiQName q, void* app) {
    LipDecodeContext* c = ctx_of(app);
    if (c->doc == nullptr || c->ended || q.local_name == nullptr) return EXI_HANDLER_STOP;
    char name[256];
    if (q.local_name->length > 255) return EXI_HANDLER_STOP;
    memcpy(name, q.local_name->str, q.local_name->length);
    name[q.local_name->length] = '\0';
    // One-shot triggers are not taken: such a request is not answered at all.
    if (strncmp(name, "oneshot-trigger", 256) == 0) return EXI_UNEXPECTED_ERROR;
    xmlNodePtr node = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>(name));
    if (node == nullptr) return EXI_HANDLER_STOP;
    if (c->root != nullptr) {
        xmlAddChild(c->current, node);
    } else {
        xmlDocSetRootElement(c->doc, node);
        c->root = node;
    }
    c->current = node;
    if (q.uri != nullptr && q.uri->length > 0) {
        xmlNsPtr ns = resolve_ns(c, q.uri->str, q.uri->length);
        if (ns == nullptr) return EXI_HANDLER_STOP;
        xmlSetNs(node, ns);
    }
    return EXI_OK;
}

int on_end_element(void* app) {
    LipDecodeContext* c = ctx_of(app);
    if (c->current != nullptr) c->current = c->current->parent;
    return EXI_OK;
}

int on_attribute(ExiQName q, void* app) {
    LipDecodeContext* c = ctx_of(app);
    if (c->current == nullptr) return EXI_OK;
    if (!copy_text(&c->attr_name, q.local_name) || !copy_text(&c->attr_uri, q.uri) ||
        !copy_text(&c->attr_prefix, q.prefix))
        return EXI_HANDLER_STOP;
    c->attr_pending = true;
    return EXI_OK;
}

int on_int(s64 value, void* app) {
    char text[32];
    snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    return value_rule(ctx_of(app), text);
}

int on_boolean(bool value, void* app) { return value_rule(ctx_of(app), value ? "true" : "false"); }

int on_string(ExiString value, void* app) {
    if (value.length > 255) return EXI_HANDLER_STOP;
    char text[256];
    memcpy(text, value.str, value.length);
    text[value.length] = '\0';
    return value_rule(ctx_of(app), text);
}

int on_float(s64 mantissa, s32 exponent, void* app) {
    char text[48];
    snprintf(text, sizeof(text), "%lldE%d", static_cast<long long>(mantissa), exponent);
    return value_rule(ctx_of(app), text);
}

int on_binary(const u8* data, size_t length, void* app) {
    if (length > 127) return EXI_HANDLER_STOP;
    char text[256];
    for (size_t i = 0; i < length; ++i) snprintf(text + 2 * i, 3, "%02X", data[i]);
    text[2 * length] = '\0';
    return value_rule(ctx_of(app), text);
}

int on_date_time(ExiDateTime v, void* app) {
    char fraction[24] = "";
    char zone[16] = "";
    if (v.has_fraction) {
        u32 digits = 1;
        for (u32 x = v.fraction_value; x >= 10; x /= 10) ++digits;
        size_t n = 0;
        fraction[n++] = '.';
        for (u32 i = digits; i < v.fraction_offset + 1 && n < 12; ++i) fraction[n++] = '0';
        snprintf(fraction + n, sizeof(fraction) - n, "%u", v.fraction_value);
    }
    if (v.has_zone) {
        const int mag = v.zone < 0 ? -v.zone : v.zone;
        snprintf(zone, sizeof(zone), "%c%02d:%02d", v.zone < 0 ? '-' : '+', mag / 64, mag % 64);
    }
    char text[96];
    snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d%s%s", v.year + 1900, v.month + 1, v.day, v.hour,
             v.minute, v.second, fraction, zone);
    return value_rule(ctx_of(app), text);
}

int on_decimal(ExiDecimal v, void* app) {
    char text[96];
    int n = snprintf(text, sizeof(text), v.negative ? "-%llu." : "%llu.", static_cast<unsigned long long>(v.integral));
    for (u32 i = 0; i < v.leading_zeros && n < 60; ++i) text[n++] = '0';
    snprintf(text + n, sizeof(text) - static_cast<size_t>(n), "%llu", static_cast<unsigned long long>(v.fraction));
    return value_rule(ctx_of(app), text);
}

int on_qname(ExiQName, void*) {
    char line[64];
    snprintf(line, sizeof(line), "%s is not implmeneted\n", "Exip_QNameData");
    diag_write(line);
    return EXI_HANDLER_STOP;
}

// Decoding stops only through the parser's own status.
int on_error(int, const char*, void*) { return EXI_OK; }

const ExiContentHandler kHandlers = {
    on_start_document, on_end_document, on_start_element, on_end_element, on_attribute, on_int,
    on_boolean, on_string, on_float, on_binary, on_date_time, on_decimal, nullptr, on_qname,
    on_error, on_error,
};

// ---- Encoding ----------------------------------------------------------------------------------
bool hex_digit(char ch, u8* out) {
    if (ch >= '0' && ch <= '9') *out = static_cast<u8>(ch - '0');
    else if (ch >= 'a' && ch <= 'f') *out = static_cast<u8>(ch - 'a' + 10);
    else if (ch >= 'A' && ch <= 'F') *out = static_cast<u8>(ch - 'A' + 10);
    else return false;
    return true;
}

// Reads an unsigned decimal number at *p: false when there is none or it overflows.
bool read_digits(const char** p, u64* out, size_t* count) {
    u64 v = 0;
    size_t n = 0;
    while (**p >= '0' && **p <= '9') {
        if (v > (~u64{0} - 9) / 10) return false;
        v = v * 10 + static_cast<u64>(**p - '0');
        ++*p;
        ++n;
    }
    *out = v;
    if (count) *count = n;
    return n > 0;
}

int write_decimal(ExiStream* s, const char* text) {
    ExiDecimal d{};
    const char* p = text;
    if (*p == '-' || *p == '+') d.negative = *p++ == '-';
    size_t n = 0;
    if (!read_digits(&p, &d.integral, &n)) return EXI_UNEXPECTED_ERROR;
    if (*p == '.') {
        ++p;
        while (*p == '0' && p[1] >= '0' && p[1] <= '9') {
            ++d.leading_zeros;
            ++p;
        }
        if (*p != '\0' && !read_digits(&p, &d.fraction, &n)) return EXI_UNEXPECTED_ERROR;
        if (d.fraction == 0) d.leading_zeros = 0;
    }
    if (*p != '\0') return EXI_UNEXPECTED_ERROR;
    return serialize.decimalData(s, d);
}

bool read_field(const char** p, size_t digits, int* out) {
    int v = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (**p < '0' || **p > '9') return false;
        v = v * 10 + (**p - '0');
        ++*p;
    }
    *out = v;
    return true;
}

// "%Y-%m-%dT%H:%M:%S": no fraction, no time zone.
int write_date_time(ExiStream* s, const char* text) {
    ExiDateTime v{};
    const char* p = text;
    int year = 0;
    int month = 0;
    if (!read_field(&p, 4, &year) || *p++ != '-' || !read_field(&p, 2, &month) || *p++ != '-' ||
        !read_field(&p, 2, &v.day) || *p++ != 'T' || !read_field(&p, 2, &v.hour) || *p++ != ':' ||
        !read_field(&p, 2, &v.minute) || *p++ != ':' || !read_field(&p, 2, &v.second) || *p != '\0')
        return EXI_UNEXPECTED_ERROR;
    v.year = year - 1900;
    v.month = month - 1;
    return serialize.dateTimeData(s, v);
}

int write_integer(ExiStream* s, const char* text) {
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    u64 v = 0;
    if (!read_digits(&p, &v, nullptr) || *p != '\0' || v > 0x7FFFFFFFFFFFFFFFull) return EXI_UNEXPECTED_ERROR;
    return serialize.intData(s, negative ? -static_cast<s64>(v) : static_cast<s64>(v));
}

int write_binary(ExiStream* s, const char* text) {
    u8 bytes[512];
    const size_t len = strlen(text);
    if (len % 2 != 0) return EXI_UNEXPECTED_ERROR;
    if (len / 2 > sizeof(bytes)) return EXI_OUT_OF_BOUND;
    for (size_t i = 0; i < len / 2; ++i) {
        u8 hi = 0;
        u8 lo = 0;
        if (!hex_digit(text[2 * i], &hi) || !hex_digit(text[2 * i + 1], &lo)) return EXI_UNEXPECTED_ERROR;
        bytes[i] = static_cast<u8>(hi << 4 | lo);
    }
    return serialize.binaryData(s, bytes, len / 2);
}

// Text to a base-10 mantissa and exponent: digits with an optional "." and "E" exponent.
int write_float(ExiStream* s, const char* text) {
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    s64 mantissa = 0;
    s32 exponent = 0;
    size_t digits = 0;
    bool dot = false;
    for (; (*p >= '0' && *p <= '9') || (*p == '.' && !dot); ++p) {
        if (*p == '.') {
            dot = true;
            continue;
        }
        if (mantissa > (0x7FFFFFFFFFFFFFFFll - 9) / 10) return EXI_OUT_OF_BOUND;
        mantissa = mantissa * 10 + (*p - '0');
        ++digits;
        if (dot) --exponent;
    }
    if (digits == 0) return EXI_UNEXPECTED_ERROR;
    if (*p == 'E' || *p == 'e') {
        ++p;
        const bool eneg = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        u64 e = 0;
        if (!read_digits(&p, &e, nullptr) || e > 16000) return EXI_UNEXPECTED_ERROR;
        exponent += eneg ? -static_cast<s32>(e) : static_cast<s32>(e);
    }
    if (*p != '\0') return EXI_UNEXPECTED_ERROR;
    return serialize.floatData(s, negative ? -mantissa : mantissa, exponent);
}

int write_typed(ExiStream* s, const char* text, ExiValueKind kind) {
    switch (kind) {
        case EXI_VALUE_STRING:
        case EXI_VALUE_ENUM:
            return serialize.stringData(s, ExiString{text, strlen(text)});
        case EXI_VALUE_DECIMAL:
            return write_decimal(s, text);
        case EXI_VALUE_DATETIME:
            return write_date_time(s, text);
        case EXI_VALUE_INT:
        case EXI_VALUE_UINT:
        case EXI_VALUE_NBIT:
            return write_integer(s, text);
        case EXI_VALUE_BINARY:
            return write_binary(s, text);
        case EXI_VALUE_FLOAT:
            return write_float(s, text);
        default:
            return EXI_NOT_IMPLEMENTED;
    }
}

int write_attributes(ExiStream* s, xmlNodePtr node, ExiAllocList* names) {
    xmlAttrPtr attrs[16];
    size_t n = 0;
    for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
        if (n == 16) return EXI_OUT_OF_BOUND;
        attrs[n++] = a;
    }
    for (size_t i = 1; i < n; ++i) {  // by name, byte order
        for (size_t j = i; j > 0 && strcmp(reinterpret_cast<const char*>(attrs[j - 1]->name),
                                           reinterpret_cast<const char*>(attrs[j]->name)) > 0;
             --j) {
            xmlAttrPtr t = attrs[j];
            attrs[j] = attrs[j - 1];
            attrs[j - 1] = t;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        xmlChar* value = xmlGetProp(node, attrs[i]->name);
        if (value == nullptr) return EXI_UNEXPECTED_ERROR;
        ExiString local{};
        ExiString uri{"", 0};
        int st = asciiToString(reinterpret_cast<const char*>(attrs[i]->name), &local, names, true);
        ExiValueKind kind = EXI_VALUE_NONE;
        if (st == EXI_OK) st = serialize.attribute(s, ExiQName{&uri, &local, nullptr}, true, &kind);
        if (st == EXI_OK) st = write_typed(s, reinterpret_cast<const char*>(value), kind);
        xmlFree(value);
        if (st != EXI_OK) return st;
    }
    return EXI_OK;
}

int walk(ExiStream* s, xmlNodePtr parent, xmlNodePtr first, ExiValueKind pending, ExiAllocList* names,
         int depth);

int write_element(ExiStream* s, xmlNodePtr node, ExiAllocList* names, int depth) {
    ExiString local{};
    ExiString uri{"", 0};
    ExiValueKind kind = EXI_VALUE_NONE;
    int st = asciiToString(reinterpret_cast<const char*>(node->name), &local, names, true);
    if (st == EXI_OK) st = serialize.startElement(s, ExiQName{&uri, &local, nullptr}, &kind);
    if (st == EXI_OK) st = write_attributes(s, node, names);
    if (st == EXI_OK) st = walk(s, node, node->children, kind, names, depth + 1);
    if (st == EXI_OK) st = serialize.endElement(s);
    return st;
}

int walk(ExiStream* s, xmlNodePtr parent, xmlNodePtr first, ExiValueKind pending, ExiAllocList* names,
         int depth) {
    if (depth > EXI_MAX_DEPTH) return EXI_OUT_OF_BOUND;
    int st = EXI_OK;
    bool text_seen = false;
    for (xmlNodePtr node = first; node != nullptr && st == EXI_OK; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            st = write_element(s, node, names, depth);
        } else if (node->type == XML_TEXT_NODE) {
            text_seen = true;
            if (pending == EXI_VALUE_NONE) return EXI_UNEXPECTED_ERROR;
            st = write_typed(s, reinterpret_cast<const char*>(node->content), pending);
            pending = EXI_VALUE_NONE;
        } else {
            st = EXI_NOT_IMPLEMENTED;
        }
    }
    if (st != EXI_OK) return st;
    if (!text_seen && parent != nullptr && strcmp(reinterpret_cast<const char*>(parent->name), "result") == 0)
        return serialize.binaryData(s, nullptr, 0);
    if (pending != EXI_VALUE_NONE) return EXI_UNEXPECTED_ERROR;
    return EXI_OK;
}

}  // namespace

const ExiContentHandler& lip_exi_decode_handlers() { return kHandlers; }

void lip_doc_free(xmlDocPtr doc) {
    if (doc != nullptr) xmlFreeDoc(doc);
}

xmlDocPtr lip_exi_decode(const u8* data, size_t length) {
    if (data == nullptr || length == 0 || length > LIP_EXI_MAX_DATAGRAM) return nullptr;
    static u8 buffer[LIP_EXI_STREAM_BYTES];
    static ExiParser parser;
    LipDecodeContext ctx{};
    g_io.in = data;
    g_io.in_length = length;
    parser.handler = kHandlers;
    int st = initParser(&parser, ExiInput{buffer, sizeof(buffer), lip_exi_read, nullptr}, &ctx);
    if (st == EXI_OK) st = parseHeader(&parser, false);
    if (st == EXI_OK) st = setSchema(&parser, &lip_schema);
    if (st != EXI_OK) {
        lip_doc_free(ctx.doc);
        return nullptr;
    }
    do {
        st = parseNext(&parser);
    } while (st == EXI_OK);
    destroyParser(&parser);
    if (st != EXI_PARSING_COMPLETE) {
        lip_doc_free(ctx.doc);
        return nullptr;
    }
    return ctx.doc;
}

int lip_exi_encode(xmlDocPtr doc, u8* out) {
    if (doc == nullptr) return -1;
    static ExiAllocList names;
    static ExiStream stream;
    static u8 buffer[LIP_EXI_STREAM_BYTES];
    names.used = 0;
    g_io.out = out;
    g_io.out_length = 0;
    serialize.initHeader(&stream);
    stream.header.has_options = true;
    stream.header.has_cookie = false;
    stream.header.strict = true;
    stream.header.schema_id_set = true;
    stream.header.schema_id = '\0';
    int st = serialize.initStream(&stream, ExiOutput{buffer, sizeof(buffer), lip_exi_write, nullptr}, &lip_schema);
    if (st == EXI_OK) st = serialize.exiHeader(&stream);
    if (st == EXI_OK) st = serialize.startDocument(&stream);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (st == EXI_OK && root == nullptr) st = EXI_UNEXPECTED_ERROR;
    if (st == EXI_OK) st = write_element(&stream, root, &names, 0);
    if (st == EXI_OK) st = serialize.endDocument(&stream);
    if (st == EXI_OK) st = serialize.closeEXIStream(&stream);
    if (st != EXI_OK) {
        g_io.out_length = 0;
        return 0;
    }
    return static_cast<int>(g_io.out_length);
}
