// ui/engine/uisvc_acc.cpp: the accessory line and selector, and the kept states of radio
// functions 17 and 98.
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_call_status.h"
#include "ui/engine/uisvc_acc.h"
#include "ui/engine/ui_key_table.h"

#include <cstring>

#include "board/platform_table.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_data_state.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_override.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_link.h"
#include "ui/engine/uisvc_vann.h"
#include "radio_hw/plat_owner.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"

namespace {

constexpr u32 MODE_OFF = 12;  // the engine's off mode
constexpr u32 FUNCTION_17 = 17;
constexpr u32 FUNCTION_98 = 98;
constexpr u32 QUERY_98 = 27;

struct State {
    u8 line;
    u8 owned_here;
    u8 enable;
    u32 mode;
    u8 req_a;
    u8 req_b_recorded;
    u8 req_b;
    u8 feat17;
    u8 feat17_started;
    u8 feat98;
    u8 feat98_announce;
};
constexpr State kStart = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
State g = kStart;
void (*g_apply_level)(void) = nullptr;
Timer *g_retry = nullptr;

u8 g_nv17_held[1];
u8 g_nv98_held[1];
NvSpacedItem g_nv17{UISVC_NV_FEAT17, 1, g_nv17_held, TASK_UIMMI_ENGINE};
NvSpacedItem g_nv98{UISVC_NV_FEAT98, 1, g_nv98_held, TASK_UIMMI_ENGINE};
bool g_nv_registered = false;

void nv_flush(void) {
    nvdefer_spaced_flush(&g_nv17);
    nvdefer_spaced_flush(&g_nv98);
}

// Written on a change, at most once a minute, and at power-down through the flush.
void keep(NvSpacedItem *item, u8 value) {
    if (!g_nv_registered) {
        g_nv_registered = true;
        nvdefer_register(nv_flush);
    }
    nvdefer_spaced_write(item, &value);
}

// The item's value (a change still held for the flash first); fallback while the store is not
// loaded or holds no value.
u8 stored(const NvSpacedItem *item, u8 fallback) {
    u8 v = 0;
    return nvdefer_spaced_read(item, &v) == 1 ? v : fallback;
}

void hal(MessageId id) { msg_send_byte(TASK_HAL, id, 0); }

void apply_level(void) {
    if (g_apply_level != nullptr) {
        g_apply_level();
    }
}

void result_call(void *payload) {
    u32 status = 0;
    std::memcpy(&status, payload, sizeof status);
    uisvc_acc_owner_result(status);
}

void feat98_query_call(void *) { uisvc_feat98_query(); }
void feat98_show_call(void *) { uisvc_feat98_show(); }

void post_engine(void (*fn)(void *)) {
    (void)msg_alloc_call(TASK_UIMMI_ENGINE, fn, 1);  // a call carries at least one byte
    msg_post(TASK_UIMMI_ENGINE);
}

void retry_expired(void) { post_engine(feat98_query_call); }

}  // namespace

void uisvc_acc_set_level_hook(void (*fn)(void)) { g_apply_level = fn; }

void uisvc_acc_line_on(void) {
    g.line = 1;
    hal(UISVC_HAL_ACC_ON);
    apply_level();
}

void uisvc_acc_line_off(void) {
    g.line = 0;
    hal(UISVC_HAL_ACC_OFF);
    apply_level();
}

void ui_acc_line_by_call_state(void) {
    if (ui_call_display_ready() != 0 || ui_call_active() != 0) {
        uisvc_acc_line_off();
    } else {
        uisvc_acc_line_on();
    }
}

void uisvc_acc_refresh(void) {
    if (ui_get_mode() != MODE_OFF) {
        ui_acc_line_by_call_state();
    }
}

void uisvc_acc_on_node(const TaskMessage *msg) {
    if (uimsg_u8(msg, 8) == board_local_platform()) {
        ui_acc_line_by_call_state();
    }
}

