// storage/factory_block.cpp
#include "storage/factory_block.h"

#include <cstring>

#include "runtime/identity.h"
#include "storage/flash.h"

namespace {

constexpr u32 FACTORY_HEADER_READ_BYTES = 12;  // the 11 tested bytes and one more
constexpr u32 FACTORY_RECORD_SERIAL = 12;
constexpr u32 FACTORY_RECORD_BT_ADDRESS = 32;
constexpr u32 FACTORY_RECORD_DATE = 38;
constexpr u32 FACTORY_DATE_CHARS = 8;
// Bytes that must follow the record's length word for each field: the field's end less the
// length word.
constexpr u32 FACTORY_SERIAL_NEEDS = 14;
constexpr u32 FACTORY_BT_NEEDS = 36;
constexpr u32 FACTORY_DATE_NEEDS = 44;

// length bytes at offset of region 0; false when the read fails.
bool factory_read(u32 offset, u32 length, void *dest) {
    const u32 shift = flash_region_block_shift(FLASH_REGION_FACTORY);
    return flash_read(FLASH_REGION_FACTORY, offset >> shift, offset & ((1u << shift) - 1), length,
                      dest) == 1;
}

bool factory_header_at(u32 offset) {
    u8 header[FACTORY_HEADER_READ_BYTES];
    return factory_read(offset, sizeof header, header) &&
           std::memcmp(header, FACTORY_BLOCK_MAGIC, FACTORY_BLOCK_MAGIC_BYTES) == 0;
}

}  // namespace

void factory_block_read(void) {
    u32 base = FACTORY_BLOCK_OFFSET;
    if (!factory_header_at(base)) {
        base = FACTORY_BLOCK_OFFSET_ALT;
        if (!factory_header_at(base)) {
            return;
        }
    }

    char text[FACTORY_BLOCK_TEXT_BYTES];
    if (!factory_read(base + FACTORY_BLOCK_TEXT_OFFSET, sizeof text, text)) {
        return;
    }
    const void *end = std::memchr(text, 0, sizeof text);
    if (end == nullptr) {
        return;
    }
    board_set_product_code(text);
    const u32 text_length = static_cast<u32>(static_cast<const char *>(end) - text);

    const u32 record = (base + 18 + text_length) & ~3u;
    u8 word[2];
    if (!factory_read(record, sizeof word, word)) {
        return;
    }
    const s32 after_length = 2 * (s32{word[0]} << 8 | word[1]) - 2;

    if (after_length < s32{FACTORY_SERIAL_NEEDS}) {
        return;
    }
    u8 serial[4];
    if (!factory_read(record + FACTORY_RECORD_SERIAL, sizeof serial, serial)) {
        return;
    }
    // Stored low 16-bit word first.
    board_set_serial_number(u32{serial[2]} << 24 | u32{serial[3]} << 16 | u32{serial[0]} << 8 |
                            serial[1]);

    if (after_length < s32{FACTORY_BT_NEEDS}) {
        return;
    }
    u8 address[BOARD_BT_ADDRESS_BYTES];
    if (!factory_read(record + FACTORY_RECORD_BT_ADDRESS, sizeof address, address)) {
        return;
    }
    board_set_bt_address(address);

    if (after_length < s32{FACTORY_DATE_NEEDS}) {
        return;
    }
    char date[FACTORY_DATE_CHARS + 1] = {};
    if (!factory_read(record + FACTORY_RECORD_DATE, FACTORY_DATE_CHARS, date)) {
        return;
    }
    board_set_build_date(date);
}
