// ui/engine/ui_countdown.cpp
#include "ui/engine/ui_countdown.h"

#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_util.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_countdown.h"

namespace {

constexpr u32 UNLOCK_MODE = 5;

u32 g_kind;
u32 g_value;
u8 g_head = UI_HEAD_INDEX_NONE;

}  // namespace

u32 ui_countdown_value_get(void) { return g_value; }
u32 ui_countdown_kind_get(void) { return g_kind; }

void ui_countdown_clear(void) {
    g_kind = 0;
    g_value = 0;
}

u32 ui_countdown_has_event(u32 kind) { return kind >= 3 && kind <= 5 ? 1 : 0; }

u32 ui_countdown_uses_dialog(u32 kind) {
    if (kind == 3 || kind == 4) {
        return ui_hs_any_lock_d();
    }
    return kind == 5 ? 1 : 0;
}

u32 ui_countdown_is_shown(u32 kind) {
    if (kind >= 1 && kind <= 4) {
        return ui_hs_any_lock_d();
    }
    return kind == 5 ? 1 : 0;
}

u32 ui_countdown_active(void) {
    if (ui_emerg_active() != 0 || g_value == 0) {
        return 0;
    }
    return ui_countdown_is_shown(g_kind) & 1;
}

void ui_countdown_start(u32 kind) {
    if (g_kind != 0) {
        return;
    }
    g_kind = kind;
    g_value = UI_COUNTDOWN_FULL;
    if (ui_emerg_active() != 0 || ui_get_mode() == UNLOCK_MODE) {
        return;
    }
    if (ui_countdown_has_event(kind) != 0) {
        UiPostEvent(1, UI_COUNTDOWN_EVENT, 0);
    }
    if (ui_countdown_uses_dialog(kind) != 0) {
        scr_countdown_dialog_open(kind);
    } else if (ui_countdown_is_shown(kind) != 0) {
        ui_refresh_tick();
    }
}

void ui_countdown_update(void) {
    u32 entry[3] = {};
    ui_hs_oldest_stamp(&g_head, entry);
    const u32 kind = entry[0];
    if (kind == 0) {
        return;
    }
    if (kind != g_kind) {
        scr_countdown_dialog_close();
        ui_countdown_clear();
        ui_countdown_start(kind);
    }
    const u32 total_s = entry[1] / 1000;
    g_value = total_s == 0 ? 0 : (UI_COUNTDOWN_FULL * (entry[2] / 1000)) / total_s;
    scr_countdown_dialog_redraw();
}

void ui_countdown_stop(u32 kind) {
    if (kind != g_kind) {
        return;
    }
    scr_countdown_dialog_close();
    ui_refresh_tick();
    UiPostEvent(0, UI_COUNTDOWN_EVENT, 0);
    if (g_head != UI_HEAD_INDEX_NONE) {
        ui_hs_clear_stamp(g_head);
    }
    g_head = UI_HEAD_INDEX_NONE;
    ui_countdown_clear();
    ui_countdown_update();
}

void ui_on_countdown_request(const TaskMessage *msg) {
    if (msg->length < 17) {
        return;
    }
    const u32 kind = uimsg_u32(msg, 12);
    if (uimsg_u8(msg, 16) != 0) {
        ui_countdown_start(kind);
    } else {
        ui_countdown_stop(kind);
    }
}

void ui_on_countdown_report(const TaskMessage *msg) {
    u8 index = UI_HEAD_INDEX_NONE;
    if (msg->length < 13 || ui_head_from_node(uimsg_src_node(msg), &index) == 0) {
        return;
    }
    // The entries the message holds, whatever count it claims.
    const u32 room = msg->length > 16 ? (msg->length - 16) / UI_COUNTDOWN_ENTRY_BYTES : 0;
    const u32 count = uimsg_u8(msg, 12) < room ? uimsg_u8(msg, 12) : room;
    u32 chosen[3] = {};
    for (u32 i = 0; i < count; ++i) {
        const u32 at = 16 + i * UI_COUNTDOWN_ENTRY_BYTES;
        const u32 kind = uimsg_u32(msg, at);
        const u32 remaining = uimsg_u32(msg, at + 8);
        if (kind != 0 && (chosen[0] == 0 || remaining < chosen[2])) {
            chosen[0] = kind;
            chosen[1] = uimsg_u32(msg, at + 4);
            chosen[2] = remaining;
        }
    }
    ui_hs_set_stamp(index, chosen);
    ui_countdown_update();
}
