// ui/engine/ui_engine_ops.cpp
#include "ui/engine/ui_engine_ops.h"

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "runtime/identity.h"
#include "runtime/task.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_selectors.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/status_bar.h"

namespace {
const UiListTimerOps *g_list_timer = nullptr;
}  // namespace

namespace {
u32 g_radio_status;
u8 g_radio_status_sent;
constexpr u32 RADIO_STATUS_DARK = 1;
constexpr u32 LIGHT_BLOCK_DARK = 0x1;
constexpr u32 IND_SUPPRESS_DARK = 0x4;
}  // namespace

void ui_radio_status_report(u8 state) {
    TaskMessage *m = uimsg_heap_new(UIMSG_RADIO_STATUS_REPORT, UIMSG_RADIO_STATUS_REPORT_BYTES,
                                    board_local_platform(), 0, board_local_platform(),
                                    board_local_sub_id());
    reinterpret_cast<u8 *>(m)[12] = state;
    msg_send(TASK_PERS, UIMSG_RADIO_STATUS_REPORT, m);
    g_radio_status_sent = state;
}

void ui_radio_status_set(u32 status) {
    if (status == g_radio_status) {
        return;
    }
    g_radio_status = status;
    if (status == RADIO_STATUS_DARK) {
        if (g_radio_status_sent == 0) {
            ui_radio_status_report(1);
        }
        ui_light_hold(LIGHT_BLOCK_DARK);
        ui_ind_suppress(1, IND_SUPPRESS_DARK);
    } else {
        if (g_radio_status_sent != 0) {
            ui_radio_status_report(0);
        }
        ui_light_release(LIGHT_BLOCK_DARK, 0);
        ui_ind_suppress(0, IND_SUPPRESS_DARK);
    }
}

u32 ui_radio_status_get(void) { return g_radio_status; }

// The link mark is set by no part of this system, so the switch only ends a running link.
void scr_head_release(void) { scr_remote_link_switch(0); }
void scr_head_claim(void) { scr_remote_link_switch(0); }

void ui_send_product_code(u8 node) {
    constexpr MessageId ID = 0x1CEB;
    constexpr u32 BYTES = 48;
    constexpr u32 TEXT_MAX = 32;
    const char *code = board_product_code();
    u32 n = 0;
    while (code != nullptr && n < TEXT_MAX && code[n] != '\0') {
        ++n;
    }
    TaskMessage *m = uimsg_heap_new(ID, BYTES, node, 0, board_local_platform(), 0);
    u8 *b = reinterpret_cast<u8 *>(m);
    b[12] = static_cast<u8>(n);
    if (n != 0) {
        __builtin_memcpy(b + 13, code, n);  // the heap message is zeroed: the terminator is there
    }
    msg_send(TASK_PERS, ID, m);
}


void ui_set_list_timer_ops(const UiListTimerOps *ops) { g_list_timer = ops; }

void ui_list_timer_create(MessageId id1, MessageId id2, u32 task) {
    if (g_list_timer != nullptr && g_list_timer->create != nullptr) {
        g_list_timer->create(id1, id2, task);
    }
}

void ui_list_timer_kick(u32 step) {
    if (g_list_timer != nullptr && g_list_timer->kick != nullptr) {
        g_list_timer->kick(step);
    }
}

void ui_status_indicators_disable(void) { scr_status_bar_disable_indicators(); }
void ui_status_indicators_enable(void) { scr_status_bar_enable_indicators(); }

namespace {
// Per head index: the status indicators shown for that head, one bit each.
u64 g_head_indicators[UI_HEAD_MAX];

void head_indicator_set(u8 index, u32 indicator, u8 on, const void *pc) {
    if (indicator >= UI_HEAD_INDICATORS) {
        evlog_record(UI_HEAD_INDICATOR_EVLOG_RANGE, pc, indicator, index);
        return;
    }
    if (index >= UI_HEAD_MAX) {
        return;  // no such head: nothing to show it on
    }
    const u64 bit = u64{1} << indicator;
    const u64 before = g_head_indicators[index];
    g_head_indicators[index] = on != 0 ? (before | bit) : (before & ~bit);
    if (g_head_indicators[index] != before && index == ui_current_head() &&
        indicator < SCR_STATUS_IDS) {
        scr_status_bar_request_refresh(indicator);
    }
}

u8 index_of_node(u8 node) {
    u8 index = UI_HEAD_INDEX_NONE;
    (void)ui_head_from_node(node, &index);
    return index;
}
}  // namespace

void ui_head_indicator_on(u32 indicator, u8 node) {
    head_indicator_set(index_of_node(node), indicator, 1, __builtin_return_address(0));
}
void ui_head_indicator_off(u32 indicator, u8 node) {
    head_indicator_set(index_of_node(node), indicator, 0, __builtin_return_address(0));
}
u8 ui_head_indicator_shown(u8 index, u32 indicator) {
    if (index >= UI_HEAD_MAX || indicator >= UI_HEAD_INDICATORS) {
        return 0;
    }
    return (g_head_indicators[index] >> indicator & 1u) != 0 ? 1 : 0;
}
void ui_head_indicators_reset(void) {
    for (u64 &bits : g_head_indicators) {
        bits = 0;
    }
}
void ui_indicator_on(u32 n) {
    head_indicator_set(ui_current_head(), n, 1, __builtin_return_address(0));
}
void ui_indicator_off(u32 n) {
    head_indicator_set(ui_current_head(), n, 0, __builtin_return_address(0));
}

u32 ui_selector_step_value(void) { return UI_SELECTOR_STEP_NONE; }
u32 ui_selector1_configured(void) { return 0; }

void scr_dual_display_start(void) { scr_dual_display_begin(0); }
void scr_single_display(void) { scr_single_display_return(0); }
void scr_single_display_restart(void) {
    scr_single_display();
    uisvc_display_reselect();
    scr_display_restart();
}


namespace {
u32 g_hold_word;
}  // namespace

void ui_hold_word_set(u32 bits, u8 on) {
    if (on != 0) {
        g_hold_word |= bits;
        return;
    }
    g_hold_word &= ~bits;
    if (g_hold_word == 0) {
        ui_selectors_selection_step();
    }
}
u32 ui_hold_word_get(void) { return g_hold_word; }

