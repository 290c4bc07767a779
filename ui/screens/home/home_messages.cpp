// ui/screens/home/home_messages.cpp: the home screen's handling of the UI messages that reach the
// active screen chain and of the engine's internal messages.
#include "ui/engine/ui_call.h"
#include "ui/screens/home/home_messages.h"

#include <cstring>

#include "hooks/evlog.h"
#include "runtime/timer.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/home/home_calls.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_info.h"
#include "ui/screens/home/home_views.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_info_dialogs.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_position.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/home/home_lines.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/home_stores.h"
#include "ui/screens/list_browse.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"
#include "runtime/task.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 UI_MODE_NORMAL_ID = 6;
constexpr u32 UI_MODE_EMERGENCY_ID = 5;
constexpr u32 EVENT_NEW_MESSAGE = 142;
constexpr u32 FIX_AT = 124;
constexpr u32 TEXT_LABEL_FIXED = 300;
constexpr u32 TEXT_NOTICE_EVENT8 = 260;

struct Talk {
    char text[HOME_TALK_TEXT_BYTES];
    char text_b[HOME_TALK_TEXT_BYTES];
    u8 flag;
    u8 number;
    u32 last_event142_ms;
    u8 event142_seen;
};
Talk g_talk;

void text_at(const TaskMessage *m, u32 offset, char *dst, u32 size) {
    const u32 n = uimsg_copy_out(m, offset, dst, size - 1);
    dst[n] = '\0';
}

void new_message(PwWindow *w, HomeRecord *r, const TaskMessage *m) {
    const u32 kind = uimsg_u32(m, 12);
    if (kind == 1) {
        if (ui_emerg_active() == 0) {
            const u32 which = uimsg_u32(m, 296);
            if (which == 1) {
                home_notice_set(5);
            } else if (which == 2) {
                home_notice_set(6);
            }
            const u32 now = static_cast<u32>(sys_time_ms());
            if (uimsg_u32(m, 300) == 1 &&
                (g_talk.event142_seen == 0 || now - g_talk.last_event142_ms > HOME_EVENT142_GAP_MS)) {
                ui_post_event_start(EVENT_NEW_MESSAGE);
                g_talk.last_event142_ms = now;
                g_talk.event142_seen = 1;
            }
            home_compose(r, w);
        }
    } else if (kind == 0) {
        ui_request_clear(ui_current_head());
        home_notice_clear_56();
        home_after_call_flag_set(0);
        home_compose(r, w);
    } else if (kind > 4) {
        evlog_record(HOME_MSG_EVLOG_1CAE_KIND, CALLER, kind, 0);
    }
}

void emergency_status(PwWindow *w, HomeRecord *r, const TaskMessage *m) {
    const u32 status = uimsg_u32(m, 12);
    if (ui_get_mode() != UI_MODE_EMERGENCY_ID && status != 4 && status != 5 && status != 19) {
        scr_close_pending_set();
    }
    switch (status) {
    case 0:
        home_label_mode_set(1);
        home_compose(r, w);
        break;
    case 2:
        switch (uimsg_u32(m, 20)) {
        case 1: ShowTimedNotice(442); break;
        case 2: ShowTimedNotice(739); break;
        case 3: break;
        default: ShowTimedNotice(625); break;
        }
        home_label_mode_from_flag();
        home_compose(r, w);
        scr_display_timer(0);
        break;
    case 4:
    case 5:
        if (ui_hs_all_emerg_4_or_5() != 0) {
            home_compose(r, w);
        }
        scr_display_timer(0);
        break;
    default:
        break;
    }
}

