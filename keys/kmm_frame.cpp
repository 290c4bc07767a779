// keys/kmm_frame.cpp: the frame of a key-management message.
//
// Screening of a received header, in this order: at least 7 bytes; the length field within the
// data and at least as long as the header the format implies (RSIs, number, MAC field); the
// message-number and MAC bits by id; the response kind by id and transport; the destination one
// of the radio's own RSIs (or every radio), never the KMF's; the source the KMF unless the
// message arrived on a local transport. The fields are parsed into locals and enter the header
// record only when the message is accepted.
#include "keys/kmm_frame.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/kmm_mac.h"
#include "keys/kmm_rsi.h"
#include "keys/kmm_tables.h"
#include "keys/kmm_transport.h"

namespace {

KmmHeaderRecord g_header;

// Reads n bytes big-endian; a short read is recorded and gives what was read.
u32 read_be(ByteBuffer *b, u16 n) {
    u8 bytes[4] = {};
    const u16 got = bbuf_read(b, bytes, n);
    if (got != n) {
        evlog_record(KMM_FRAME_EVLOG_SHORT_READ, SYS_HERE(), bbuf_read_pos(b), n);
    }
    u32 v = 0;
    for (u16 i = 0; i < n; ++i) {
        v = v << 8 | bytes[i];
    }
    return v;
}

void write_be(ByteBuffer *b, u32 value, u16 n, u8 id, u32 field) {
    u8 bytes[4];
    for (u16 i = 0; i < n; ++i) {
        bytes[i] = static_cast<u8>(value >> (8 * (n - 1 - i)));
    }
    if (bbuf_write(b, bytes, n) != n) {
        evlog_record(KMM_FRAME_EVLOG_WRITE, SYS_HERE(), id, field);
    }
}


}  // namespace

u32 kmm_mac_field_bytes(u8 mac_bits, u8 mac_length) {
    switch (mac_bits & KMM_MAC_MASK) {
    case KMM_MAC_4: return 4;
    case KMM_MAC_AES: return 5 + u32{mac_length};
    case KMM_MAC_DES: return 7;
    default: return 0;
    }
}

int kmm_parse_header(ByteBuffer *buffer) {
    if (buffer == nullptr) {
        evlog_record(KMM_FRAME_EVLOG_NULL, SYS_HERE(), 0, 0);
        return 0;
    }
    if (bbuf_unread(buffer) < 7) {
        return 0;
    }
    const u16 start = bbuf_read_pos(buffer);
    const u8 id = static_cast<u8>(read_be(buffer, 1));
    const u16 length = static_cast<u16>(read_be(buffer, 2));
    if (bbuf_unread(buffer) < length) {
        return 0;
    }
    const u8 format = static_cast<u8>(read_be(buffer, 1));
    const u8 mn_bits = format & KMM_MN_MASK;
    const u8 mac_bits = format & KMM_MAC_MASK;
    // The transport the message arrived on: the key-fill link, or the local IP session once it
    // is up, is local; a session still being opened is not.
    const u8 transport = kmm_transport_arrival_kind();
    const bool local = kmm_transport_is_local() != 0;

    // The length must hold the header the format implies and the MAC field at its end.
    u8 mac_length = 0;
    if (mac_bits == KMM_MAC_AES) {
        if (length < 5) {
            return 0;
        }
        bbuf_peek(buffer, static_cast<u16>(start + 3 + length - 5), &mac_length, 1);
        if (mac_length == 0 || mac_length > KMM_MAC_MAX_BYTES) {
            return 0;
        }
    }
    const u32 floor = 1 + 3 + 3 + kmm_message_number_bytes(format) +
                      kmm_mac_field_bytes(mac_bits, mac_length);
    if (length < floor) {
        return 0;
    }

    if (!local && kmm_id_requires_message_number(id) && mn_bits == KMM_MN_NONE) {
        return 0;
    }
    if (mn_bits != KMM_MN_NONE && mac_bits == KMM_MAC_NONE) {
        return 0;
    }
    const u8 required = kmm_required_response_kind(id, transport);
    if (required != KMM_RESPONSE_ANY && (format & KMM_RESPONSE_MASK) != required) {
        return 0;
    }

    const u32 destination = read_be(buffer, 3);
    if (destination == 0) {
        return 0;
    }
    if (destination != KMM_RSI_BROADCAST) {
        const u8 klass = kmm_classify_rsi(destination);
        if (klass != RSI_CLASS_UNIT && klass != RSI_CLASS_GROUP) {
            return 0;  // the KMF's own RSI never addresses the radio
        }
        if (destination != kmm_read_rsi(klass)) {
            return 0;
        }
    }
    const u32 source = read_be(buffer, 3);
    if (!local && source != kmm_read_rsi(RSI_CLASS_KMF)) {
        return 0;
    }
    const u32 number = kmm_read_message_number_field(buffer, format);

    g_header.rx_message_id = id;
    g_header.rx_length = length;
    g_header.rx_format = format;
    g_header.rx_destination_rsi = destination;
    g_header.rx_message_number = number;
    g_header.peer_rsi = source;
    return 1;
}

