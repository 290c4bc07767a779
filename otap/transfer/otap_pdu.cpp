// otap/transfer/otap_pdu.cpp: the OTAP PDU codecs and the datagram buffer.
#include "otap/transfer/otap_pdu.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BaseLibrary/crc.h"
#include "BaseLibrary/random.h"
#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/transfer/otap_bearer.h"
#include "otap/transfer/otap_holemap.h"

namespace {

struct PduType {
    const char *name;
    u8 min_body;
    bool datagram_bound;  // must fit the smallest datagram the bearer accepts
};

constexpr PduType kTypes[OTAP_PDU_TYPE_LAST + 1] = {
    {"OTAP_INVALID_DATAGRAM", 0, false},
    {"OTAP_REGISTER_COMMAND", 4, true},
    {"OTAP_REGISTER_RESPONSE", 1, true},
    {"OTAP_ACTIVATE_COMMAND", 5, true},
    {"OTAP_GET_FILE_COMMAND", 6, false},
    {"OTAP_PUT_FILE_COMMAND", 8, true},
    {"OTAP_GET_DATA_COMMAND", 6, false},
    {"OTAP_SET_GROUP_MEMBERSHIP_COMMAND", 4, false},
    {"OTAP_QUERY_DEVICES_COMMAND", 1, false},
    {"OTAP_QUERY_DEVICES_RESPONSE", 1, false},
    {"OTAP_ROLLBACK_COMMAND", 5, true},
    {"OTAP_QUERY_STATUS_COMMAND", 0, false},
    {"OTAP_QUERY_STATUS_RESPONSE", 9, false},
    {"OTAP_ACTIVATE_RESPONSE", 5, false},
    {"OTAP_ROLLBACK_RESPONSE", 5, false},
    {"OTAP_GET_DISC_FILE_DATA", 5, false},
    {"OTAP_DISC_FILE_DATA_RESP", 3, false},
    {"OTAP_DISC_FILE_ERROR_RESP", 1, false},
};

constexpr u32 kCrcBytes = 2;
constexpr u8 kAddressedBit = 0x80;
constexpr u8 kReservedBits = 0x60;  // byte 0 bits 5-6
constexpr u8 kControlBit = 0x10;    // broadcast byte 0 bit 4

u16 g_test_max_datagram;  // 0: the bearer's
u32 g_live_buffers;
u8 g_seq = 255;

// Byte access within the capacity: a read beyond it gives 0, a write beyond it is recorded and
// dropped, so no field accessor leaves the buffer whatever the PDU's length.
u8 get8(const OtapBuffer *b, u32 at) { return at < b->capacity ? b->data[at] : 0; }
u32 get_be(const OtapBuffer *b, u32 at, u32 bytes) {
    u32 v = 0;
    for (u32 i = 0; i < bytes; ++i) {
        v = v << 8 | get8(b, at + i);
    }
    return v;
}
void put8(OtapBuffer *b, u32 at, u8 v) {
    if (at >= b->capacity) {
        evlog_record(OTAP_PDU_EVLOG_OUT_OF_RANGE, __builtin_return_address(0), at, b->capacity);
        return;
    }
    b->data[at] = v;
}
void put_be(OtapBuffer *b, u32 at, u32 bytes, u32 v) {
    for (u32 i = 0; i < bytes; ++i) {
        put8(b, at + i, static_cast<u8>(v >> (8 * (bytes - 1 - i))));
    }
}

u32 trailer_bytes(u32 kind) { return kind == OTAP_CHECK_CRC16 ? kCrcBytes : 0; }
u32 pdu_kind(const OtapBuffer *b) { return (get8(b, 1) >> 5) & 3u; }

// Appends formatted text at *used within text[0..max_len]; the text stays terminated.
__attribute__((format(printf, 4, 5))) void append(char *text, u32 max_len, u32 *used,
                                                  const char *format, ...) {
    if (*used >= max_len) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(text + *used, max_len + 1 - *used, format, ap);
    va_end(ap);
    if (n > 0) {
        *used += static_cast<u32>(n);
        if (*used > max_len) {
            *used = max_len;
        }
    }
}

// A broadcast getter's preconditions, in order; a failure is recorded and the read goes on.
enum class Want { CONTROL, DATA };
void bpdu_require(const OtapBroadcastPdu *pdu, Want want, u32 control_type, u32 len,
                  const void *caller) {
    const OtapBuffer *b = pdu->buf;
    const u8 b0 = get8(b, 0);
    const bool ok = b->len > 0 && (b0 & kAddressedBit) == 0 &&
                    ((b0 & kControlBit) != 0) == (want == Want::CONTROL) &&
                    (control_type == 0 || (b0 & 0x0F) == control_type) && b->len >= len;
    if (!ok) {
        evlog_record(OTAP_PDU_EVLOG_BPDU_MISUSE, caller, b0, b->len);
    }
}

}  // namespace

