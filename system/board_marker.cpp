// system/board_marker.cpp: the image label and the board marker.
#include "system/board_marker.h"

#include <algorithm>

#include "storage/region1_layout.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "board/platform.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/hw/regbus.h"
#include "radio_hw/audio.h"
#include "runtime/identity.h"
#include "storage/flash.h"
#include "storage/spiflash.h"

namespace {

constexpr u8 kLabelSignature[] = {0x2A, 0x2F, 0x69, 0x42, 0x62, 0x62, 0x45, 0x6C, 0x2F, 0x2A};
constexpr u8 kMarkerSignature[] = {0x2A, 0x2F, 0x69, 0x42, 0x62, 0x62, 0x45, 0x6C,
                                   0x2F, 0x2A, 0x53, 0x43};
constexpr char MARKER_TEXT_LEAD = 'T';
constexpr u8 MARKER_COUNT_MAX = 15;
constexpr u8 MARKER_FLAG_SET = 1;
constexpr u32 MARKER_ALIGN = 4;
constexpr u32 VERSION_TEXT_BYTES = 16;  // "255.255.255.0255"

u32 align4(u32 offset) { return (offset + MARKER_ALIGN - 1) & ~(MARKER_ALIGN - 1); }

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
    // The marker area ends where the markers of the serial interface begin: a later end is cut
    // there, so the walk never reads their counters as marker items.
    w.end = std::min<u32>(last + 1, REGION1_BOARD_MARKER_END);
    return MarkerStep::GO_ON;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The image label.

void board_marker_read_label(void) {
    const bool bank_b = (reg_read32(BOARD_CONTROL_REG) & BOARD_CONTROL_IMAGE_BANK_B) != 0;
    const u32 address = bank_b ? BOARD_LABEL_ADDRESS_B : BOARD_LABEL_ADDRESS;
    // A small device (or one without SFDP, used as 2 MB) holds no label there: reading it would
    // be fatal at every start.
    const u32 size = spiflash_size();
    if (address > size || size - address < BOARD_LABEL_BYTES) {
        evlog_record(BOARD_MARKER_EVLOG_LABEL_BEYOND_FLASH, SYS_HERE(), address, size);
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
    board_map_marker(static_cast<u32>(board[0]) << 8 | board[1]);  // what the board is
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
    if (recstore_put(BOARD_MARKER_KEYED_KIND, be32_get(record), record + 4,
                                BOARD_MARKER_VALUE_BYTES) == 0) {
        fatal(0, 0, SYS_HERE());
    }
}
