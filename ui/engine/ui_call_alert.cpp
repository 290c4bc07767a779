// ui/engine/ui_call_alert.cpp
#include "ui/engine/ui_call_alert.h"

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_call_status.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_mirror.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_util.h"
#include "ui/engine/uimsg_alert.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_lines.h"
#include "ui/screens/status_bar.h"

namespace {

namespace rec = ui_call_alert_record;

struct KindEvents {
    u32 kind;
    u32 a;
    u32 b;
};
constexpr KindEvents KIND_EVENTS[] = {
    {3, 69, 63},  {18, 69, 63}, {4, 73, 67},  {6, 73, 67},  {5, 70, 64},
    {10, 71, 65}, {11, 72, 66}, {12, 74, 68}, {13, UI_CALL_ALERT_NONE, UI_CALL_ALERT_NONE},
};
constexpr u32 VARIANT_EVENT_B = 192;  // kinds 3 and 18 with a variant

struct Alert {
    u8 flag = 0;
    u32 event = UI_CALL_ALERT_NONE;
    u8 backlight_held = 0;
};
Alert g_alert;
Timer *g_alert_timer = nullptr;

struct Phase {
    u32 ms;  // 0: the period
    u32 event;
};
constexpr Phase PHASES[] = {{7000, UI_CALL_ALERT_NONE}, {3000, UI_CALL_ALERT_NONE}, {0, 140}, {0, 141}};
constexpr u32 ENTRY_BUSY_MS = 4750;
constexpr u32 ENTRY_MS = 9500;
constexpr u32 TONE_REQUEST = 145;

struct Reminder {
    u32 phase = 2;
    u16 period = 0;
    u8 mark = 0;
    u8 req_flag = 0;
};
Reminder g_rem;
Timer *g_rem_timer = nullptr;

void alert_expired(void *) {
    ui_call_alert_stop();
    UiPostEvent(1, 82, 0);
    UiMessageBuf<12> m(UIMSG_CALL_ALERT_TIMEOUT);
    m.address(board_local_platform(), 0, board_local_platform(), board_local_sub_id());
    msg_send_copy(TASK_PERS, m.msg());
}

void rem_start(u32 ms) { tmr_start(g_rem_timer, ms); }

void entry_step(UiHeadState *s) {
    if (s->entry_word != 2) {
        return;
    }
    if (ui_radio_state_busy() != 0 || display_mode_is_1() != 0) {
        rem_start(ENTRY_BUSY_MS);
        return;
    }
    ui_post_event_code5();
    ui_post_event_code5();
    rem_start(ENTRY_MS);
}

void rem_tick(void *) { ui_reminder_step(0); }

}  // namespace

void ui_call_alert_start(const u8 *record) {
    ui_call_alert_stop();
    const u32 kind = be32_get(record + rec::KIND);
    const KindEvents *k = nullptr;
    for (const KindEvents &e : KIND_EVENTS) {
        if (e.kind == kind) {
            k = &e;
        }
    }
    if (k == nullptr) {
        evlog_record_input(UI_CALL_ALERT_EVLOG_KIND, SYS_HERE(), kind, 0);
        return;
    }
    u32 b = k->b;
    if ((kind == 3 || kind == 18) && record[rec::VARIANT] != 0) {
        b = VARIANT_EVENT_B;
    }
    if (kind != 13) {
        UiPostEvent(1, 62, 0);
    }
    uisvc_backlight_hold();
    g_alert.backlight_held = 1;
    const u32 flags = be32_get(record + rec::FLAGS);
    if ((flags & 0x8u) != 0) {
        g_alert.event = UI_CALL_ALERT_NONE;
    } else if ((flags & 0x10u) != 0 || (flags & 0x20u) != 0) {
        const u32 event = (flags & 0x10u) != 0 ? k->a : b;
        if (event != UI_CALL_ALERT_NONE) {  // kind 13 has none to start
            ui_post_event_start(event);
        }
        g_alert.event = event;
    }
    if (g_alert_timer == nullptr || tmr_is_valid(g_alert_timer) == 0) {
        g_alert_timer = tmr_create_callback([] { msg_post_call(TASK_UIMMI_ENGINE, alert_expired); });
    } else {
        tmr_stop(g_alert_timer);
    }
    const u32 timeout_s = be16_get(record + rec::TIMEOUT_S);
    if (timeout_s != 0) {
        tmr_start(g_alert_timer, timeout_s * 1000u);
    }
}

void ui_call_alert_stop(void) {
    if (g_alert_timer != nullptr && tmr_is_valid(g_alert_timer) != 0) {
        tmr_delete(&g_alert_timer);
    }
    UiPostEvent(0, 82, 0);
    UiPostEvent(0, 62, 0);
    if (g_alert.backlight_held != 0) {
        uisvc_backlight_release();
        g_alert.backlight_held = 0;
    }
    if (g_alert.event != UI_CALL_ALERT_NONE) {
        ui_post_event_stop(g_alert.event);
        g_alert.event = UI_CALL_ALERT_NONE;
    }
}

void ui_call_alert_end(void) {
    ui_call_alert_stop();
    UiPostEvent(1, 82, 0);
}

