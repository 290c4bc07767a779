// ui/engine/ui_call_status.cpp
#include "ui/engine/ui_call_status.h"

#include "hooks/evlog.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_display.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/status_bar.h"

namespace {

constexpr u32 CALL_DISPLAY_MS = 1000;
constexpr u8 CALL_DISPLAY_LEVEL = 5;

Timer *g_display_timer = nullptr;
u8 g_display_flag = 0;
u8 g_display_level = CALL_DISPLAY_LEVEL;

const UiHeadState *current_call() {
    const UiHeadState *s = ui_hs_record(ui_current_head());
    return s != nullptr && s->call_active != 0 ? s : nullptr;
}

}  // namespace

u8 ui_current_call_active(void) {
    const UiHeadState *s = current_call();
    return s != nullptr ? s->call_active : 0;
}

u8 ui_current_call_word_a_is_1(void) {
    const UiHeadState *s = current_call();
    return s != nullptr && s->call_word_a == 1 ? 1 : 0;
}

u8 ui_current_call_word_b_state(void) {
    const UiHeadState *s = current_call();
    if (s == nullptr || s->call_word_a != 0 || s->call_word_b == 0) {
        return 0;
    }
    if (s->call_word_b > 3) {
        evlog_record_input(UI_CALL_EVLOG_WORD_B, SYS_HERE(), s->call_word_b, 0);
        return 0;
    }
    return s->call_active;
}

u8 ui_current_call_not_kind_3(void) {
    const UiHeadState *s = current_call();
    return s != nullptr && s->call_kind != 3 ? 1 : 0;
}

u8 ui_call_alert_allowed(void) {
    const UiHeadState *s = ui_hs_record(ui_current_head());
    if (s == nullptr || s->call_word_a != 1) {
        return 1;
    }
    return ui_config_field(UI_CALL_FIELD_ALERT_WORD_A, 1, 0) != 0 ? 1 : 0;
}

void ui_call_state_apply(u32 reason, u8 node) {
    ui_ind19_flag_set(0);
    const UiHeadState *s = current_call();
    if (s == nullptr) {
        return;
    }
    const bool allowed = ui_call_alert_allowed() != 0;
    if (allowed) {
        ui_alert_97_on(reason != 0 ? 1 : 0, node);
    } else if (reason == 0) {
        UiPostEvent(1, 101, 0);
    }
    ui_lamp_on(7, node);
    if (s->call_kind != 3 && allowed) {
        ui_alert_89_on();
    }
}

void ui_call_end_reason(const TaskMessage *m) {
    const u32 reason = uimsg_u32(m, 24);
    if (reason != 2 && reason != 3 && reason != 8 && reason != 13) {
        ui_beep_refused_a();
    }
    if (reason == 12) {
        ShowTimedNotice(539);
    }
}

void ui_call_refused(void) { ui_beep_refused_b(); }

void ui_call_end(u8 node, u8 flag) {
    ui_alert_97_off(node, flag);
    ui_alert_89_off();
    ui_ind19_flag_set(ui_hs_channel_flag(ui_current_head()));
}

void ui_call_start_message(const TaskMessage *m) {
    TaskMessage *c = uimsg_heap_new(uimsg_1c81::ID, uimsg_1c81::BYTES, uimsg_dest_node(m),
                                    uimsg_dest_sub(m), uimsg_src_node(m), uimsg_src_sub(m));
    u8 *b = reinterpret_cast<u8 *>(c);
    b[uimsg_1c81::TEXT_LENGTH] = uimsg_u8(m, uimsg_1cab::BYTE);
    char text[uimsg_1cab::TEXT_ROOM] = {};
    const u32 n = uimsg_text(m, uimsg_1cab::TEXT, uimsg_1cab::TEXT_ROOM, text, sizeof(text));
    __builtin_memcpy(b + uimsg_1c81::TEXT, text, n);
    uimsg_put32(b + uimsg_1c81::VALUE, uimsg_u32(m, uimsg_1cab::VALUE));
    msg_send(TASK_UIMMI_ENGINE, uimsg_1c81::ID, c);
    ui_call_state_apply(uimsg_u8(m, uimsg_1cab::STATE) ^ 1u, uimsg_src_node(m));
}

void ui_head_control_0(u32 owner, u8 node) {
    if (owner == node) {
        uisvc_display_level_step(0, node);
    } else {
        ui_post_event_code6();
    }
}

void ui_head_control_1(u32 owner, u8 node) {
    if (owner == node) {
        uisvc_display_level_step(1, node);
    } else {
        ui_post_event_code6();
    }
}

u8 ui_head_control_2(u32 owner, u8 node) {
    if (owner != node) {
        return 0;
    }
    uisvc_display_level_step(2, node);
    return 1;
}

