// ui/engine/ui_activity.cpp
#include "ui/engine/ui_activity.h"

#include "runtime/task.h"
#include "ui/engine/uimsg_send.h"

namespace {

constexpr u32 REQUEST_TYPE = 5;
constexpr u32 REQUEST_SUB_TYPE = 3;
constexpr u32 RELEASE_BITS = 0x201;

struct Masks {
    u16 active;
    u16 pending;
};
Masks g_masks;

void request(u8 on, u8 flag) { uimsg_send_1c71(REQUEST_TYPE, REQUEST_SUB_TYPE, on, flag); }

}  // namespace

void ui_activity_set(u32 bits) {
    if ((g_masks.active & bits) != 0) {
        return;
    }
    const u16 before = g_masks.active;
    g_masks.pending = static_cast<u16>(g_masks.pending & ~bits);
    g_masks.active = static_cast<u16>(g_masks.active | bits);
    if (g_masks.pending == 0 && before == 0) {
        request(1, 0);
    }
}

void ui_activity_clear(u32 bits, u32 keep_pending) {
    if ((g_masks.active & bits) == 0) {
        if (keep_pending != 0) {
            g_masks.pending = static_cast<u16>(g_masks.pending & ~bits);
        }
        return;
    }
    g_masks.active = static_cast<u16>(g_masks.active & ~bits);
    u8 flag = 0;
    if (keep_pending != 0) {
        g_masks.pending = static_cast<u16>(g_masks.pending & ~bits);
    } else {
        flag = g_masks.pending == 0 ? 1 : 0;
    }
    if (g_masks.active == 0) {
        request(0, flag);
    }
}

void ui_activity_pending_set(u32 bits) { g_masks.pending = static_cast<u16>(g_masks.pending | bits); }

void ui_activity_pending_clear(u32 bits) {
    if ((g_masks.pending & bits) == 0) {
        return;
    }
    g_masks.pending = static_cast<u16>(g_masks.pending & ~bits);
    if (g_masks.pending == 0) {
        request(0, 1);
        if (g_masks.active != 0) {
            request(1, 1);
        }
    }
}

void ui_activity_release_all(void) {
    ui_activity_clear(RELEASE_BITS, 0);
    ui_activity_done_notify();
}

void ui_activity_done_notify(void) { msg_send_byte(TASK_UIMMI_ENGINE, 0x8026, 0); }

u16 ui_activity_mask(void) { return g_masks.active; }
u16 ui_activity_pending(void) { return g_masks.pending; }
void ui_activity_reset(void) { g_masks = Masks{}; }
