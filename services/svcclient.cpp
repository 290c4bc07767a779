// services/svcclient.cpp
#include "services/svcclient.h"

#include <cstring>

#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"

namespace {

constexpr u32 FIELD_OWN_ADDRESS = db_field_id(1, 0x09, 0x04);  // 0x10904
constexpr u32 HEADER_BYTES = 13;       // bytes 2 to 14: "s", type, length, 0, spare, address
constexpr u32 SHORT_HEADER_BYTES = 8;  // types 8 to 12 carry a shorter header
constexpr u32 ADDRESS_AT = 7;
constexpr u32 DATA_AT = 15;
constexpr u8 TYPE_LONG = 4;

struct State {
    SvcclientOps ops{};
    u32 indication = 1;
};
State g;

u8 block_byte(const u16 *block, u32 count, u32 at) {
    if (at / 2 >= count) {
        return 0;
    }
    const u16 w = block[at / 2];
    return at % 2 == 0 ? static_cast<u8>(w >> 8) : static_cast<u8>(w);
}

char hex_digit(u32 v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10)); }

s32 hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

void svcclient_set_ops(const SvcclientOps &ops) { g.ops = ops; }

u32 svcclient_build_frame(u32 count, const u16 *block, FrameRecord *record, u32, u32) {
    if (block == nullptr || record == nullptr || count == 0) {
        return 0;
    }
    const u32 length = block[0];
    const u8 type_byte = block_byte(block, count, 3);
    const u8 size = block_byte(block, count, 4);
    u8 cls = 0;
    u8 type = 0;
    tmsg_split_type_byte(type_byte, &cls, &type);
    const bool short_header = type >= 8 && type <= 12;
    const u32 header = short_header ? SHORT_HEADER_BYTES : HEADER_BYTES;
    if (length > SVCCLIENT_BLOCK_BYTES_MAX || block_byte(block, count, 5) != 0 ||
        (type == 0 && cls == 0 && size != length) || size < header) {
        return 0;
    }
    // The claimed length decides whether a frame text is made; the characters copied never
    // reach past the block's own bytes.
    const u32 claimed = size - header;
    const u32 present = 2 * count > DATA_AT ? 2 * count - DATA_AT : 0;
    const u32 data = claimed < present ? claimed : present;
    const u32 limit = type == TYPE_LONG ? SVCCLIENT_TEXT_MAX_LONG : SVCCLIENT_TEXT_MAX;
    if (type == SVCCLIENT_TYPE_CONTINUED) {
        // The data characters go behind the previous block's, as far as the text holds them.
        u32 at = record->length;
        for (u32 i = 0; i < data && at < TMSG_FRAME_TEXT; ++i, ++at) {
            record->text[at] = static_cast<char>(block_byte(block, count, DATA_AT + i));
        }
        record->length = static_cast<u8>(at);
        return 1;
    }
    record->type_class = static_cast<u8>(type << 3 | (cls & 0x07));
    for (u32 i = 0; i < 8; ++i) {
        record->address[i] = static_cast<char>(block_byte(block, count, ADDRESS_AT + i));
    }
    if (claimed > limit) {
        record->length = 0;
        record->second_length = 0;
        return 1;
    }
    record->text[0] = 's';
    record->text[1] = hex_digit(data >> 4 & 0x0F);
    record->text[2] = hex_digit(data & 0x0F);
    for (u32 i = 0; i < data; ++i) {
        record->text[3 + i] = static_cast<char>(block_byte(block, count, DATA_AT + i));
    }
    record->length = static_cast<u8>(3 + data);
    record->second_length = record->length;
    return 1;
}

void svcclient_deliver_frame(u32 wildcard, u32, u32 source, u32 cls) {
    // The acknowledgement option is not offered by this radio's clients: a frame is reported,
    // never answered. A text (class 2) is handed over as a received text too.
    if (cls == SVCCLIENT_CLASS_TEXT) {
        tmsg_store_rx_text(source);
    }
    if (g.indication != 0) {
        tmsg_post_rx_indication(wildcard);
    }
    if (g.ops.accessory_attached == nullptr || g.ops.accessory_attached() == 0) {
        tmsg_post_rx_event(wildcard, source);
    }
}

u32 svcclient_frame_length(const FrameRecord *record, u32 *length) {
    *length = 0;
    if (record == nullptr || record->length < 3 || record->text[0] != 's') {
        return 0;
    }
    const s32 hi = hex_value(record->text[1]);
    const s32 lo = hex_value(record->text[2]);
    if (hi < 0 || lo < 0) {
        return 0;
    }
    *length = static_cast<u32>(hi << 4 | lo);
    return 1;
}

void svcclient_own_address(char out[8]) {
    // Read from the programming when asked, so a reprogrammed alias holds at once.
    char text[9] = {};
    if (db_initialised() && db_is_open(1)) {
        db_read_string(nullptr, FIELD_OWN_ADDRESS, 0, 8, 0, text, false);
    }
    std::memcpy(out, text, 8);
}

u32 svcclient_data_state(void) { return g.ops.data_state != nullptr ? g.ops.data_state() : 0; }

void svcclient_set_indication(u32 on) { g.indication = on != 0 ? 1 : 0; }

void svcclient_reset(void) { g = State{}; }