void ui_call_alert_reset(void) {
    g_alert.flag = 0;
    g_alert.event = UI_CALL_ALERT_NONE;
    ui_call_alert_stop();
}

void ui_call_alert_set(u8 flag) { g_alert.flag = flag; }
u8 ui_call_alert_active(void) { return g_alert.flag; }
u32 ui_call_alert_event_get(void) { return g_alert.event; }

void ui_reminder_restart(u8 index, u32 restart) {
    if (g_rem_timer == nullptr) {
        g_rem_timer = tmr_create_callback([] { msg_post_call(TASK_UIMMI_ENGINE, rem_tick); });
    }
    UiHeadState *s = ui_hs_record(index);
    if (s == nullptr) {
        return;
    }
    if (ui_hs_call_flag(index) == 0 &&
        !(s->operating_state == 2 && ui_param_radio_kind_get() == 2)) {
        tmr_stop(g_rem_timer);
        UiPostEvent(0, 140, 0);
        UiPostEvent(0, 141, 0);
        s->entry_flag = 0;
        return;
    }
    if (ui_hs_req_kind_3(index) != 0 && ui_hs_line_kind_class(index) == 0) {
        const u8 b = s->entry_byte;
        if (b != 0 && g_rem.mark == 0) {
            UiPostEvent(1, 140, 0);
        }
        tmr_stop(g_rem_timer);
        g_rem.mark = b;
        if (g_rem.mark == 0) {
            UiPostEvent(0, 140, 0);
        }
        UiPostEvent(0, 141, 0);
        if (s->entry_flag == 0) {
            if (restart == 0) {
                ui_event_tone_start(TONE_REQUEST);
            }
            s->entry_flag = 1;
        }
        return;
    }
    if (s->entry_word != 0) {
        if (tmr_is_running(g_rem_timer) == 0) {
            entry_step(s);
        }
        return;
    }
    if (ui_head_is_current(index) != 0 &&
        (s->entry_flag != 0 || tmr_is_running(g_rem_timer) == 0)) {
        ui_reminder_step(1);
    }
}

void ui_reminder_period_set(u16 ms) { g_rem.period = ms; }

void ui_reminder_step(u32 restart) {
    const u8 h = ui_current_head();
    UiHeadState *s = ui_hs_record(h);
    if (s == nullptr || g_rem_timer == nullptr) {
        return;
    }
    if (restart != 0 && ui_hs_req_kind(h) != 3 && s->entry_flag != 0) {
        g_rem.phase = 1;
    } else if (s->entry_flag != 0) {
        s->entry_flag = 0;
        g_rem.phase = 2;
        ui_refresh_tick();
    } else if (restart != 0) {
        g_rem.phase = 0;
    } else if (g_rem.phase < 3) {
        ++g_rem.phase;
    }
    if (g_rem.phase > 3) {
        fatal(0, 0, SYS_HERE());  // our own phase count: never past 3
    }
    if (s->entry_word != 0) {
        entry_step(s);
        g_rem.phase = 1;
        return;
    }
    if (ui_hs_call_flag(h) != 0 && s->operating_state != 2 && ui_current_call_not_kind_3() != 0) {
        // Until the radio side gives a period the timer stays stopped: a period of 0 would
        // wake the engine at every tick for the whole call.
        if (g_rem.period != 0) {
            rem_start(g_rem.period);
        } else {
            tmr_stop(g_rem_timer);
        }
        g_rem.phase = 1;
        return;
    }
    const Phase &p = PHASES[g_rem.phase];
    if (p.event != UI_CALL_ALERT_NONE && (p.event == 140 || g_rem.period != 0)) {
        UiPostEvent(1, p.event, 0);
    }
    // A period of 0 from the radio side leaves the cycle resting in phase 2 until the next
    // restart, instead of ticking at every timer tick.
    const u32 ms = p.ms != 0 ? p.ms : g_rem.period;
    if (ms != 0) {
        rem_start(ms);
    }
}

u32 ui_reminder_phase_get(void) { return g_rem.phase; }
u32 ui_reminder_timer_running(void) {
    return g_rem_timer != nullptr ? tmr_is_running(g_rem_timer) : 0;
}

void ui_request_text_message(const TaskMessage *m) {
    u8 index = 0;
    if (ui_head_from_node(uimsg_src_node(m), &index) == 0) {
        return;
    }
    constexpr u32 TEXT_AT = 14;
    constexpr u32 TEXT_BYTES = 33;
    char text[TEXT_BYTES] = {};
    g_rem.req_flag = uimsg_u8(m, 12);
    uimsg_text(m, TEXT_AT, TEXT_BYTES, text, sizeof text);
    ui_hs_set_req_text(index, text);
    rotation_restart();
    scr_status_bar_request_refresh_soon();
}

u8 ui_req_flag_get(void) { return g_rem.req_flag; }

u8 ui_req_flag_op_state_2(void) {
    const u8 h = ui_current_head();
    return g_rem.req_flag != 0 && ui_hs_two_way(h) == 1 && ui_hs_operating_state(h) == 2 ? 1 : 0;
}

void ui_call_alert_reset_for_tests(void) {
    g_alert = Alert{};
    g_alert_timer = nullptr;
    g_rem = Reminder{};
    g_rem_timer = nullptr;
}