void kmm_write_header(ByteBuffer *buffer, u8 message_id, bool answer_requested) {
    if (buffer == nullptr) {
        evlog_record(KMM_FRAME_EVLOG_NULL, SYS_HERE(), message_id, 0);
    }
    g_header.tx_message_id = message_id;
    const u8 mac_bits = kmm_mac_prepare_outgoing(message_id);
    const u8 mn_bits =
        kmm_requires_message_number(message_id) != 0 && mac_bits != KMM_MAC_NONE ? KMM_MN_16 : 0;
    const bool immediate =
        message_id == KMM_ID_DEREGISTRATION || (message_id == KMM_ID_HELLO && answer_requested);
    const u8 format = static_cast<u8>((immediate ? KMM_RESPONSE_IMMEDIATE : 0) | mn_bits | mac_bits);
    g_header.tx_format = format;

    u32 number = g_header.rx_message_number;  // a response echoes its request's number
    if (message_id == KMM_ID_REGISTRATION || message_id == KMM_ID_DEREGISTRATION ||
        message_id == KMM_ID_UNABLE_TO_DECRYPT) {
        kmm_next_tx_message_number(message_id, &number);
    }
    if (buffer == nullptr) {
        return;
    }
    write_be(buffer, message_id, 1, message_id, 0);
    write_be(buffer, KMM_LENGTH_PLACEHOLDER, 2, message_id, 1);
    write_be(buffer, format, 1, message_id, 3);
    write_be(buffer, g_header.peer_rsi & RSI_MAX, 3, message_id, 4);
    write_be(buffer, kmm_read_rsi(RSI_CLASS_UNIT) & RSI_MAX, 3, message_id, 7);
    kmm_write_message_number(buffer, format, number);
}

u8 kmm_rx_message_id(void) { return g_header.rx_message_id; }
u8 kmm_rx_response_kind(void) { return g_header.rx_format & KMM_RESPONSE_MASK; }
u8 kmm_rx_mn_bits(void) { return g_header.rx_format & KMM_MN_MASK; }
u8 kmm_rx_mac_bits(void) { return g_header.rx_format & KMM_MAC_MASK; }
u32 kmm_rx_message_number(void) { return g_header.rx_message_number; }
u32 kmm_rx_destination_rsi(void) { return g_header.rx_destination_rsi; }
u16 kmm_rx_total_length(void) { return static_cast<u16>(g_header.rx_length + 3); }
u8 kmm_tx_message_id(void) { return g_header.tx_message_id; }
u8 kmm_tx_response_kind(void) { return g_header.tx_format & KMM_RESPONSE_MASK; }
u8 kmm_tx_mn_bits(void) { return g_header.tx_format & KMM_MN_MASK; }
u8 kmm_tx_mac_bits(void) { return g_header.tx_format & KMM_MAC_MASK; }
u32 kmm_peer_rsi(void) { return g_header.peer_rsi; }
void kmm_set_peer_rsi(u32 rsi) { g_header.peer_rsi = rsi; }
void kmm_frame_reset_for_tests(void) { g_header = {}; }
