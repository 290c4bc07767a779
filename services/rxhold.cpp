// services/rxhold.cpp
#include "services/rxhold.h"

#include <cstring>

#include "features/feat_appf.h"
#include "features/feat_rxmode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "services/sreq.h"
#include "services/svc_glue.h"
#include "storage/nv_store.h"
#include "runtime/task.h"
#include "storage/nvdefer.h"
#include "ui/engine/uimsg_send.h"

namespace {

constexpr u32 kHoldMask = 2;
constexpr u32 kEndEvent = 17;

u32 g_hold = 0;

constexpr u8 kNvRowsMap[NVROWS_ROWS] = {0, 1, 2, 3, 4, 5, 15, 6, 7, 8, 9, 10, 11, 12, 13, 14};

struct Rows {
    u8 image[NVROWS_BYTES];  // what the item holds, or will hold once the held write goes out
    u8 held[NVROWS_BYTES];
    bool loaded;
    NvSpacedItem item;
};
Rows g_rows{};

void default_image(u8 *image) {
    for (u32 s = 0; s < NVROWS_ROWS; ++s) {
        be16_put(image + 4 * s, 0xFFFF);
        image[4 * s + 2] = 0;
        image[4 * s + 3] = 0;
    }
}

void flush(void) { nvdefer_spaced_flush(&g_rows.item); }

// The item is read once; one never written stays at its default (a read of it gives the default
// again, so the default costs no write).
void load(void) {
    if (g_rows.loaded) {
        return;
    }
    g_rows.item = NvSpacedItem{NVROWS_ITEM, NVROWS_BYTES, g_rows.held, TASK_PERS};
    nvdefer_register(flush);
    if (nv_read(NVROWS_ITEM, g_rows.image, NVROWS_BYTES) == 0) {
        default_image(g_rows.image);
        std::memcpy(g_rows.held, g_rows.image, NVROWS_BYTES);
    }
    g_rows.loaded = true;
}

bool slot_of(u32 row, u32 *slot) {
    if (row >= NVROWS_ROWS || kNvRowsMap[row] >= NVROWS_ROWS) {
        return false;
    }
    *slot = kNvRowsMap[row];
    return true;
}

}  // namespace

void svc_rxhold_enter(u32 start, u32 x, u32 y, u32 a, u32 b, u32 c) {
    if (g_hold > 1) {
        evlog_record(RXHOLD_EVLOG_STATE, SYS_HERE(), g_hold, 0);
        return;
    }
    g_hold = 1;
    feat_appf_mask_clear(kHoldMask);
    if (start != 0) {
        feat_rxmode_service_start(x, y, a, b, c);
    }
}

void svc_rxhold_leave(u32 user, u32 value, u32 report) {
    const u32 was = g_hold;
    g_hold = 0;
    feat_appf_mask_set(kHoldMask);
    if (user == 1 && was == 0) {
        return;
    }
    feat_rxmode_service_leave(value);
    if (was == 0) {
        return;
    }
    if (report != 0 || svcc_state_is_2_or_12() == 0) {
        const UiCallEvent record{1, 5, value ^ 1u};
        uimsg_report_call_event(&record, 0, 0);
    }
    sreq_end_active_on_event(kEndEvent);
}

void svc_rxhold_leave_flag(u32 report) { svc_rxhold_leave(0, 0, report); }
void svc_rxhold_leave_user(void) { svc_rxhold_leave(1, 0, 1); }

void svc_rxhold_leave_checked(u32 value) {
    if (g_hold > 1) {
        fatal(g_hold, value, SYS_HERE());  // our own state, never set from outside
    }
    svc_rxhold_leave(0, value, 1);
}

void svc_rxhold_clear(void) { g_hold = 0; }
u32 svc_rxhold_is_on(void) { return g_hold == 1 ? 1 : 0; }
void svc_rxhold_set_state_for_tests(u32 state) { g_hold = state; }

void nvrows_get(u32 row, u16 *value, u8 *flag) {
    u32 slot = 0;
    u16 v = 0xFFFF;
    u8 f = 0;
    if (slot_of(row, &slot)) {
        load();
        v = be16_get(g_rows.image + 4 * slot);
        f = g_rows.image[4 * slot + 2];
    }
    if (value != nullptr) {
        *value = v;
    }
    if (flag != nullptr) {
        *flag = f;
    }
}

void nvrows_set(u32 row, u16 value, u8 flag) {
    u32 slot = 0;
    if (!slot_of(row, &slot)) {
        return;
    }
    load();
    be16_put(g_rows.image + 4 * slot, value);
    g_rows.image[4 * slot + 2] = flag;
    // Written only on a change, at most once a minute; what waits goes out at power-down.
    nvdefer_spaced_write(&g_rows.item, g_rows.image);
}

void nvrows_reset_for_tests(void) { g_rows = Rows{}; }