void label_text(PwWindow *w, HomeRecord *r, const TaskMessage *m) {
    u8 head = 0;
    const bool known = ui_head_from_node(uimsg_src_node(m), &head) != 0;
    const u32 kind = uimsg_u32(m, 12);
    if (kind == 0 && uimsg_u8(m, 16) != 0) {
        char text[HOME_TALK_TEXT_BYTES];
        text_at(m, 17, text, sizeof text);
        if (known) {
            ui_hs_set_label_text(head, text);
        }
        label_source_set(2);
    } else if (kind == 1) {
        char text[HOME_TALK_TEXT_BYTES];
        scr_get_text(TEXT_LABEL_FIXED, text, sizeof text);
        if (known) {
            ui_hs_set_label_text(head, text);
        }
        label_source_set(2);
    } else if (kind != 0) {
        label_source_set(0);
    }
    home_compose(r, w);
}

}  // namespace

void home_on_message(PwWindow *w, HomeRecord *r, const TaskMessage *m) {
    if (browse_on_message(w, r, m) != 0) {
        return;
    }
    const u8 head = ui_current_head();
    switch (m->id) {
    case 0x1C0B:
        // A report during the power-up code's prompt or an access-code check does not start
        // the normal mode: only the code entry ends them.
        if (uimsg_u32(m, 12) == 1 && uimsg_u32(m, 20) == 2 && ui_unlock_switch_blocked() == 0) {
            scr_bars_restore(0);
            ui_set_mode(UI_MODE_NORMAL_ID, 0);
        } else if (uimsg_u32(m, 12) == 6 || uimsg_u32(m, 12) == 7) {
            scr_window_redraw(w);
        }
        break;
    case 0x1C0F: home_call_event(w, r, m); break;
    case 0x1C11: scr_sel_answer(w, uimsg_u16(m, 12)); break;
    case 0x1C13: home_call_status(w, r, m); break;
    case 0x1C20: home_call_update(w, r, m); break;
    case 0x1C21: home_call_end(w, r, m); break;
    case 0x1C2A: ui_call_post_event_165(); break;
    case 0x1C3D: scr_dial_state_notice(m, r); break;
    case 0x1C3F: scr_handle_1c3f(uimsg_u8(m, 12), m); break;
    case 0x1C40:
        if (scr_handle_1c40(m) != 0) {
            scr_entry_announce(static_cast<u16>(r->head.entry_screen_id));
        }
        break;
    case 0x1C48: scr_dial_result_notice(m); break;
    case 0x1C5A: scr_option_reply(m, &r->head); break;
    case 0x1C62:
        if (uimsg_u32(m, 12) == 3 && ui_hs_any_lock_d() != 0 && ui_hs_current_lock_b() == 1) {
            ui_post_refresh_once();
        }
        break;
    case 0x1C72:
        if (uimsg_u32(m, 16) == 0) {
            home_compose(r, w);
            if (ui_key23_held() == 0) {
                entry_delay_stop();
            }
        } else if (uimsg_u32(m, 16) == 1 && ui_hs_operating_state(head) == 3) {
            entry_delay_start();
        }
        break;
    case 0x1C74:
        if (uimsg_u32(m, 12) == 0 && uimsg_u8(m, 16) == 0) {
            scr_pos_not_available();
        }
        break;
    case 0x1C75:
        if (uimsg_u8(m, 12) != 0) {
            scr_close_pending_set();
            scr_open_local(w, 75, 0);
            msg_send_byte(TASK_UIMMI_ENGINE, 0x8039, 1);
            scr_pos_take_own(m);
            scr_window_redraw(w);
        }
        break;
    case 0x1C14:
    case 0x8026:
    case 0x8057:
    case 0x8060: home_compose(r, w); break;
    case 0x1C17:
        if (uimsg_u32(m, 12) == 1) {
            ui_alert_by_type(uimsg_u32(m, 16), 0);
        } else if (uimsg_u32(m, 12) == 0) {
            ui_post_event_code133b();
        }
        home_compose(r, w);
        break;
    case 0x1C4B:
        if (uimsg_u32(m, 12) == 0) {
            ui_post_refresh_once();
        }
        home_compose(r, w);
        break;
    case 0x1C5C:
        home_ui_event_notice(m, r);
        home_compose(r, w);
        if (uimsg_u32(m, 12) == 8 && uimsg_u32(m, 16) == 1) {
            ShowTimedNotice(TEXT_NOTICE_EVENT8);
        }
        break;
    case 0x1C65:
        if (uimsg_u32(m, 12) == 4 || uimsg_u32(m, 12) == 5) {
            home_compose(r, w);
        }
        break;
    case uimsg_1c7f::ID:
        if (uimsg_u8(m, uimsg_1c7f::TALK) != 0) {
            g_talk.flag = 1;
            g_talk.number = uimsg_u8(m, uimsg_1c7f::TALK_MARK);
            text_at(m, uimsg_1c7f::TEXT, g_talk.text, sizeof g_talk.text);
            home_compose(r, w);
        } else {
            g_talk.flag = 0;
            ui_request_clear(head);
            if (!browse_timer_running()) {
                ui_hs_clear_dial(head);
                // Byte 157 is the selected entry's list index, not a soft-key mark: the left
                // key keeps what it is (a list index of 1 made it the unprogrammed call key).
                home_compose(r, w);
                home_after_call_flag_set(0);
            }
        }
        break;
    case 0x1C68:
        if (uimsg_u32(m, 12) == 1) {
            scr_open_local(nullptr, 151, 0);
        }
        break;
    case 0x1C80:
        if (uimsg_u32(m, 20) == 2 && uimsg_u32(m, 24) == 1) {
            if (g_talk.number == uimsg_u8(m, 16)) {
                g_talk.flag = 0;
                home_compose(r, w);
            }
        } else if (uimsg_u32(m, 20) == 1 && uimsg_u32(m, 12) == 2) {
            if (browse_abort(w, r)) {
                ui_post_event_code6();
            }
        }
        break;
    case uimsg_1c81::ID:
        if (uimsg_u8(m, uimsg_1c81::KIND) != 0) {
            text_at(m, uimsg_1c81::TEXT, g_talk.text_b, sizeof g_talk.text_b);
            ui_show_text_71(0);
        }
        home_compose(r, w);
        break;
    case 0x1C82:
        if (uimsg_u8(m, 178) != 0) {
            home_compose(r, w);
        }
        break;
    case 0x1C86:
        if (uimsg_u8(m, 16) != 0) {
            switch (uimsg_u32(m, 20)) {
            case 1: home_notice_clear(2); break;
            case 2: ShowTimedNotice(88); home_notice_set(2); break;
            case 3: case 4: case 5: home_compose(r, w); break;
            default: break;
            }
        }
        break;
    case 0x1C89: emergency_status(w, r, m); break;
    case 0x1C8A:
        hint_on_set(uimsg_u8(m, 12) != 0 ? 1 : 0);
        home_compose(r, w);
        break;
    case 0x1CAA:
        if (uimsg_u32(m, 16) == 0) {
            if (uimsg_u32(m, 20) == 0) {
                home_refresh(r, w);
                home_after_call_flag_set(0);
            } else if (uimsg_u32(m, 20) == 1) {
                browse_abort(w, r);
            }
        } else if (uimsg_u32(m, 16) == 1) {
            if (uimsg_u32(m, 20) == 1) {
                browse_abort(w, r);
            }
        } else {
            evlog_record(HOME_MSG_EVLOG_1CAA, CALLER, uimsg_u32(m, 16), 0);
        }
        break;
    case 0x1CAB:
        home_refresh(r, w);
        home_after_call_flag_set(0);
        if (!browse_timer_running()) {
            ui_hs_clear_dial(head);
            home_compose(r, w);
        }
        break;
    case 0x1CAD: scr_result_notice(w, uimsg_u16(m, 12), uimsg_u32(m, 20), uimsg_u32(m, 16)); break;
    case 0x1CAE: new_message(w, r, m); break;
    case 0x1CAF: scr_request_reply(w, m); break;
    case 0x1CBB: label_text(w, r, m); break;
    case 0x1CBC:
        switch (uimsg_u32(m, 12)) {
        case 0: ui_post_event_start(136); ShowTimedNotice(384); break;
        case 1: ui_post_event_start(137); ShowTimedNotice(376); break;
        case 2: ui_post_event_start(137); ShowTimedNotice(423); break;
        default: break;
        }
        break;
    case 0x1CD2:
        if (uimsg_u32(m, 12) == 3) {
            scr_choice_state(m, &r->head);
        }
        break;
    case 0x1CE6:
        if (uimsg_u32(m, 12) == 14 && scr_prompt_head_check(m) != 0) {
            scr_open_local(w, 221, 0);
        }
        break;
    case 0x1CE9: scr_info217_store(m); break;
    case 0x1CEA: scr_info153_open(w, m); break;
    case 0x1CF5:
        if (!browse_timer_running()) {
            ui_post_event_code5();
            ui_hs_clear_dial(head);
            home_compose(r, w);
        }
        break;
    case 0x1CFA: {
        u8 index = 0;
        if (ui_head_from_node(uimsg_src_node(m), &index) == 0) {
            evlog_record(HOME_MSG_EVLOG_NO_HEAD, CALLER, uimsg_src_node(m), 0);
            break;
        }
        if (uimsg_u32(m, 12) == 0) {
            ui_post_refresh_once();
        } else if (uimsg_u32(m, 12) == 3 && ui_head_is_current(index) != 0) {
            scr_open_local(w, 271, 0);
        }
        break;
    }
    case 0x1CFB:
        if (uimsg_u32(m, 12) == 0) {
            home_compose(r, w);
        }
        break;
    case 0x1CFE: {
        const u32 kind = uimsg_u32(m, 12);
        if (kind == 1 && home_label_mode_get() != 1) {
            u8 index = 0;
            if (ui_head_from_node(uimsg_src_node(m), &index) != 0) {
                ui_hs_set_pending(index, uimsg_u32(m, 16), uimsg_u8(m, 21));
            }
            scr_close_pending_set();
            scr_open_local(nullptr, 272, uimsg_src_node(m));
        } else if (kind == 3 || kind == 4) {
            u8 fix[80] = {};
            const u32 n = uimsg_copy_out(m, FIX_AT, fix, sizeof fix);
            position_text_format(uimsg_u32(m, 16), fix, n, kind == 3 ? 1 : 2);
            if (kind == 4) {
                msg_send_byte(TASK_UIMMI_ENGINE, 0x8026, 0);
            }
        }
        break;
    }
    case 0x1CFF: ui_unit_result_notice(m); break;
    case 0x1D12:  // the volume service has taken the level: show it
        scr_level_dialog_request();
        break;
    case 0x1D13:
        if (ui_get_mode() == UI_MODE_NORMAL_ID && uimsg_u8(m, 12) != 0 && uimsg_u8(m, 13) != 0) {
            ui_post_refresh_once();
            scr_show_dialog_timed(382, 0, 0, 0, 0, 0);
        }
        break;
    case 0x1D38: scr_shutdown_notice(1); break;
    case 0x1D57: scr_prompt_message(w, m); break;
    case 0x1D59: scr_prompt_query(w, m); break;
    case 0x8002: browse_abort(w, r); break;
    case 0x8005:
        if (browse_end_if_in_list(w, r)) {
            home_compose(r, w);
        } else if (scr_active_screen_id() != SCR_SCREEN_HOME) {
            ui_post_refresh_once();
        }
        break;
    case HOME_MSG_LABEL_TIMER:
        if (label_source_get() == 3) {
            label_source_set(0);
        }
        home_compose(r, w);
        break;
    case 0x800C: home_notice_set(0); break;
    case 0x801B: scr_code137_open(1); break;
    case 0x8021: scr_open_requested(m); break;
    case 0x8024: scr_dialog_on_request(m, w); break;
    case 0x8028: scr_open_local(w, 72, 0); break;
    case 0x8029: scr_open_local(w, 378, 0); break;
    case 0x802A: scr_dialog_73_open(w); break;
    case 0x802F: scr_pos_clear_pending(); break;
    case 0x8032:
        browse_abort(w, r);
        ui_post_refresh_once();
        break;
    case 0x8033: {
        const u32 kind = ui_param_radio_kind_get();
        home_two_head_flag_set(kind == 0 || kind == 2 ? 1 : 0);
        home_label_mode_from_flag();
        home_compose(r, w);
        break;
    }
    case 0x8034:
        home_two_head_flag_set(0);
        home_label_mode_set(0);
        home_compose(r, w);
        ui_alert_172_off();
        break;
    case 0x8037: scr_status_bar_blink_repaint(); break;
    case 0x8038: scr_status_bar_refresh_indicator(m); break;
    case 0x8039:
    case 0x803A: {
        u8 node = 0;
        ui_current_head_node(&node);
        if (m->id == 0x8039) {
            ui_alert_178_on(node, uimsg_u8(m, 8) != 0 ? 1 : 0);
        } else {
            ui_alert_178_off(node, uimsg_u8(m, 8) != 0 ? 1 : 0);
        }
        break;
    }
    case SCR_INFO_MSG_BLINK: scr_info_blink_step(); break;
    case SCR_INFO_MSG_GUARD: scr_info_guard_delete(); break;
    case 0x8051: scr_clock_open(); break;
    case 0x805A: scr_close_pending_set(); break;
    case 0x805C:
        scr_style_toggle();
        ui_post_event_code5();
        break;
    default: break;
    }
}