// ---- Buffers ----------------------------------------------------------------------------------

u16 otap_max_datagram(void) {
    return g_test_max_datagram != 0 ? g_test_max_datagram : otap_bearer_payload_size();
}

void otap_pdu_test_set_max_datagram(u16 size) { g_test_max_datagram = size; }

OtapBuffer *otap_buf_new(u32 n) {
    if (n == 0 || n > otap_max_datagram()) {
        return nullptr;
    }
    OtapBuffer *b = mem_new<OtapBuffer>();
    b->data = static_cast<u8 *>(mem_calloc(n, 1));
    b->len = static_cast<u16>(n);
    b->capacity = static_cast<u16>(n);
    ++g_live_buffers;
    return b;
}

OtapBuffer *otap_buf_from(const void *bytes, u32 n) {
    OtapBuffer *b = otap_buf_new(n);
    if (b != nullptr) {
        std::memcpy(b->data, bytes, n);
    }
    return b;
}

OtapBuffer *otap_buf_copy(const OtapBuffer *buffer) {
    return buffer == nullptr ? nullptr : otap_buf_from(buffer->data, buffer->len);
}

void otap_buf_free(OtapBuffer *buffer) {
    if (buffer == nullptr) {
        return;
    }
    mem_free(buffer->data);
    mem_delete(buffer);
    --g_live_buffers;
}

u16 otap_buf_len(const OtapBuffer *buffer) { return buffer->len; }

void otap_buf_set_len(OtapBuffer *buffer, u16 len) {
    if (len == 0) {
        evlog_record(OTAP_PDU_EVLOG_SET_LEN_ZERO, __builtin_return_address(0), 0, 0);
    }
    if (len > buffer->capacity) {
        u8 *bigger = static_cast<u8 *>(mem_calloc(len, 1));
        std::memcpy(bigger, buffer->data, buffer->capacity);
        mem_free(buffer->data);
        buffer->data = bigger;
        buffer->capacity = len;
    }
    buffer->len = len;
}

u8 *otap_buf_data(OtapBuffer *buffer) { return buffer->data; }

bool otap_buf_is_addressed(const OtapBuffer *buffer) {
    if (buffer == nullptr || buffer->len == 0) {
        evlog_record(OTAP_PDU_EVLOG_EMPTY, __builtin_return_address(0), 0, 0);
        return false;
    }
    return (buffer->data[0] & kAddressedBit) != 0;
}

u32 otap_buf_live_count(void) { return g_live_buffers; }

int otap_send(const OtapAddress *peer, const OtapBuffer *buffer, OtapSendDone done) {
    if (buffer == nullptr || buffer->len == 0) {
        evlog_record(OTAP_PDU_EVLOG_EMPTY, __builtin_return_address(0), 1, 0);
        return 0;
    }
    return otap_txq_put(peer, buffer, done);
}

// ---- Addressed PDUs -------------------------------------------------------------------------

u32 otap_pdu_min_body(u32 type) { return type <= OTAP_PDU_TYPE_LAST ? kTypes[type].min_body : 0; }

const char *otap_pdu_type_name(u32 type) {
    return kTypes[type <= OTAP_PDU_TYPE_LAST ? type : OTAP_INVALID_DATAGRAM].name;
}

u16 otap_min_datagram_size(void) {
    u32 largest = 0;
    for (const PduType &t : kTypes) {
        if (t.datagram_bound && t.min_body > largest) {
            largest = t.min_body;
        }
    }
    return static_cast<u16>(OTAP_PDU_HEADER_BYTES + kCrcBytes + largest);
}