void uisvc_acc_on_release(const TaskMessage *msg) {
    if (ui_get_mode() != MODE_OFF) {
        return;
    }
    if (uimsg_u32(msg, 12) != 3 && uimsg_u32(msg, 16) == 1) {
        return;
    }
    uisvc_acc_owner_release();
    ui_acc_line_by_call_state();
}

void uisvc_acc_owner_request(u8 node, u8 want) {
    if (ui_get_mode() == 5 && ui_call_flag2_b5() != 0) {
        return;  // the current head holds the outputs
    }
    if (want == 0) {
        uisvc_acc_owner_release();
        return;
    }
    if (node == board_local_platform()) {
        g.owned_here = 1;
        uisvc_acc_line_off();
        return;
    }
    g.owned_here = 0;
    if (node != plat_owner_node()) {
        plat_owner_request_post(node, uisvc_acc_owner_callback);
    }
}

void uisvc_acc_owner_release(void) {
    if (plat_owner_registered(uisvc_acc_owner_callback) != 0) {
        plat_owner_withdraw_post(uisvc_acc_owner_callback);
    }
}

void uisvc_acc_owner_callback(u32 status) {
    void *payload = msg_alloc_call(TASK_PERS, result_call, sizeof status);
    std::memcpy(payload, &status, sizeof status);
    msg_post(TASK_PERS);
}

void uisvc_acc_owner_result(u32 status) {
    if (status == 1 || status == 5) {
        uisvc_acc_line_on();
    } else if (status == 0) {
        uisvc_acc_line_off();
    }
}

void uisvc_acc_owned_set(u8 flag) { g.owned_here = flag != 0 ? 1 : 0; }

void uisvc_acc_on_feature_level(u32 active, u32 requested) {
    if (g.req_b_recorded == 0 || g.owned_here == 0) {
        return;
    }
    if (active == 0) {
        uisvc_acc_line_off();
    } else if (requested != 0) {
        uisvc_acc_line_on();
    }
}

void uisvc_acc_req_a_set(u8 value) {
    g.req_a = value;
    apply_level();
}

void uisvc_acc_req_b_set(u8 value) {
    if (g.req_b_recorded != 0) {
        return;
    }
    g.req_b = value;
    g.req_b_recorded = 1;
    apply_level();
}

void uisvc_acc_req_b_clear(void) {
    g.req_b = 0;
    g.req_b_recorded = 0;
}

u8 uisvc_acc_req_b_active(void) { return g.req_b_recorded; }

void uisvc_acc_init(void) {
    if (db_is_open(2)) {
        g.enable = ui_config_field(UISVC_ACC_FIELD_ENABLE, 1, 0) != 0 ? 1 : 0;
        g.mode = ui_config_field(UISVC_ACC_FIELD_MODE, 16, 0) & 0xFFFFu;
    } else {
        g.enable = 0;
        g.mode = 0;
    }
    uisvc_acc_select_default();
    ui_acc_line_by_call_state();
}

void uisvc_acc_select(u32 value) {
    if (value <= 2) {
        hal(static_cast<MessageId>(UISVC_HAL_SELECT_0 + value));
    }
}

void uisvc_acc_select_default(void) { uisvc_acc_select(g.enable); }

void uisvc_acc_select_mode(void) {
    const u32 value = g.mode == 0 ? g.enable : g.mode == 2 ? 2 : 0;
    uisvc_acc_select(value);
    uisvc_acc_line_off();
}

u8 uisvc_acc_enabled(void) { return g.enable; }

void uisvc_feat17_set(u8 state, u8 head_byte, u8 node) {
    g.feat17 = state != 0 ? 1 : 0;
    keep(&g_nv17, g.feat17);
    if (head_byte == 0) {
        UiPostEvent(g.feat17, 49, 0);
    }
    if (g.feat17 != 0) {
        ui_head_indicator_on(UISVC_INDICATOR_FEAT17, node);
    } else {
        ui_head_indicator_off(UISVC_INDICATOR_FEAT17, node);
    }
    if (head_byte == 0) {
        scr_refresh_now();
    }
}