void ui_head_control_3(u8 node) { uisvc_display_level_step(3, node); }

void ui_call_idle_check(void) {
    if (current_call() == nullptr) {
        ui_ind19_flag_set(0);
    }
}

void ui_call_alert_on_text(void) {
    if (ui_call_alert_allowed() != 0) {
        ui_alert_89_on();
    }
    ui_show_text_71(0);
}

void ui_call_alert_off(void) { ui_alert_89_off(); }
void ui_call_notice_80(void) { ui_alert_92_80(); }

void ui_call_result_alert(u16 x) {
    switch (x) {
    case 0: ui_alert_94_83(); break;
    case 1: ui_alert_93_82(); break;
    case 4: ui_alert_96_85(); break;
    case 5: ui_alert_95_81(); break;
    default: ui_alert_93_81(); break;
    }
}

void ui_accept_or_refuse(u8 ok) {
    if (ok != 0) {
        ui_post_event_code5();
    } else {
        ui_post_event_code6();
    }
}

// The call-display mode service reads the flag and the level; the timer only has to exist
// before its first start, and its expiry changes nothing here.
void ui_call_display_timer_start(void) {
    if (g_display_timer == nullptr) {
        g_display_timer = tmr_create_callback([] {});
    }
    tmr_start(g_display_timer, CALL_DISPLAY_MS);
}

void ui_call_display_timer_stop(void) {
    if (g_display_timer != nullptr) {
        tmr_stop(g_display_timer);
    }
}

void ui_call_display_reset(void) {
    g_display_flag = 0;
    g_display_level = CALL_DISPLAY_LEVEL;
}

u8 ui_call_display_flag_get(void) { return g_display_flag; }
u8 ui_call_display_level_get(void) { return g_display_level; }
u8 ui_call_display_ready(void) {
    return g_display_level == 0 || g_display_level == 1 || g_display_level == 3 ? 1 : 0;
}

void ui_call_status_reset_for_tests(void) {
    g_display_timer = nullptr;
    ui_call_display_reset();
}

// ---------------------------------------------------------------------------------------------
// Small message handlers of the control heads.

namespace {
constexpr u32 BLOCK_AT = 12;
constexpr u32 BLOCK_A_BYTES = 876;
constexpr u32 BLOCK_B_BYTES = 252;
constexpr u8 QUIET_BACKLIGHT_BITS = 4;

// The source head's index, or false when no registered head sent it.
bool source_head(const TaskMessage *m, u8 *index) {
    return ui_head_from_node(uimsg_src_node(m), index) != 0 && ui_head_valid(*index) != 0;
}

void block(const TaskMessage *m, u32 bytes, void (*set)(u8, const u8 *)) {
    u8 index = 0;
    if (m->length < BLOCK_AT + bytes) {
        evlog_record_input(UI_CALL_EVLOG_SHORT, SYS_HERE(), m->id, m->length);
        return;
    }
    if (source_head(m, &index)) {
        set(index, reinterpret_cast<const u8 *>(m) + BLOCK_AT);
    }
}
}  // namespace

void ui_emerg_notice_message(const TaskMessage *m) {
    const u8 select = uimsg_u8(m, 12);
    ui_hs_set_entry_select(ui_current_head(), select);
    if (uimsg_u8(m, 13) != 0) {
        ui_alert_133_132(select, uimsg_src_node(m));
    }
}

void ui_message_text_message(const TaskMessage *m) {
    uisvc_backlight_wake(1);
    ui_show_message_text(m);
}

// 0x1C1D, the answer to a head request: the backlight wakes, then event 76 (byte 12 set) or
// event 77 with notice 76 (byte 12 clear).
void ui_alert_76_wake(void) {
    uisvc_backlight_wake(1);
    ui_post_event_76();
}
void ui_alert_77_wake(void) {
    uisvc_backlight_wake(1);
    ui_alert_77_notice();
}

void ui_event_117_message(const TaskMessage *) { ui_post_event_117(); }
void ui_block_a_message(const TaskMessage *m) { block(m, BLOCK_A_BYTES, ui_hs_set_block_a); }
void ui_block_b_message(const TaskMessage *m) { block(m, BLOCK_B_BYTES, ui_hs_set_block_b); }

void ui_quiet_message(const TaskMessage *m) {
    if (uimsg_u32(m, 12) == 1) {
        ui_events_disable();
        scr_status_bar_disable_indicators();
        uisvc_backlight_force_off(QUIET_BACKLIGHT_BITS);
        scr_head_release();
    }
    uisvc_key23_route_refresh();
    uisvc_apply_display_level();
}