OtapPdu *otap_pdu_new(u32 type) {
    if (type == OTAP_INVALID_DATAGRAM || type > OTAP_PDU_TYPE_LAST) {
        fatal(type, 0, SYS_HERE());
    }
    const u32 n = OTAP_PDU_HEADER_BYTES + kTypes[type].min_body;
    if (kTypes[type].datagram_bound && n > otap_max_datagram()) {
        evlog_record(OTAP_PDU_EVLOG_TOO_BIG, __builtin_return_address(0), n, otap_max_datagram());
    }
    // Built even when the bearer's datagram is smaller: the buffer's own limit is bypassed by
    // making it at the header's size and growing it.
    OtapBuffer *b = otap_buf_new(1);
    if (b == nullptr) {
        return nullptr;
    }
    otap_buf_set_len(b, static_cast<u16>(n));
    b->data[0] = static_cast<u8>(kAddressedBit | type);
    OtapPdu *pdu = mem_new<OtapPdu>();
    pdu->buf = b;
    return pdu;
}

void otap_pdu_free(OtapPdu *pdu) {
    if (pdu == nullptr) {
        return;
    }
    otap_buf_free(pdu->buf);
    mem_delete(pdu);
}

OtapBuffer *otap_pdu_buffer(OtapPdu *pdu) { return pdu->buf; }
u16 otap_pdu_len(const OtapPdu *pdu) { return pdu->buf->len; }
u32 otap_pdu_type(const OtapPdu *pdu) { return get8(pdu->buf, 0) & 0x1Fu; }

void otap_pdu_set_len(OtapPdu *pdu, u16 len) {
    const u32 type = otap_pdu_type(pdu);
    if (type <= OTAP_PDU_TYPE_LAST && kTypes[type].datagram_bound && len > otap_max_datagram()) {
        evlog_record(OTAP_PDU_EVLOG_TOO_BIG, __builtin_return_address(0), len, otap_max_datagram());
    }
    otap_buf_set_len(pdu->buf, len);
}

u32 otap_pdu_target(const OtapPdu *pdu) { return get_be(pdu->buf, 3, 3); }
void otap_pdu_set_target(OtapPdu *pdu, u32 target) { put_be(pdu->buf, 3, 3, target & 0xFFFFFF); }
u32 otap_pdu_seq(const OtapPdu *pdu) { return get8(pdu->buf, 2) & 0x3Fu; }
void otap_pdu_set_seq(OtapPdu *pdu, u32 seq) { put8(pdu->buf, 2, static_cast<u8>(seq & 0x3F)); }
bool otap_pdu_reply_requested(const OtapPdu *pdu) { return (get8(pdu->buf, 1) & 1) != 0; }

void otap_pdu_set_reply_requested(OtapPdu *pdu, bool requested) {
    put8(pdu->buf, 1, static_cast<u8>((get8(pdu->buf, 1) & 0x7E) | (requested ? 1 : 0)));
}

u32 otap_pdu_reply_window(const OtapPdu *pdu) {
    const u32 e = (get8(pdu->buf, 1) >> 1) & 0x0F;
    return (1u << e) - 1;
}

void otap_pdu_set_reply_window(OtapPdu *pdu, u32 seconds) {
    u32 e = 0;
    while (e < OTAP_REPLY_WINDOW_EXP_MAX && (seconds >> e) != 0) {
        ++e;
    }
    put8(pdu->buf, 1, static_cast<u8>((get8(pdu->buf, 1) & 0x61) | e << 1));
}

u32 otap_pdu_check_kind(const OtapPdu *pdu) { return pdu_kind(pdu->buf); }

u32 otap_check_size(u32 kind) {
    if (kind > OTAP_CHECK_CRC16) {
        evlog_record(OTAP_PDU_EVLOG_CHECK_KIND, __builtin_return_address(0), kind, 0);
    }
    return trailer_bytes(kind);
}

void otap_pdu_set_check_kind(OtapPdu *pdu, u32 kind) {
    const u32 old_trailer = trailer_bytes(pdu_kind(pdu->buf));
    const u32 new_trailer = otap_check_size(kind);
    const u32 len = pdu->buf->len - old_trailer + new_trailer;
    otap_pdu_set_len(pdu, static_cast<u16>(len));
    put8(pdu->buf, 1, static_cast<u8>((get8(pdu->buf, 1) & 0x1F) | (kind & 3) << 5));
}