u8 uisvc_feat17_state(void) { return g.feat17; }

void uisvc_feat17_restore(void) {
    if (g.feat17_started == 0 && stored(&g_nv17, 0) != 0) {
        g.feat17_started = 1;
        uimsg_send_1c5b(FUNCTION_17, 0, 0);
    }
}

void uisvc_feat98_query(void) {
    if (ui_head_valid(ui_current_head()) == 0) {
        if (g_retry == nullptr || !tmr_is_valid(g_retry)) {
            g_retry = tmr_create_callback(retry_expired);
        }
        tmr_start(g_retry, UISVC_FEAT98_RETRY_MS);
        return;
    }
    if (g_retry != nullptr && tmr_is_valid(g_retry)) {
        tmr_delete(&g_retry);
    }
    g_retry = nullptr;
    u8 key = 0;
    u32 flags = 0;
    if (ui_key_find_function(FUNCTION_98, &key, &flags) == 0 || !db_is_open(2)) {
        return;  // no key carries the function (a closed database: no keys either)
    }
    g.feat98_announce =
        db_read_field(nullptr, UISVC_FEAT98_FIELD_ANNOUNCE, 5, 0, 1, false, false) != 0 ? 1 : 0;
    // The value comes from override slot 4: nothing in the radio raises an engine flag that
    // would send the stored state unannounced instead.
    const u32 slot = ui_override_second(4, 1);
    const u32 value = slot == 0 ? 0 : slot == 2 ? stored(&g_nv98, 1) : 1;
    uimsg_send_1c5b(QUERY_98, value, 0);
}

void uisvc_feat98_on_state(const TaskMessage *msg) {
    if (uimsg_u8(msg, 20) == 0) {
        ui_post_event_code6();
        return;
    }
    g.feat98 = uimsg_u32(msg, 16) == 1 ? 1 : 0;
    keep(&g_nv98, g.feat98);
    post_engine(feat98_show_call);
}

void uisvc_feat98_show(void) {
    ShowTimedNotice(g.feat98 != 0 ? UISVC_NOTICE_FEAT98_ON : UISVC_NOTICE_FEAT98_OFF);
    if (g.feat98_announce != 0) {
        if (uisvc_vann_is_on() != 0) {
            uisvc_vann_feature98_set(g.feat98);
        } else {
            ui_post_event_code5();
        }
    }
    g.feat98_announce = 1;
}

u8 uisvc_feat98_state(void) { return g.feat98; }

u8 uisvc_hook_pass(u8 x) { return x; }
u8 uisvc_hook_pass2(u8 x) { return x; }

void uimsg_send_1cc1(u32 a, u32 b) {
    UiMessageBuf<20> m(UISVC_MSG_1CC1);
    const u8 own = board_local_platform();
    m.address(own, 0, own, 0);
    m.put32(12, a);
    m.put32(16, b);
    msg_send_copy(TASK_PERS, m.msg());
}

void ui_post_msg_8014(void) { msg_send_byte(TASK_UIMMI_ENGINE, 0x8014, 0); }

UisvcAccView uisvc_acc_view(void) {
    return {g.line,   g.owned_here,     g.enable, g.mode,   g.req_a,          g.req_b_recorded,
            g.req_b,  g.feat17,         g.feat17_started, g.feat98, g.feat98_announce};
}

void uisvc_acc_reset_for_tests(void) {
    g = kStart;
    g_apply_level = nullptr;
    g_retry = nullptr;
    g_nv17 = NvSpacedItem{UISVC_NV_FEAT17, 1, g_nv17_held, TASK_UIMMI_ENGINE};
    g_nv98 = NvSpacedItem{UISVC_NV_FEAT98, 1, g_nv98_held, TASK_UIMMI_ENGINE};
    g_nv_registered = false;
}

u32 uisvc_acc_mirroring(void) { return ui_frame_mirroring_enabled(); }
