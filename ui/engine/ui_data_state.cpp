// ui/engine/ui_data_state.cpp
#include "ui/engine/ui_data_state.h"

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "storage/nv_store.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/ui_low.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_mirror.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u32 KEY_FUNCTION_DATA = 59;
constexpr u32 DIALOG_KIND = 0x92;
constexpr u32 TEXT_CALL = 0x11C;
constexpr u32 TEXT_IDLE = 0x11D;
constexpr u32 TEXT_DATA = 0x21E;
constexpr u32 TEXT_DATA_READY = 0x21F;
constexpr u32 TEXT_INVALID = 0x220;
constexpr u32 TEXT_BYTES = 41;

// The state itself is the head's two-way state in its state record (2 until set).
struct DataState {
    u32 last_kind;
    u8 alternation;
};
constexpr DataState kStart{0, 1};
DataState g_ds = kStart;

u32 stored(void) {
    u8 b[4] = {};
    nv_read(UI_DATA_STATE_NV_ITEM, b, sizeof b);
    return be32_get(b);
}

void store(u32 v) {
    if (stored() == v || !nv_begin()) {
        return;
    }
    u8 b[4];
    be32_put(b, v);
    nv_write(UI_DATA_STATE_NV_ITEM, b, sizeof b);
    nv_end(nullptr);
}

void report(u32 v) {
    UiMessageBuf<20> m(UI_DATA_STATE_MSG);
    m.address(board_local_platform(), 0, board_local_platform(), 0);
    m.put32(12, 0);
    m.put8(16, v == 1 ? 1 : 0);
    msg_send_copy(TASK_PERS, m.msg());
}

}  // namespace

u32 ui_head_data_state(u8 head) { return ui_hs_two_way(head); }

void ui_head_set_data_state(u8 head, u32 state) {
    if (state > 2) {
        evlog_record(UI_DATA_STATE_EVLOG_RANGE, __builtin_return_address(0), head, state);
        return;
    }
    ui_hs_set_two_way(head, state);
}

void ui_data_state_start(void) {
    if (ui_engine_state_not_10() != 0 && ui_startup_word_not_2() == 0) {
        ui_data_state_check();
        return;
    }
    const u32 v = stored();
    if (v != UI_DATA_STATE_UNSET) {
        ui_data_state_set(v);
    } else {
        u8 key = 0;
        u32 flags = 0;
        if (ui_key_find_function(KEY_FUNCTION_DATA, &key, &flags) != 0) {
            ui_data_state_set(0);
        }
    }
}

void ui_data_state_set(u32 v) {
    const u8 h = ui_current_head();
    if (v > 2) {
        ui_head_set_data_state(h, v);  // recorded; neither reported nor stored
        return;
    }
    const u32 m = ui_head_data_state(h);
    bool apply = true;
    if (v == UI_DATA_STATE_UNSET) {
        if (m == UI_DATA_STATE_UNSET) {
            v = stored();
            v = v == UI_DATA_STATE_UNSET ? 0 : v;
        } else {
            apply = false;
        }
    }
    if (apply) {
        ui_head_set_data_state(h, v);
        report(v);
        store(v);
    }
    if (ui_get_mode() == UI_MODE_NORMAL) {
        ui_data_state_check();
    }
    ui_light_restart(1);
}

void ui_data_state_check(void) {
    const u8 h = ui_current_head();
    if (ui_head_kind(h) == 2 || ui_head_data_state(h) == 1) {
        ui_data_state_notice();
    } else {
        ui_data_state_invalid_notice(ui_engine_state_not_10());
    }
}

void ui_data_state_notice(void) {
    char text[TEXT_BYTES] = {};
    if (ui_engine_state_not_10() != 0) {
        if (ui_key_lock_mode() != 0) {
            scr_get_text(TEXT_CALL, text, sizeof text);
            g_ds.alternation = 0;
        } else if (g_ds.alternation == 0) {
            scr_get_text(TEXT_IDLE, text, sizeof text);
            g_ds.alternation = 1;
        }
    }
    if (ui_head_kind(ui_current_head()) == 2) {
        scr_show_dialog_timed(DIALOG_KIND, 1, ui_head_data_ready() != 0 ? TEXT_DATA_READY : TEXT_DATA,
                              text, nullptr, nullptr);
        msg_send_byte(TASK_UIMMI_ENGINE, 0x8002, 0);
    }
}

void ui_data_state_invalid_notice(u32 flag) {
    char text[TEXT_BYTES] = "Invalid chan";
    if (flag != 0) {
        scr_get_text(ui_key_lock_mode() != 0 ? TEXT_CALL : TEXT_IDLE, text, sizeof text);
    }
    scr_show_dialog_timed(DIALOG_KIND, 1, TEXT_INVALID, text, nullptr, nullptr);
}

void ui_data_state_track(void) {
    const u8 h = ui_current_head();
    const u32 kind = ui_head_kind(h);
    if (ui_hs_spare_flag_a(h) == 0) {
        if (kind == 2 && g_ds.last_kind != 2 && ui_head_data_state(h) == 1) {
            ui_data_state_notice();
        } else if (kind == 0 && g_ds.last_kind != 0 && ui_head_data_state(h) == 1) {
            ui_data_state_invalid_notice(0);
        }
    }
    g_ds.last_kind = kind;
}

void ui_data_state_reset(void) { g_ds = kStart; }

u8 ui_head_data_ready(void) {
    const u8 h = ui_current_head();
    return ui_head_data_state(h) == 1 && ui_head_kind(h) == 2 ? 1 : 0;
}

u32 ui_engine_state_not_10(void) { return ui_get_mode() != UI_MODE_SHUTDOWN ? 1 : 0; }
u32 ui_startup_word_not_2(void) { return ui_start_mode_get() != UI_START_HALT ? 1 : 0; }