u16 otap_pdu_body_len(const OtapPdu *pdu) {
    const u32 overhead = OTAP_PDU_HEADER_BYTES + trailer_bytes(pdu_kind(pdu->buf));
    return pdu->buf->len > overhead ? static_cast<u16>(pdu->buf->len - overhead) : 0;
}

void otap_pdu_seal(OtapPdu *pdu) {
    const u32 kind = pdu_kind(pdu->buf);
    if (kind == OTAP_CHECK_NONE) {
        return;
    }
    if (kind != OTAP_CHECK_CRC16 || pdu->buf->len < kCrcBytes) {
        evlog_record(OTAP_PDU_EVLOG_CHECK_KIND, __builtin_return_address(0), kind, pdu->buf->len);
        return;
    }
    const u32 covered = pdu->buf->len - kCrcBytes;
    put_be(pdu->buf, covered, 2, crc_crc16_ccitt(pdu->buf->data, covered));
}

bool otap_pdu_check_ok(const OtapPdu *pdu) {
    const u32 kind = pdu_kind(pdu->buf);
    if (kind == OTAP_CHECK_NONE) {
        return true;
    }
    if (kind != OTAP_CHECK_CRC16 || pdu->buf->len < OTAP_PDU_HEADER_BYTES + kCrcBytes) {
        return false;
    }
    const u32 covered = pdu->buf->len - kCrcBytes;
    return get_be(pdu->buf, covered, 2) == crc_crc16_ccitt(pdu->buf->data, covered);
}

OtapPdu *otap_pdu_parse(const OtapBuffer *datagram) {
    if (datagram == nullptr || datagram->len == 0 || (datagram->data[0] & kAddressedBit) == 0 ||
        datagram->len <= 5) {
        return nullptr;
    }
    OtapBuffer *copy = otap_buf_copy(datagram);
    if (copy == nullptr) {
        return nullptr;
    }
    OtapPdu *pdu = mem_new<OtapPdu>();
    pdu->buf = copy;
    const u32 type = otap_pdu_type(pdu);
    const u32 overhead = OTAP_PDU_HEADER_BYTES + trailer_bytes(pdu_kind(copy));
    const bool ok = (copy->data[0] & kReservedBits) == 0 && otap_pdu_check_ok(pdu) &&
                    type >= 1 && type <= OTAP_PDU_TYPE_LAST &&
                    copy->len >= overhead + kTypes[type].min_body;
    if (!ok) {
        otap_pdu_free(pdu);
        return nullptr;
    }
    return pdu;
}

u8 otap_next_seq(void) {
    if (g_seq == 255) {
        g_seq = static_cast<u8>(sys_random_below(64));
    }
    return ++g_seq;
}

u32 otap_fmt_pdu_trace(const OtapPdu *pdu, char *text, u32 max_len) {
    u32 used = 0;
    text[0] = '\0';
    append(text, max_len, &used, "%s Ns=%u T=%06X %c %u s", otap_pdu_type_name(otap_pdu_type(pdu)),
           otap_pdu_seq(pdu), otap_pdu_target(pdu), otap_pdu_reply_requested(pdu) ? 'R' : '-',
           otap_pdu_reply_window(pdu));
    return used;
}

// ---- Addressed bodies -------------------------------------------------------------------------

void otap_register_set_entity(OtapPdu *pdu, u32 entity) {
    put_be(pdu->buf, 6, 3, entity & 0xFFFFFF);
    put8(pdu->buf, 9, 0);
}
bool otap_register_accepted(const OtapPdu *pdu) { return (get8(pdu->buf, 6) & 1) != 0; }
u32 otap_pdu_sufi(const OtapPdu *pdu) { return get_be(pdu->buf, 6, 4); }
void otap_pdu_set_sufi(OtapPdu *pdu, u32 sufi) { put_be(pdu->buf, 6, 4, sufi); }
u32 otap_command_type(const OtapPdu *pdu) { return get8(pdu->buf, 10); }
void otap_response_set_result(OtapPdu *pdu, u32 result) {
    put8(pdu->buf, 10, static_cast<u8>(result));
}
bool otap_put_manifest(const OtapPdu *pdu) { return (get8(pdu->buf, 10) & 0x80) != 0; }
void otap_put_set_manifest(OtapPdu *pdu, bool manifest) {
    put8(pdu->buf, 10, static_cast<u8>((get8(pdu->buf, 10) & 0x7F) | (manifest ? 0x80 : 0)));
}

