// board/platform_table.cpp: node codes, the platform table, the image label and the board
// marker.
#include "board/platform_table.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "board/platform.h"
#include "platform/byteorder.h"
#include "platform/hw/regbus.h"
#include "radio_hw/audio.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/identity.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/flash.h"
#include "storage/spiflash.h"

namespace {

// Node code by platform type 1 to 5.
constexpr std::array<u8, 5> kNodeByType = {8, 7, 9, 10, 11};
constexpr u8 LOCAL_SUB_ID = 0;
constexpr u8 LOCAL_UNIT_INDEX = 0;

// Slot by node code 7 to 11.
constexpr u8 SLOT_FIRST_NODE = 7;
constexpr std::array<u8, 5> kSlotByNode = {2, 1, 3, 4, 5};

constexpr u8 kLabelSignature[] = {0x2A, 0x2F, 0x69, 0x42, 0x62, 0x62, 0x45, 0x6C, 0x2F, 0x2A};
constexpr u8 kMarkerSignature[] = {0x2A, 0x2F, 0x69, 0x42, 0x62, 0x62, 0x45, 0x6C,
                                   0x2F, 0x2A, 0x53, 0x43};
constexpr char MARKER_TEXT_LEAD = 'T';
constexpr u8 MARKER_COUNT_MAX = 15;
constexpr u8 MARKER_FLAG_SET = 1;
constexpr u32 MARKER_ALIGN = 4;
constexpr u32 VERSION_TEXT_BYTES = 16;  // "255.255.255.0255"

std::array<PlatformRecord, BOARD_PLATFORM_ENTRIES> g_platforms;
bool g_platforms_ready;

u32 align4(u32 offset) { return (offset + MARKER_ALIGN - 1) & ~(MARKER_ALIGN - 1); }

const PlatformRecord *platform_find(u8 type) {
    if (!g_platforms_ready) {
        return nullptr;
    }
    for (const PlatformRecord &r : g_platforms) {
        if (r.type == type) {
            return &r;
        }
    }
    return nullptr;
}

// The board marker as it is walked: region 1 from offset 0 up to the area end.
struct MarkerWalk {
    u32 pos;
    u32 end;  // offset in region 1 where the marker area ends
};

enum class MarkerStep : u8 { GO_ON, NO_MARKER, AREA_END };

void marker_read(u32 offset, u32 length, void *dest) {
    flash_read_or_fatal(FLASH_REGION_PLATFORM, 0, offset, length, dest);
}

// Reads the NUL-terminated text at w.pos (at most BOARD_MARKER_TEXT_MAX bytes, not past the
// area end) and moves past it to the next item. A text cut by the area end ends the walk; one
// of full length without a NUL is fatal.
MarkerStep marker_text(MarkerWalk &w, char *text) {
    if (w.pos >= w.end) {
        return MarkerStep::AREA_END;
    }
    const u32 room = w.end - w.pos;
    const u32 length = room < BOARD_MARKER_TEXT_MAX ? room : BOARD_MARKER_TEXT_MAX;
    marker_read(w.pos, length, text);
    const void *nul = std::memchr(text, 0, length);
    if (nul == nullptr) {
        if (length < BOARD_MARKER_TEXT_MAX) {
            return MarkerStep::AREA_END;
        }
        fatal(0, 0, SYS_HERE());
    }
    w.pos = align4(w.pos + static_cast<u32>(static_cast<const char *>(nul) - text) + 1);
    return MarkerStep::GO_ON;
}

// The fixed-size item at w.pos, when it ends inside the area.
MarkerStep marker_item(MarkerWalk &w, u32 length, void *dest) {
    if (w.pos > w.end || w.end - w.pos < length) {
        return MarkerStep::AREA_END;
    }
    marker_read(w.pos, length, dest);
    w.pos = align4(w.pos + length);
    return MarkerStep::GO_ON;
}

// The head: the signature, the 'T' text and the area end.
MarkerStep marker_head(MarkerWalk &w) {
    u8 signature[sizeof kMarkerSignature];
    marker_read(0, sizeof signature, signature);
    if (std::memcmp(signature, kMarkerSignature, sizeof signature) != 0) {
        return MarkerStep::NO_MARKER;
    }
    // Until the area end is known the walk may read up to the end of the region's block.
    w.pos = sizeof signature;
    w.end = 1u << flash_region_block_shift(FLASH_REGION_PLATFORM);
    char text[BOARD_MARKER_TEXT_MAX];
    marker_read(w.pos, 1, text);
    if (text[0] != MARKER_TEXT_LEAD) {
        return MarkerStep::NO_MARKER;
    }
    if (marker_text(w, text) != MarkerStep::GO_ON) {
        return MarkerStep::AREA_END;
    }
    u8 word[4];
    if (marker_item(w, sizeof word, word) != MarkerStep::GO_ON) {
        return MarkerStep::AREA_END;
    }
    // The word names the last byte of the area. An address outside region 1 locates nothing:
    // the area then ends before the next item and the walk ends quietly.
    u32 block = 0;
    u32 last = 0;
    if (flash_locate(FLASH_REGION_PLATFORM, be32_get(word), &block, &last) == 0 || block != 0) {
        return MarkerStep::AREA_END;
    }
    w.end = last + 1;
    return MarkerStep::GO_ON;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Node codes.

u8 board_platform_code(u8 type) {
    if (type < 1 || type > kNodeByType.size()) {
        return BOARD_NODE_OTHER;
    }
    return kNodeByType[type - 1];
}

u8 board_platform_slot(u8 code) {
    if (code < SLOT_FIRST_NODE || code - SLOT_FIRST_NODE >= static_cast<int>(kSlotByNode.size())) {
        return BOARD_SLOT_OTHER;
    }
    return kSlotByNode[code - SLOT_FIRST_NODE];
}

u8 board_local_platform(void) { return board_platform_code(board_platform_type()); }

int board_is_local_platform(u8 code) { return code == board_local_platform() ? 1 : 0; }

u8 board_local_sub_id(void) { return LOCAL_SUB_ID; }

void board_put_local_addresses(u8 *to) {
    to[0] = board_local_platform();
    to[1] = board_local_sub_id();
    to[2] = board_local_platform();
    to[3] = board_local_sub_id();
}

u8 board_unit_index(void) { return LOCAL_UNIT_INDEX; }

// ---------------------------------------------------------------------------------------------
// The platform table.

void board_platforms_init(void) {
    for (PlatformRecord &r : g_platforms) {
        r.type = BOARD_PLATFORM_EMPTY;
        r.product[0] = 0;
        r.hostname[0] = 0;
    }
    PlatformRecord &own = g_platforms[0];
    own.type = board_platform_type();
    str_lcpy(own.product, board_product_code(), BOARD_PLATFORM_TEXT_BYTES);
    str_lcpy(own.hostname, sys_get_build_name(), BOARD_PLATFORM_TEXT_BYTES);
    g_platforms_ready = true;
}

int board_platforms_ready(void) { return g_platforms_ready ? 1 : 0; }

const char *board_platform_product(u8 type) {
    const PlatformRecord *r = platform_find(type);
    return r != nullptr ? r->product : nullptr;
}

const char *board_platform_hostname(u8 type) {
    const PlatformRecord *r = platform_find(type);
    return r != nullptr ? r->hostname : nullptr;
}

void board_platform_report(const u8 *record) {
    void *payload = msg_alloc_call(TASK_PERS, board_platform_update, BOARD_PLATFORM_REPORT_BYTES);
    std::memcpy(payload, record, BOARD_PLATFORM_REPORT_BYTES);
    msg_post(TASK_PERS);
}

void board_platform_update(void *report) {
    const u8 *r = static_cast<const u8 *>(report);
    u32 kind = 0;
    std::memcpy(&kind, r + BOARD_REPORT_KIND_OFFSET, sizeof kind);
    if (kind != BOARD_REPORT_PRODUCT_CODE && kind != BOARD_REPORT_BUILD_NAME) {
        return;
    }
    // The text runs to its NUL or to the report's end, whichever comes first.
    char text[BOARD_PLATFORM_TEXT_BYTES] = {};
    const u32 room = BOARD_PLATFORM_REPORT_BYTES - BOARD_REPORT_TEXT_OFFSET;
    for (u32 i = 0; i < room && i + 1 < sizeof text && r[BOARD_REPORT_TEXT_OFFSET + i] != 0; ++i) {
        text[i] = static_cast<char>(r[BOARD_REPORT_TEXT_OFFSET + i]);
    }
    const u8 slot = board_platform_slot(r[BOARD_REPORT_NODE_OFFSET]);
    for (u32 i = 1; i < BOARD_PLATFORM_ENTRIES; ++i) {
        PlatformRecord &e = g_platforms[i];
        if (e.type != slot) {
            continue;
        }
        char *field = kind == BOARD_REPORT_PRODUCT_CODE ? e.product : e.hostname;
        if (field[0] == 0) {
            str_lcpy(field, text, BOARD_PLATFORM_TEXT_BYTES);
        }
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// The image label.

void board_marker_read_label(void) {
    const bool bank_b = (reg_read32(BOARD_CONTROL_REG) & BOARD_CONTROL_IMAGE_BANK_B) != 0;
    const u32 address = bank_b ? BOARD_LABEL_ADDRESS_B : BOARD_LABEL_ADDRESS;
    // A small device (or one without SFDP, used as 2 MB) holds no label there: reading it would
    // be fatal at every start.
    const u32 size = spiflash_size();
    if (address > size || size - address < BOARD_LABEL_BYTES) {
        evlog_record(__LINE__, SYS_HERE(), address, size);
        return;
    }
    u8 label[BOARD_LABEL_BYTES];
    spiflash_read(address, label, sizeof label);
    if (std::memcmp(label, kLabelSignature, sizeof kLabelSignature) != 0 ||
        std::memchr(label + BOARD_LABEL_NAME_OFFSET, 0,
                    BOARD_LABEL_BYTES - BOARD_LABEL_NAME_OFFSET) == nullptr) {
        return;
    }
    char base[BOARD_LABEL_NAME_CHARS + 1];
    str_lcpy(base, reinterpret_cast<const char *>(label + BOARD_LABEL_NAME_OFFSET), sizeof base);
    const u8 *v = label + BOARD_LABEL_VERSION_OFFSET;
    char version[VERSION_TEXT_BYTES + 1];
    std::snprintf(version, sizeof version, "%u.%02u.%02u.%04u", unsigned{v[0]}, unsigned{v[1]},
                  unsigned{v[2]}, unsigned{v[3]});
    sys_set_build_name(base, version);
}

// ---------------------------------------------------------------------------------------------
// The board marker.

void board_marker_check(void) {
    MarkerWalk w{};
    if (marker_head(w) != MarkerStep::GO_ON) {
        return;
    }
    u8 board[BOARD_MARKER_RECORD_BYTES];
    if (marker_item(w, sizeof board, board) != MarkerStep::GO_ON) {
        return;
    }
    if (std::memchr(board + 2, 0, sizeof board - 2) == nullptr) {
        fatal(0, 0, SYS_HERE());  // the board record's text has no terminator
    }
    // Groups of texts, each after its count byte, until the final tag.
    for (;;) {
        u8 lead = 0;
        if (marker_item(w, 1, &lead) != MarkerStep::GO_ON) {
            return;
        }
        if (lead == BOARD_MARKER_FINAL_TAG) {
            break;
        }
        if (lead == 0 || lead > MARKER_COUNT_MAX) {
            fatal(0, 0, SYS_HERE());
        }
        for (u32 i = 0; i < lead; ++i) {
            char text[BOARD_MARKER_TEXT_MAX];
            if (marker_text(w, text) != MarkerStep::GO_ON) {
                return;
            }
        }
    }
    u8 record[BOARD_MARKER_RECORD_BYTES];
    u8 flag = 0;
    if (marker_item(w, sizeof record, record) != MarkerStep::GO_ON ||
        marker_item(w, 1, &flag) != MarkerStep::GO_ON) {
        return;
    }
    if (flag != MARKER_FLAG_SET) {
        fatal(0, 0, SYS_HERE());
    }
    if (audio_store_keyed_value(BOARD_MARKER_KEYED_KIND, be32_get(record), record + 4,
                                BOARD_MARKER_VALUE_BYTES) == 0) {
        fatal(0, 0, SYS_HERE());
    }
}
