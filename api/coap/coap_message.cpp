// api/coap/coap_message.cpp: CoAP message and option records, the wire decoder and encoder, the
// interfaces, payloads with Block2, and the option helpers.
#include <cstring>

#include "api/coap/coap.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/hw/board_image.h"
#include "platform/byteorder.h"
#include "runtime/timer.h"

namespace {

CoapInterface g_interfaces[COAP_INTERFACES];
bool g_interfaces_ready;
u16 g_message_id;

u8 *inline_area(CoapMessage *m) { return reinterpret_cast<u8 *>(m + 1); }

void copy_token(CoapMessage *m, const CoapMessage *from) {
    m->token_length = 0;
    if (from != nullptr && from->token_length <= COAP_TOKEN_MAX) {
        m->token_length = from->token_length;
        std::memcpy(m->token, from->token, from->token_length);
    }
}

// Bytes of an option header field (delta or length) beyond the header byte.
u32 ext_bytes(u32 v) { return v < 13 ? 0 : (v < 269 ? 1 : 2); }
u32 nibble(u32 v) { return v < 13 ? v : (v < 269 ? 13 : 14); }
u8 *put_ext(u8 *p, u32 v) {
    if (v >= 269) {
        be16_put(p, static_cast<u16>(v - 269));
        return p + 2;
    }
    if (v >= 13) {
        *p = static_cast<u8>(v - 13);
        return p + 1;
    }
    return p;
}

// The minimal big-endian bytes of a value up to 24 bits.
u16 uint_bytes(u32 v, u8 out[3]) {
    if (v == 0) {
        return 0;
    }
    if (v <= 0xFF) {
        out[0] = static_cast<u8>(v);
        return 1;
    }
    if (v <= 0xFFFF) {
        be16_put(out, static_cast<u16>(v));
        return 2;
    }
    out[0] = static_cast<u8>(v >> 16);
    be16_put(out + 1, static_cast<u16>(v));
    return 3;
}

u32 encoded_size(const CoapMessage *m) {
    if (m->code == COAP_CODE_EMPTY) {
        return 4;
    }
    u32 size = 4u + m->token_length;
    u32 last = 0;
    for (const CoapOption *o = m->options; o != nullptr; o = o->next) {
        const u32 delta = o->number - last;
        size += 1 + ext_bytes(delta) + ext_bytes(o->length) + o->length;
        last = o->number;
    }
    if (m->payload_length > 0) {
        size += 1u + m->payload_length;
    }
    return size;
}

void encode(const CoapMessage *m, u8 *out) {
    const bool empty = m->code == COAP_CODE_EMPTY;
    const u8 tkl = empty ? 0 : m->token_length;
    out[0] = static_cast<u8>(0x40 | (m->type & 3) << 4 | tkl);
    out[1] = static_cast<u8>(m->code);
    be16_put(out + 2, m->message_id);
    if (empty) {
        return;
    }
    u8 *p = out + 4;
    std::memcpy(p, m->token, tkl);
    p += tkl;
    u32 last = 0;
    for (const CoapOption *o = m->options; o != nullptr; o = o->next) {
        const u32 delta = o->number - last;
        *p++ = static_cast<u8>(nibble(delta) << 4 | nibble(o->length));
        p = put_ext(p, delta);
        p = put_ext(p, o->length);
        std::memcpy(p, o->value, o->length);
        p += o->length;
        last = o->number;
    }
    if (m->payload_length > 0) {
        *p++ = 0xFF;
        std::memcpy(p, m->payload, m->payload_length);
    }
}

// Reads an extended delta or length; false when it runs past the end.
bool read_ext(const u8 *data, u16 length, u32 *pos, u32 *value) {
    if (*value == 13) {
        if (*pos + 1 > length) {
            return false;
        }
        *value = 13u + data[*pos];
        *pos += 1;
    } else if (*value == 14) {
        if (*pos + 2 > length) {
            return false;
        }
        *value = 269u + be16_get(data + *pos);
        *pos += 2;
    }
    return true;
}

u32 fail_parse(CoapOption **options, u32 result) {
    coap_free_options(options);
    return result;
}

void release_separate(CoapMessage *m) {
    if (m->separate_payload != 0) {
        mem_free(m->payload);
        m->separate_payload = 0;
        m->payload = inline_area(m);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Endpoints and interfaces.

bool coap_endpoint_equal(const CoapEndpoint *a, const CoapEndpoint *b) {
    if (a->kind != b->kind || a->port != b->port) {
        return false;
    }
    return std::memcmp(a->address, b->address, a->kind == COAP_ENDPOINT_IPV4 ? 4 : 16) == 0;
}

CoapEndpoint coap_endpoint_ipv4(u32 address_host_order, u16 port) {
    CoapEndpoint e{};
    e.kind = COAP_ENDPOINT_IPV4;
    be32_put(e.address, address_host_order);
    e.port = port;
    return e;
}

u32 coap_endpoint_ipv4_address(const CoapEndpoint *endpoint) { return be32_get(endpoint->address); }

CoapInterface *coap_interface_alloc(void) {
    if (!g_interfaces_ready) {
        for (CoapInterface &i : g_interfaces) {
            i.in_use = false;
        }
        g_interfaces_ready = true;
    }
    for (CoapInterface &i : g_interfaces) {
        if (!i.in_use) {
            i.receive = coap_receive;
            return &i;
        }
    }
    return nullptr;
}

CoapInterface *coap_interface_find(u8 id) {
    if (!g_interfaces_ready) {
        return nullptr;
    }
    for (CoapInterface &i : g_interfaces) {
        if (i.in_use && i.socket_id == id) {
            return &i;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Messages.

CoapMessage *coap_new_message(u32 type, u32 code, u16 message_id, const u8 *payload, u16 length,
                              u16 capacity, const CoapMessage *token_from) {
    if (length > capacity) {
        evlog_record(COAP_EVLOG_NEW_MESSAGE, __builtin_return_address(0), length, capacity);
        return nullptr;
    }
    auto *m = static_cast<CoapMessage *>(mem_calloc(1, sizeof(CoapMessage) + capacity));
    m->type = type;
    m->code = code;
    m->message_id = message_id;
    m->payload_capacity = capacity;
    m->payload = inline_area(m);
    copy_token(m, token_from);
    if (length > 0 && payload != nullptr) {
        std::memcpy(m->payload, payload, length);
        m->payload_length = length;
    }
    return m;
}

CoapMessage *coap_new_response(const CoapMessage *request, u32 code, u16 capacity) {
    const bool con = request->type == COAP_TYPE_CON;
    return coap_new_message(con ? COAP_TYPE_ACK : COAP_TYPE_NON, code,
                            con ? request->message_id : coap_next_message_id(), nullptr, 0,
                            capacity, request);
}

void coap_free_message(CoapMessage *message) {
    if (message == nullptr) {
        return;
    }
    coap_free_options(&message->options);
    release_separate(message);
    mem_free(message);
}

u16 coap_next_message_id(void) { return ++g_message_id; }

u32 coap_parse(const u8 *data, u16 length, CoapMessage **message) {
    *message = nullptr;
    if (length < 4) {
        return COAP_PARSE_DATAGRAM_TOO_SHORT;
    }
    if (data[0] >> 6 != 1) {
        return COAP_PARSE_UNKOWN_COAP_VERSION;
    }
    const u8 tkl = data[0] & 0x0F;
    const u8 code_class = data[1] >> 5;
    if (tkl > COAP_TOKEN_MAX || code_class == 1 || code_class == 6 || code_class == 7) {
        return COAP_PARSE_MESSAGE_FORMAT_ERROR;
    }
    if (4u + tkl > length) {
        return COAP_PARSE_DATAGRAM_TOO_SHORT;
    }
    CoapOption *options = nullptr;
    u32 pos = 4u + tkl;
    u32 number = 0;
    u32 payload_at = length;
    while (pos < length) {
        if (data[pos] == 0xFF) {
            if (pos + 1 == length) {
                return fail_parse(&options, COAP_PARSE_MESSAGE_FORMAT_ERROR);
            }
            payload_at = pos + 1;
            break;
        }
        u32 delta = data[pos] >> 4;
        u32 olen = data[pos] & 0x0F;
        pos += 1;
        if (delta == 15 || olen == 15) {
            return fail_parse(&options, COAP_PARSE_MESSAGE_FORMAT_ERROR);
        }
        if (!read_ext(data, length, &pos, &delta) || !read_ext(data, length, &pos, &olen)) {
            return fail_parse(&options, COAP_PARSE_DATAGRAM_TOO_SHORT);
        }
        if (olen > COAP_OPTION_VALUE_MAX) {
            return fail_parse(&options, COAP_PARSE_TOO_LONG_OPTION);
        }
        if (pos + olen > length) {
            return fail_parse(&options, COAP_PARSE_DATAGRAM_TOO_SHORT);
        }
        number += delta;
        if (number > 0xFFFF) {  // option numbers are 16 bits: a sum beyond is malformed
            return fail_parse(&options, COAP_PARSE_MESSAGE_FORMAT_ERROR);
        }
        if (coap_add_option(&options, static_cast<u16>(number), data + pos,
                            static_cast<u16>(olen)) != COAP_OK) {
            return fail_parse(&options, COAP_PARSE_INTERNAL_ERROR);
        }
        pos += olen;
    }
    const u32 payload_length = length - payload_at;
    if (payload_length > COAP_PAYLOAD_MAX) {
        return fail_parse(&options, COAP_PARSE_TOO_MUCH_PAYLOAD);
    }
    auto *m = static_cast<CoapMessage *>(mem_calloc(1, sizeof(CoapMessage) + payload_length));
    m->type = (data[0] >> 4) & 3;
    m->code = data[1];
    m->message_id = be16_get(data + 2);
    m->token_length = tkl;
    std::memcpy(m->token, data + 4, tkl);
    m->options = options;
    m->payload = inline_area(m);
    m->payload_capacity = static_cast<u16>(payload_length);
    m->payload_length = static_cast<u16>(payload_length);
    std::memcpy(m->payload, data + payload_at, payload_length);
    m->time_ms = sys_time_ms();
    *message = m;
    return COAP_PARSE_SUCCESS;
}

u32 coap_send_message(CoapMessage *message, u8 interface_id, const CoapEndpoint *receiver) {
    if (message == nullptr) {
        return COAP_ERR_WRONG_REQUEST;
    }
    if (receiver == nullptr) {
        return COAP_ERR_ARGUMENT;
    }
    const CoapInterface *itf = coap_interface_find(interface_id);
    if (itf == nullptr || itf->send == nullptr) {
        return COAP_ERR_SOCKET;
    }
    const u32 size = encoded_size(message);
    u8 stack_bytes[COAP_STACK_ENCODE_BYTES];
    u8 *bytes = size <= sizeof(stack_bytes) ? stack_bytes : static_cast<u8 *>(mem_alloc(size));
    encode(message, bytes);
    CoapPacket packet{};
    packet.data = bytes;
    packet.size = static_cast<u16>(size);
    packet.sender = itf->local;
    packet.receiver = *receiver;
    const bool sent = itf->send(itf->socket_id, &packet);
    if (bytes != stack_bytes) {
        mem_free(bytes);
    }
    if (!sent) {
        return COAP_ERR_NETWORK;
    }
    message->time_ms = sys_time_ms();
    return COAP_OK;
}

u32 coap_send_reply(u32 type, u32 code, u16 message_id, const CoapMessage *token_from,
                    u8 interface_id, const CoapEndpoint *receiver) {
    CoapMessage m{};
    m.type = type;
    m.code = code;
    m.message_id = message_id;
    copy_token(&m, token_from);
    m.payload = nullptr;
    return coap_send_message(&m, interface_id, receiver);
}

u32 coap_send_empty_ack(u16 message_id, u8 interface_id, const CoapEndpoint *receiver) {
    return coap_send_reply(COAP_TYPE_ACK, COAP_CODE_EMPTY, message_id, nullptr, interface_id,
                           receiver);
}

u32 coap_send_reset(u16 message_id, u8 interface_id, const CoapEndpoint *receiver) {
    return coap_send_reply(COAP_TYPE_RST, COAP_CODE_EMPTY, message_id, nullptr, interface_id,
                           receiver);
}

u32 coap_set_payload(CoapMessage *message, const u8 *data, u16 length) {
    if (length > COAP_PAYLOAD_MAX) {
        return COAP_ERR_ARGUMENT;
    }
    release_separate(message);
    if (length == 0 || data == nullptr) {
        message->payload = inline_area(message);
        message->payload_length = 0;
        return COAP_OK;
    }
    if (length <= message->payload_capacity) {
        message->payload = inline_area(message);
    } else {
        message->payload = static_cast<u8 *>(mem_alloc(length));
        message->separate_payload = 1;
    }
    std::memmove(message->payload, data, length);
    message->payload_length = length;
    return COAP_OK;
}

u32 coap_parse_block_option(const CoapMessage *message, u16 number, u32 *block_number,
                            bool *more, u32 *size_exponent) {
    const CoapOption *o = coap_find_option(message->options, number);
    if (o == nullptr) {
        return COAP_ERR_NOT_FOUND;
    }
    if (o->length > 3) {
        return COAP_BAD_OPTION_LEN;
    }
    u32 v = 0;
    for (u16 i = 0; i < o->length; ++i) {
        v = v << 8 | o->value[i];
    }
    if ((v & 7) == 7) {
        return COAP_BAD_OPTION_VAL;
    }
    *block_number = v >> 4;
    *more = (v & 8) != 0;
    *size_exponent = v & 7;
    return COAP_OK;
}

u32 coap_set_block_payload(const CoapMessage *request, CoapMessage *response, const u8 *data,
                           u32 length, bool copy) {
    if (length == 0) {
        release_separate(response);
        response->payload = inline_area(response);
        response->payload_length = 0;
        return COAP_OK;
    }
    u32 number = 0;
    u32 szx = 6;
    bool more_asked = false;
    bool whole = false;
    u32 r = COAP_ERR_NOT_FOUND;
    if (request != nullptr) {
        r = coap_parse_block_option(request, COAP_OPT_BLOCK2, &number, &more_asked, &szx);
        if (r != COAP_OK && r != COAP_ERR_NOT_FOUND) {
            return r;
        }
    }
    if (r == COAP_ERR_NOT_FOUND) {
        number = 0;
        szx = 6;
        whole = length <= COAP_PAYLOAD_MAX;
    }
    u32 offset = 0;
    u32 count = length;
    bool more = false;
    if (!whole) {
        const u32 size = (1u << (szx + 4)) < COAP_PAYLOAD_MAX ? 1u << (szx + 4) : COAP_PAYLOAD_MAX;
        const u64 at = u64{number} * size;
        if (at >= length) {
            evlog_record_input(COAP_EVLOG_BLOCK, __builtin_return_address(0), static_cast<u32>(at),
                               length);
            return COAP_BAD_OPTION_VAL;
        }
        offset = static_cast<u32>(at);
        count = length - offset < size ? length - offset : size;
        more = offset + count < length;
        coap_remove_options(response, COAP_OPT_BLOCK2);
        u8 value[3];
        const u16 n = uint_bytes(number << 4 | (more ? 8u : 0u) | szx, value);
        const u32 added = coap_add_option(&response->options, COAP_OPT_BLOCK2, value, n);
        if (added != COAP_OK) {
            return added;
        }
    }
    if (copy) {
        return coap_set_payload(response, data + offset, static_cast<u16>(count));
    }
    release_separate(response);
    response->payload = const_cast<u8 *>(data + offset);
    response->payload_length = static_cast<u16>(count);
    return COAP_OK;
}

u32 coap_site_id(const void *code_address) {
    // FNV-1a over the offset's bytes, then a final mix: the same place of one build gives the
    // same id in every run, whatever address the program was loaded at.
    const u64 offset = board_image_offset(code_address);
    u32 h = 0x811C9DC5u;
    for (u32 i = 0; i < 8; ++i) {
        h ^= static_cast<u8>(offset >> (8 * i));
        h *= 0x01000193u;
    }
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    return h;
}

const char *coap_result_name(u32 result) {
    static const char *const kNames[] = {
        "COAP_OK",
        "COAP_ERR_ARGUMENT",
        "COAP_ERR_SOCKET",
        "COAP_ERR_NETWORK",
        "COAP_ERR_OUT_OF_MEMORY",
        "COAP_ERR_CAPABILITY_REACHED",
        "COAP_ERR_NOT_FOUND",
        "COAP_ERR_WRONG_OPTION",
        "COAP_ERR_EXISTING",
        "COAP_ERR_WRONG_REQUEST",
        "COAP_BAD_OPTION_VAL",
        "COAP_BAD_OPTION_LEN",
        "COAP_ERR_UNKNOWN",
    };
    return result < sizeof(kNames) / sizeof(kNames[0]) ? kNames[result] : "UNKNOWN ERROR";
}

u32 coap_result_to_code(u32 result) {
    switch (result) {
    case COAP_ERR_WRONG_OPTION:
    case COAP_BAD_OPTION_VAL:
    case COAP_BAD_OPTION_LEN:
        return COAP_BAD_OPTION;
    case COAP_ERR_WRONG_REQUEST:
        return COAP_BAD_REQUEST;
    case COAP_ERR_OUT_OF_MEMORY:
    case COAP_ERR_CAPABILITY_REACHED:
        return COAP_SERVICE_UNAVAILABLE;
    default:
        return COAP_INTERNAL_ERROR;
    }
}

const char *coap_parse_result_name(u32 result) {
    static const char *const kNames[] = {
        "COAP_PARSE_SUCCESS",          "COAP_PARSE_DATAGRAM_TOO_SHORT",
        "COAP_PARSE_UNKOWN_COAP_VERSION", "COAP_PARSE_MESSAGE_FORMAT_ERROR",
        "COAP_PARSE_TOO_MANY_OPTIONS", "COAP_PARSE_TOO_LONG_OPTION",
        "COAP_PARSE_TOO_MUCH_PAYLOAD", "COAP_PARSE_INTERNAL_ERROR",
    };
    return result < sizeof(kNames) / sizeof(kNames[0]) ? kNames[result]
                                                         : "Unknown parse result value";
}

// ---------------------------------------------------------------------------------------------
// Options.

u32 coap_add_option(CoapOption **list, u16 number, const u8 *value, u16 length) {
    auto *o = static_cast<CoapOption *>(mem_alloc(sizeof(CoapOption) + length));
    o->number = number;
    o->length = length;
    o->value = reinterpret_cast<u8 *>(o + 1);
    if (length > 0) {
        std::memcpy(o->value, value, length);
    }
    CoapOption **at = list;
    while (*at != nullptr && (*at)->number <= number) {
        at = &(*at)->next;
    }
    o->next = *at;
    *at = o;
    return COAP_OK;
}

void coap_free_options(CoapOption **list) {
    while (*list != nullptr) {
        CoapOption *o = *list;
        *list = o->next;
        mem_free(o);
    }
}

u32 coap_copy_options(CoapOption **to, const CoapOption *from) {
    for (const CoapOption *o = from; o != nullptr; o = o->next) {
        const u32 r = coap_add_option(to, o->number, o->value, o->length);
        if (r != COAP_OK) {
            return r;
        }
    }
    return COAP_OK;
}

const CoapOption *coap_find_option(const CoapOption *list, u16 number) {
    for (const CoapOption *o = list; o != nullptr; o = o->next) {
        if (o->number == number) {
            return o;
        }
    }
    return nullptr;
}

void coap_remove_options(CoapMessage *message, u16 number) {
    CoapOption **at = &message->options;
    while (*at != nullptr) {
        if ((*at)->number == number) {
            CoapOption *o = *at;
            *at = o->next;
            mem_free(o);
        } else {
            at = &(*at)->next;
        }
    }
}

u32 coap_set_content_format(CoapMessage *message, u16 format) {
    coap_remove_options(message, COAP_OPT_CONTENT_FORMAT);
    u8 value[3];
    const u16 n = uint_bytes(format, value);
    return coap_add_option(&message->options, COAP_OPT_CONTENT_FORMAT, value, n);
}

u32 coap_add_observe(CoapMessage *message, u32 value) {
    u8 bytes[3];
    const u16 n = uint_bytes(value & 0xFFFFFF, bytes);
    return coap_add_option(&message->options, COAP_OPT_OBSERVE, bytes, n);
}

void coap_remove_observe(CoapMessage *message) {
    CoapOption **at = &message->options;
    while (*at != nullptr) {
        if ((*at)->number == COAP_OPT_OBSERVE) {
            CoapOption *o = *at;
            *at = o->next;
            mem_free(o);
            return;
        }
        at = &(*at)->next;
    }
}

u32 coap_replace_observe(CoapMessage *message, u32 value) {
    coap_remove_options(message, COAP_OPT_OBSERVE);
    return coap_add_observe(message, value);
}

u32 coap_get_observe_option(const CoapMessage *message, bool *present, u32 *value) {
    *present = false;
    *value = 0;
    const CoapOption *o = coap_find_option(message->options, COAP_OPT_OBSERVE);
    if (o == nullptr) {
        return COAP_OK;
    }
    if (o->length > 3 || (o->length > 0 && o->value == nullptr)) {
        return COAP_BAD_OPTION_VAL;
    }
    u32 v = 0;
    for (u16 i = 0; i < o->length; ++i) {
        v = v << 8 | o->value[i];
    }
    *present = true;
    *value = v;
    return COAP_OK;
}

namespace {

// Adds the segments of text[0, end) split at any of the separators, empty ones skipped.
u32 add_segments(CoapOption **list, u16 number, const char *text, size_t end,
                 const char *separators) {
    size_t start = 0;
    for (size_t i = 0; i <= end; ++i) {
        if (i == end || std::strchr(separators, text[i]) != nullptr) {
            if (i > start) {
                const size_t n = i - start;
                if (n > 0xFFFF) {
                    return COAP_ERR_ARGUMENT;
                }
                const u32 r = coap_add_option(list, number, reinterpret_cast<const u8 *>(text + start),
                                              static_cast<u16>(n));
                if (r != COAP_OK) {
                    return r;
                }
            }
            start = i + 1;
        }
    }
    return COAP_OK;
}

u32 add_path_and_query(CoapOption **list, const char *text, u16 path_number, u16 query_number) {
    if (text == nullptr) {
        return COAP_ERR_ARGUMENT;
    }
    const size_t length = std::strlen(text);
    const char *q = std::strchr(text, '?');
    const size_t path_end = q != nullptr ? static_cast<size_t>(q - text) : length;
    u32 r = add_segments(list, path_number, text, path_end, "/ ");
    if (r == COAP_OK && q != nullptr) {
        r = add_segments(list, query_number, q + 1, std::strlen(q + 1), "&");
    }
    return r;
}

}  // namespace

u32 coap_add_uri(CoapOption **list, const char *text) {
    return add_path_and_query(list, text, COAP_OPT_URI_PATH, COAP_OPT_URI_QUERY);
}

u32 coap_add_location(CoapMessage *message, const char *text) {
    return add_path_and_query(&message->options, text, COAP_OPT_LOCATION_PATH,
                              COAP_OPT_LOCATION_QUERY);
}

void coap_strip_uri_options(CoapMessage *message) {
    coap_remove_options(message, COAP_OPT_LOCATION_PATH);
    coap_remove_options(message, COAP_OPT_URI_PATH);
    coap_remove_options(message, COAP_OPT_URI_QUERY);
    coap_remove_options(message, COAP_OPT_LOCATION_QUERY);
}

bool coap_path_equal(const CoapOption *a, const CoapOption *b) {
    for (;;) {
        while (a != nullptr && a->number != COAP_OPT_URI_PATH) {
            a = a->next;
        }
        while (b != nullptr && b->number != COAP_OPT_URI_PATH) {
            b = b->next;
        }
        if (a == nullptr || b == nullptr) {
            return a == b;
        }
        if (a->length != b->length || std::memcmp(a->value, b->value, a->length) != 0) {
            return false;
        }
        a = a->next;
        b = b->next;
    }
}

bool coap_has_query(const CoapOption *list) {
    return coap_find_option(list, COAP_OPT_URI_QUERY) != nullptr;
}

u32 coap_count_queries(const CoapOption *list) {
    u32 n = 0;
    for (const CoapOption *o = list; o != nullptr; o = o->next) {
        n += o->number == COAP_OPT_URI_QUERY ? 1u : 0u;
    }
    return n;
}

bool coap_has_observe(const CoapOption *list) {
    return coap_find_option(list, COAP_OPT_OBSERVE) != nullptr;
}

const u8 *coap_find_query_in_list(const CoapOption *list, const char *prefix, u16 *length) {
    const size_t n = std::strlen(prefix);
    for (const CoapOption *o = list; o != nullptr; o = o->next) {
        if (o->number == COAP_OPT_URI_QUERY && o->length > n && o->length < 256 &&
            std::memcmp(o->value, prefix, n) == 0) {
            *length = static_cast<u16>(o->length - n);
            return o->value + n;
        }
    }
    *length = 0;
    return nullptr;
}

const u8 *coap_find_query(const CoapMessage *message, const char *prefix, u16 *length) {
    return coap_find_query_in_list(message->options, prefix, length);
}

bool coap_parse_decimal(const u8 *text, u16 length, u32 *value) {
    *value = 0;
    if (text == nullptr || length == 0 || length > 10) {
        return false;
    }
    u64 v = 0;
    for (u16 i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        v = v * 10 + static_cast<u32>(text[i] - '0');
    }
    if (v > 0xFFFFFFFFu) {
        return false;
    }
    *value = static_cast<u32>(v);
    return true;
}

void coap_message_test_reset(void) {
    g_interfaces_ready = false;
    g_message_id = 0;
    std::memset(g_interfaces, 0, sizeof(g_interfaces));
}