u32 otap_put_block_size(const OtapPdu *pdu) {
    return (get8(pdu->buf, 10) & 0x7Fu) << 4 | get8(pdu->buf, 11) >> 4;
}

void otap_put_set_block_size(OtapPdu *pdu, u32 size) {
    if (size > OTAP_BLOCK_SIZE_MAX) {
        evlog_record(OTAP_PDU_EVLOG_BLOCK_SIZE, __builtin_return_address(0), size, 0);
        size &= OTAP_BLOCK_SIZE_MAX;
    }
    put8(pdu->buf, 10, static_cast<u8>((get8(pdu->buf, 10) & 0x80) | size >> 4));
    put8(pdu->buf, 11, static_cast<u8>((get8(pdu->buf, 11) & 0x0F) | (size & 0x0F) << 4));
}

u32 otap_put_block_count(const OtapPdu *pdu) {
    return (get8(pdu->buf, 11) & 0x0Fu) << 16 | get_be(pdu->buf, 12, 2);
}

void otap_put_set_block_count(OtapPdu *pdu, u32 count) {
    if (count > OTAP_BLOCK_NUMBER_MAX) {
        fatal(count, OTAP_BLOCK_NUMBER_MAX, SYS_HERE());
    }
    put8(pdu->buf, 11, static_cast<u8>((get8(pdu->buf, 11) & 0xF0) | count >> 16));
    put_be(pdu->buf, 12, 2, count & 0xFFFF);
}

void otap_status_set_last_sufi(OtapPdu *pdu, u32 sufi) { put_be(pdu->buf, 10, 4, sufi); }
void otap_status_set_last_result(OtapPdu *pdu, u32 result) {
    put8(pdu->buf, 14, static_cast<u8>(result));
}
u32 otap_disc_req_offset(const OtapPdu *pdu) { return get_be(pdu->buf, 6, 3) & 0xFFFFF; }
u32 otap_disc_req_length(const OtapPdu *pdu) { return get_be(pdu->buf, 9, 2); }
void otap_disc_set_offset(OtapPdu *pdu, u32 offset) { put_be(pdu->buf, 6, 3, offset & 0xFFFFFF); }
void otap_disc_set_data_len(OtapPdu *pdu, u32 n) { otap_pdu_set_len(pdu, static_cast<u16>(9 + n)); }
u8 *otap_disc_data(OtapPdu *pdu) { return pdu->buf->capacity >= 9 ? pdu->buf->data + 9 : nullptr; }
void otap_disc_set_error(OtapPdu *pdu, u32 code) { put8(pdu->buf, 6, static_cast<u8>(code & 0x0F)); }

// ---- Broadcast PDUs -------------------------------------------------------------------------

OtapBroadcastPdu *otap_bpdu_new(u32 capacity) {
    OtapBuffer *b = otap_buf_new(capacity);
    if (b == nullptr) {
        return nullptr;
    }
    b->len = 1;
    b->data[0] = 0;
    OtapBroadcastPdu *pdu = mem_new<OtapBroadcastPdu>();
    pdu->buf = b;
    return pdu;
}

OtapBroadcastPdu *otap_bpdu_new_control(void) {
    OtapBroadcastPdu *pdu = otap_bpdu_new(OTAP_BPDU_CONTROL_HEADER_BYTES);
    if (pdu == nullptr) {
        evlog_record(OTAP_PDU_EVLOG_NO_CONTROL, __builtin_return_address(0), 0, 0);
        return nullptr;
    }
    pdu->buf->data[0] = kControlBit;
    return pdu;
}

OtapBroadcastPdu *otap_bpdu_new_data(void) { return otap_bpdu_new(otap_max_datagram()); }

