// board/platform_table.cpp: node codes and the platform table.
#include "board/platform_table.h"

#include <array>
#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "board/platform.h"
#include "runtime/identity.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

// Node code by platform type 1 to 5.
constexpr std::array<u8, 5> kNodeByType = {8, 7, 9, 10, 11};
constexpr u8 LOCAL_SUB_ID = 0;
constexpr u8 LOCAL_UNIT_INDEX = 0;

// Slot by node code 7 to 11.
constexpr u8 SLOT_FIRST_NODE = 7;
constexpr std::array<u8, 5> kSlotByNode = {2, 1, 3, 4, 5};

std::array<PlatformRecord, BOARD_PLATFORM_ENTRIES> g_platforms;
bool g_platforms_ready;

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