void home_ui_event_notice(const TaskMessage *m, HomeRecord *r) {
    if (r == nullptr || r->head.screen_kind != 1) {
        evlog_record(HOME_MSG_EVLOG_NOT_HOME, CALLER, 0, 0);
    }
    const u32 kind = uimsg_u32(m, 12);
    const u32 state = uimsg_u32(m, 16);
    struct Row {
        u32 kind;
        u32 slot;
        bool needs_kind_not_1;
        s32 event_line;
    };
    static constexpr Row kRows[] = {
        {1, 0, true, HOME_MSG_EVLOG_EVENT1},
        {4, 7, true, HOME_MSG_EVLOG_EVENT4},
        {8, 1, false, 0},
        {16, 3, false, HOME_MSG_EVLOG_EVENT16},
    };
    for (const Row &row : kRows) {
        if (row.kind != kind) {
            continue;
        }
        if (row.needs_kind_not_1 && ui_param_radio_kind_not_1() == 0) {
            return;
        }
        if (state == 0 || (kind == 8 && state == 3)) {
            home_notice_set(row.slot);
        } else if (state == 1) {
            home_notice_clear(row.slot);
        } else if (row.event_line != 0) {
            evlog_record(row.event_line, CALLER, state, 0);
        }
        return;
    }
}

void home_talk_fields_set(u8 flag, u8 number, const char *text, const char *text_b) {
    g_talk.flag = flag;
    g_talk.number = number;
    std::memset(g_talk.text, 0, sizeof g_talk.text);
    std::memset(g_talk.text_b, 0, sizeof g_talk.text_b);
    if (text != nullptr) {
        std::memcpy(g_talk.text, text, strnlen(text, sizeof g_talk.text - 1));
    }
    if (text_b != nullptr) {
        std::memcpy(g_talk.text_b, text_b, strnlen(text_b, sizeof g_talk.text_b - 1));
    }
}

u8 home_talk_flag(void) { return g_talk.flag; }
u8 home_talk_number(void) { return g_talk.number; }
const char *home_talk_text(void) { return g_talk.text; }
const char *home_talk_text_b(void) { return g_talk.text_b; }

void home_messages_reset(void) { std::memset(&g_talk, 0, sizeof g_talk); }