OtapBroadcastPdu *otap_bpdu_parse(const OtapBuffer *datagram) {
    if (datagram == nullptr || datagram->len <= 4) {
        return nullptr;
    }
    const u8 b0 = datagram->data[0];
    if ((b0 & (kAddressedBit | kReservedBits)) != 0) {
        return nullptr;
    }
    u32 min_len = OTAP_BPDU_DATA_HEADER_BYTES;
    if ((b0 & kControlBit) != 0) {
        switch (b0 & 0x0F) {
        case OTAP_CTRL_HOLE_LIST: min_len = 5; break;
        case OTAP_CTRL_DONE: min_len = 8; break;
        case OTAP_CTRL_ABORT: min_len = 9; break;
        default: return nullptr;
        }
    }
    if (datagram->len < min_len) {
        return nullptr;
    }
    OtapBuffer *copy = otap_buf_copy(datagram);
    if (copy == nullptr) {
        return nullptr;
    }
    OtapBroadcastPdu *pdu = mem_new<OtapBroadcastPdu>();
    pdu->buf = copy;
    return pdu;
}

void otap_bpdu_free(OtapBroadcastPdu *pdu) {
    if (pdu == nullptr) {
        return;
    }
    otap_buf_free(pdu->buf);
    mem_delete(pdu);
}

OtapBuffer *otap_bpdu_buffer(OtapBroadcastPdu *pdu) { return pdu->buf; }
bool otap_bpdu_is_data(const OtapBroadcastPdu *pdu) { return (get8(pdu->buf, 0) & kControlBit) == 0; }

u32 otap_bpdu_control_type(const OtapBroadcastPdu *pdu) {
    bpdu_require(pdu, Want::CONTROL, 0, 1, __builtin_return_address(0));
    return get8(pdu->buf, 0) & 0x0Fu;
}

void otap_bpdu_set_control_type(OtapBroadcastPdu *pdu, u32 type) {
    put8(pdu->buf, 0, static_cast<u8>((get8(pdu->buf, 0) & 0xF0) | (type & 0x0F)));
    switch (type) {
    case OTAP_CTRL_HOLE_LIST: otap_buf_set_len(pdu->buf, 5); break;
    case OTAP_CTRL_DONE: otap_buf_set_len(pdu->buf, 8); break;
    case OTAP_CTRL_ABORT: otap_buf_set_len(pdu->buf, 9); break;
    default: break;
    }
}

u32 otap_bpdu_sufi(const OtapBroadcastPdu *pdu) {
    bpdu_require(pdu, Want::CONTROL, 0, 5, __builtin_return_address(0));
    return get_be(pdu->buf, 1, 4);
}
void otap_bpdu_set_sufi(OtapBroadcastPdu *pdu, u32 sufi) { put_be(pdu->buf, 1, 4, sufi); }

OtapHoleRange *otap_bpdu_holes(const OtapBroadcastPdu *pdu) {
    bpdu_require(pdu, Want::CONTROL, OTAP_CTRL_HOLE_LIST, 5, __builtin_return_address(0));
    OtapHoleRange *list = nullptr;
    for (u32 at = 5; at + OTAP_HOLE_ENTRY_BYTES <= pdu->buf->len; at += OTAP_HOLE_ENTRY_BYTES) {
        const u32 first = get_be(pdu->buf, at, 2) << 4 | get8(pdu->buf, at + 2) >> 4;
        const u32 last = (get8(pdu->buf, at + 2) & 0x0Fu) << 16 | get_be(pdu->buf, at + 3, 2);
        list = otap_hole_range_merge(list, otap_hole_range_new(first, last));
    }
    return list;
}

u32 otap_bpdu_set_holes(OtapBroadcastPdu *pdu, const OtapHoleRange *ranges) {
    const u32 max = otap_max_datagram();
    u32 count = 0;
    for (const OtapHoleRange *r = ranges; r != nullptr; r = r->next) {
        const u32 at = pdu->buf->len;
        if (at + OTAP_HOLE_ENTRY_BYTES >= max) {
            break;
        }
        otap_buf_set_len(pdu->buf, static_cast<u16>(at + OTAP_HOLE_ENTRY_BYTES));
        const u32 first = r->first & OTAP_BLOCK_NUMBER_MAX;
        const u32 last = r->last & OTAP_BLOCK_NUMBER_MAX;
        put_be(pdu->buf, at, 2, first >> 4);
        put8(pdu->buf, at + 2, static_cast<u8>((first & 0x0F) << 4 | last >> 16));
        put_be(pdu->buf, at + 3, 2, last & 0xFFFF);
        ++count;
    }
    return count;
}

u32 otap_bpdu_max_holes(void) {
    const u32 max = otap_max_datagram();
    return max > 5 ? (max - 5) / OTAP_HOLE_ENTRY_BYTES : 0;
}

u32 otap_bpdu_done_entity(const OtapBroadcastPdu *pdu) {
    bpdu_require(pdu, Want::CONTROL, OTAP_CTRL_DONE, 8, __builtin_return_address(0));
    return get_be(pdu->buf, 5, 3);
}
void otap_bpdu_set_done_entity(OtapBroadcastPdu *pdu, u32 entity) {
    otap_buf_set_len(pdu->buf, 8);
    put_be(pdu->buf, 5, 3, entity & 0xFFFFFF);
}
u32 otap_bpdu_abort_entity(const OtapBroadcastPdu *pdu) {
    bpdu_require(pdu, Want::CONTROL, OTAP_CTRL_ABORT, 9, __builtin_return_address(0));
    return get_be(pdu->buf, 5, 3);
}
void otap_bpdu_set_abort_entity(OtapBroadcastPdu *pdu, u32 entity) {
    otap_buf_set_len(pdu->buf, 9);
    put_be(pdu->buf, 5, 3, entity & 0xFFFFFF);
}
u32 otap_bpdu_abort_reason(const OtapBroadcastPdu *pdu) {
    bpdu_require(pdu, Want::CONTROL, OTAP_CTRL_ABORT, 9, __builtin_return_address(0));
    return get8(pdu->buf, 8);
}
void otap_bpdu_set_abort_reason(OtapBroadcastPdu *pdu, u32 reason) {
    otap_buf_set_len(pdu->buf, 9);
    put8(pdu->buf, 8, static_cast<u8>(reason));
}

namespace {
int send_control(const OtapAddress *peer, u32 type, u32 sufi, u32 entity, u32 reason,
                 OtapSendDone done) {
    if (peer == nullptr) {
        return 0;
    }
    OtapBroadcastPdu *pdu = otap_bpdu_new_control();
    if (pdu == nullptr) {
        return 0;
    }
    otap_bpdu_set_control_type(pdu, type);
    otap_bpdu_set_sufi(pdu, sufi);
    if (type == OTAP_CTRL_DONE) {
        otap_bpdu_set_done_entity(pdu, entity);
    } else {
        otap_bpdu_set_abort_entity(pdu, entity);
        otap_bpdu_set_abort_reason(pdu, reason);
    }
    const int sent = otap_send(peer, pdu->buf, done);
    otap_bpdu_free(pdu);
    return sent;
}
}  // namespace

int otap_send_done(const OtapAddress *peer, u32 sufi, u32 entity, OtapSendDone done) {
    return send_control(peer, OTAP_CTRL_DONE, sufi, entity, 0, done);
}

int otap_send_abort(const OtapAddress *peer, u32 sufi, u32 reason, u32 entity, OtapSendDone done) {
    return send_control(peer, OTAP_CTRL_ABORT, sufi, entity, reason, done);
}

u32 otap_bpdu_block(const OtapBroadcastPdu *pdu) {
    bpdu_require(pdu, Want::DATA, 0, 3, __builtin_return_address(0));
    return (get8(pdu->buf, 0) & 0x0Fu) << 16 | get_be(pdu->buf, 1, 2);
}
void otap_bpdu_set_block(OtapBroadcastPdu *pdu, u32 block) {
    put8(pdu->buf, 0, static_cast<u8>((get8(pdu->buf, 0) & 0xF0) | ((block >> 16) & 0x0F)));
    put_be(pdu->buf, 1, 2, block & 0xFFFF);
}
u32 otap_bpdu_data_sufi(const OtapBroadcastPdu *pdu) {
    bpdu_require(pdu, Want::DATA, 0, 7, __builtin_return_address(0));
    return get_be(pdu->buf, 3, 4);
}
void otap_bpdu_set_data_sufi(OtapBroadcastPdu *pdu, u32 sufi) { put_be(pdu->buf, 3, 4, sufi); }

u8 *otap_bpdu_data(OtapBroadcastPdu *pdu) {
    return pdu->buf->capacity >= OTAP_BPDU_DATA_HEADER_BYTES
               ? pdu->buf->data + OTAP_BPDU_DATA_HEADER_BYTES
               : nullptr;
}

u16 otap_bpdu_data_len(const OtapBroadcastPdu *pdu) {
    if (pdu->buf->len < OTAP_BPDU_DATA_HEADER_BYTES) {
        evlog_record(OTAP_PDU_EVLOG_BPDU_MISUSE, __builtin_return_address(0), get8(pdu->buf, 0),
                     pdu->buf->len);
        return 0;
    }
    return static_cast<u16>(pdu->buf->len - OTAP_BPDU_DATA_HEADER_BYTES);
}

void otap_bpdu_set_data_len(OtapBroadcastPdu *pdu, u32 n) {
    const u32 max = otap_bpdu_max_data();
    otap_buf_set_len(pdu->buf, static_cast<u16>((n < max ? n : max) + OTAP_BPDU_DATA_HEADER_BYTES));
}

u16 otap_bpdu_max_data(void) {
    const u32 max = otap_max_datagram();
    return max > OTAP_BPDU_DATA_HEADER_BYTES ? static_cast<u16>(max - OTAP_BPDU_DATA_HEADER_BYTES)
                                             : 0;
}

u32 otap_fmt_data_pdu(const OtapBroadcastPdu *pdu, char *text, u32 max_len) {
    u32 used = 0;
    text[0] = '\0';
    if (!otap_bpdu_is_data(pdu)) {
        append(text, max_len, &used, "Not broadcast data");
        return used;
    }
    const u32 n = pdu->buf->len > OTAP_BPDU_DATA_HEADER_BYTES
                      ? pdu->buf->len - OTAP_BPDU_DATA_HEADER_BYTES
                      : 0;
    append(text, max_len, &used, "Data[%d]: sufi=%08X, block=%d ", static_cast<int>(n),
           get_be(pdu->buf, 3, 4), static_cast<int>((get8(pdu->buf, 0) & 0x0Fu) << 16 |
                                                    get_be(pdu->buf, 1, 2)));
    u32 shown = 0;
    while (shown < n && used + 6 < max_len) {
        append(text, max_len, &used, "%02X ", pdu->buf->data[OTAP_BPDU_DATA_HEADER_BYTES + shown]);
        ++shown;
    }
    if (shown < n) {
        append(text, max_len, &used, "...");
    }
    return used;
}

u32 otap_fmt_broadcast_ctrl(const OtapBroadcastPdu *pdu, char *text, u32 max_len) {
    u32 used = 0;
    text[0] = '\0';
    if (otap_bpdu_is_data(pdu)) {
        append(text, max_len, &used, "Not broadcast control");
        return used;
    }
    const u32 sufi = get_be(pdu->buf, 1, 4);
    switch (get8(pdu->buf, 0) & 0x0F) {
    case OTAP_CTRL_HOLE_LIST: {
        append(text, max_len, &used, "HoleList sufi=%08X ", sufi);
        OtapHoleRange *list = otap_bpdu_holes(pdu);
        u32 entries = 0;
        for (const OtapHoleRange *r = list; r != nullptr && entries + 11 < max_len; r = r->next) {
            const u32 before = used;
            append(text, max_len, &used, "(%d,%d),", static_cast<int>(r->first),
                   static_cast<int>(r->last));
            entries += used - before;
        }
        otap_hole_range_free_list(list);
        break;
    }
    case OTAP_CTRL_DONE: append(text, max_len, &used, "Done sufi=0x%08X", sufi); break;
    case OTAP_CTRL_ABORT:
        append(text, max_len, &used, "Abort(%d) sufi=%08X", static_cast<int>(get8(pdu->buf, 8)),
               sufi);
        break;
    default: append(text, max_len, &used, "unknown broadcast control"); break;
    }
    return used;
}
