// services/rsvc_main.cpp
#include "services/rsvc_main.h"

#include "board/ioline.h"
#include "board/platform_table.h"
#include "features/feat_flags.h"
#include "features/feat_inhibit.h"
#include "features/feat_tprof.h"
#include "features/feat_tprof_feature.h"
#include "features/feat_ui_notify.h"
#include "hooks/fatal.h"
#include "lines/cadence.h"
#include "lines/ioline_func.h"
#include "lines/ioline_services.h"
#include "lines/ioline_variant.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/ind.h"
#include "services/linefn.h"
#include "services/p25app.h"
#include "services/pers_state.h"
#include "services/prio.h"
#include "services/sglue.h"
#include "services/tmsg.h"
#include "services/uitmr.h"
#include "services/unitrep.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/list_services.h"
#include "ui/screens/list_view_service.h"

namespace {

constexpr u32 FIELD_IDLE_MINUTES = db_field_id(1, 0x22, 0x0D);  // 0x1220D
constexpr u32 MS_PER_MINUTE = 60000;
constexpr u32 STATUS_DB_BUSY = 2;       // 0x1C66 values
constexpr u32 STATUS_IDLE_LINE2 = 3;
constexpr u32 STATUS_IDLE = 0;

struct RadioState {
    u8 idle_warned;
    u32 idle_period_ms;
    Timer *idle_timer;
    u8 start_event_pending;
    Timer *holdoff_timer;
    Timer *activity_timer;
    u32 pending_activity;
};
RadioState g_rs{};

u8 own_node(void) { return board_local_platform(); }

void post_ui(const TaskMessage *m) { msg_send_copy(TASK_PERS, m); }

// The hold-off timer's expiry, in the timer's context: only posts.
void holdoff_expired(void) { ioline_post_status(STATUS_DB_BUSY); }

void post_idle_warning(void) {
    UiMessageBuf<20> m(RSVC_MSG_IDLE_WARNING);
    m.address(own_node(), board_local_sub_id(), own_node(), board_local_sub_id());
    uimsg_put32(m.b + 12, 1);
    m.b[16] = 1;
    post_ui(m.msg());
}

void post_db_notice(void) {
    UiMessageBuf<20> m(RSVC_MSG_DB_NOTICE);
    m.address(own_node(), 0, own_node(), 0);
    uimsg_put32(m.b + 12, 6);
    post_ui(m.msg());
}

void on_0402(void) {
    msg_send_byte(TASK_CP, RSVC_MSG_CP_DB_NOTICE, 0);
    if (g_rs.holdoff_timer != nullptr && !tmr_is_running(g_rs.holdoff_timer)) {
        post_db_notice();
        tmr_start(g_rs.holdoff_timer, RSVC_HOLDOFF_MS);
    }
}

void services_start(void) {
    msg_send_byte(TASK_PERS, RSVC_MSG_SERVICES_STARTED, 0);
    u32 value = 0;
    if (feat_inhibit_state(&value) != 0) {  // inhibited: the state, 2 for the permanent inhibit
        UiMessageBuf<16> m(PRIO_MSG_INHIBIT);
        m.address(4, 2, 0, 0);
        uimsg_put32(m.b + 12, value);
        post_ui(m.msg());
    } else if (ioline_get_reported_state() != 0) {
        UiMessageBuf<16> m(RSVC_MSG_EMERGENCY_LINE);
        m.address(3, 0, own_node(), board_local_sub_id());
        uimsg_put32(m.b + 12, ioline_emergency_state());
        post_ui(m.msg());
    }
    ioline_refresh_outputs();
    uitmr_init();
    feat_tprof_load(0, 0);
    uimsg_send_1c6c_to(own_node());
    if (g_rs.start_event_pending == 1) {
        rsvc_send_start_event(own_node());
    }
    rsvc_idle_init();
    rsvc_activity_timer_init(RSVC_MSG_ACTIVITY_TIMER);
    feat_on_pers_started();
}

void personality_report(TaskMessage *message) {
    const u32 personality = uimsg_u32(message, 12);
    uimsg_send_1c6b(personality, uimsg_u32(message, 16), uimsg_u8(message, 20));
    if (personality >= 1 && personality <= 3) {
        ioline_post_pers_event(0x2842);
        if (ioline_check_line24() == 0) {
            ioline_post_pers_event(0x2814);
        }
        ioline_report_function23();
        tmsg_load_settings();
        feat_nv61_restore();
    }
}

void select_tprof_1c87(u32 v) {
    if (v == 2 || v == 4 || v == 5) {
        feat_tprof_enable(3, 3);
    } else if (v == 0 || v == 1 || v == 3) {
        feat_tprof_enable(2, 3);
    }
}

void start_state_call(void *) { pers_decide_start(); }

// The inactivity period from the configured minutes (0: off), then the first start.
void idle_setup(u32 minutes);

}  // namespace

void rsvc_main_handle(TaskMessage *message) {
    const MessageId id = message->id;
    switch (id) {
    case RSVC_MSG_DB_CHANGED_A:
    case RSVC_MSG_DB_CHANGED_B:
        ioline_post_status(STATUS_DB_BUSY);
        break;
    case RSVC_MSG_DB_CHANGED:
        on_0402();
        break;
    case RSVC_MSG_ACTIVITY:
        rsvc_idle_restart();
        break;
    case 0x1C3D:
        if (uimsg_u32(message, 16) == 10) {
            feat_tprof_activity(1, 0);
        }
        break;
    case 0x1C5D: feat_tprof_call_state(message); break;
    case 0x1C5E: feat_tprof_request_msg(message); break;
    case 0x1C72: {
        const u32 v = uimsg_u32(message, 16);
        if (v == 0) {
            feat_tprof_hold_off();
        } else if (v == 1) {
            feat_tprof_hold_on();
        }
        break;
    }
    case 0x1C80:
        if (uimsg_u32(message, 20) == 4 && uimsg_u32(message, 24) == 1) {
            linefn_keep_restore_byte(message);
        }
        list_browse_reset_on_request(message);
        break;
    case 0x1C87: select_tprof_1c87(uimsg_u32(message, 12)); break;
    case 0x1C89:
        if (uimsg_u32(message, 12) == 2) {
            feat_tprof_enable(3, 3);
        }
        list_browse_set_mode(message);
        feat_tprof_emergency_status(uimsg_u32(message, 12));
        break;
    case 0x1CA2:
        if (uimsg_u32(message, 16) != 8) {
            ind_finish_and_service(message);
        }
        break;
    case 0x1CAA:
        if (uimsg_u32(message, 20) == 1) {
            list_browse_reset_selections();
        }
        break;
    case 0x1CAD:
        list_view_notify_if_small(message);
        sglue_on_1cad(message);
        break;
    case 0x1D81: uitmr_on_request(message); break;
    case FEAT_TPROF_MSG_REQUEST:  // 0x1D8F: the sequencer's timer-profile request
        if (message->length >= FEAT_TPROF_REQUEST_BYTES) {
            feat_tprof_handle_request(message);
        }
        break;
    case IND_MSG_SERVICE: ind_service_queue(); break;
    case TPROF_MSG_TICK_B: feat_tprof_tick_b(); break;
    case TPROF_MSG_TICK_QUIET: feat_tprof_tick_quiet(); break;
    case RSVC_MSG_IDLE_EXPIRED: rsvc_idle_expired(); break;
    case RSVC_MSG_ACTIVITY_TIMER: rsvc_activity_flush(); break;
    case 0x2C03: linefn_keep_restore_value(message); break;
    case 0x2C26:
    case 0x2C27:
    case 0x2C28: feat_tprof_activity_msg(uimsg_u8(message, 12), uimsg_u8(message, 13)); break;
    case RSVC_MSG_SERVICES_START: services_start(); break;
    case RSVC_MSG_START_REPORT:
        uimsg_send_1c6a_to(uimsg_u8(message, 8), uimsg_u8(message, 12), uimsg_u8(message, 13),
                           uimsg_u8(message, 14), uimsg_u8(message, 15), uimsg_u8(message, 16),
                           uimsg_u8(message, 17), uimsg_u8(message, 18));
        break;
    case RSVC_MSG_PERSONALITY_REPORT: personality_report(message); break;
    case RSVC_MSG_START_EVENT_PENDING: g_rs.start_event_pending = 1; break;
    case 0x2C3D: ioline_set_output_mode(1, uimsg_u8(message, 8) != 0); break;
    case 0x2C3E: ioline_set_output_mode(0, uimsg_u8(message, 8) != 0); break;
    case 0x2C3F: ioline_latch_flag(); break;
    case 0x2C40: unitrep_on_report(message); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Inactivity timer.

void rsvc_idle_init(void) {
    g_rs.idle_warned = 0;
    if (!db_is_open(1)) {
        fatal(0, 0, SYS_HERE());
    }
    idle_setup(db_read_field(nullptr, FIELD_IDLE_MINUTES, 0, 0, 16, false, false) & 0xFFFF);
}

void rsvc_idle_init_for_tests(u32 minutes) {
    g_rs.idle_warned = 0;
    idle_setup(minutes);
}

namespace {
void idle_setup(u32 minutes) {
    if (minutes == 0) {
        g_rs.idle_period_ms = 0;
        return;
    }
    g_rs.idle_period_ms = minutes * MS_PER_MINUTE - RSVC_IDLE_LAST_MS;
    rsvc_idle_restart();
}
}  // namespace

u32 rsvc_idle_configured(void) { return g_rs.idle_period_ms != 0 ? 1 : 0; }

u32 rsvc_idle_applies(void) {
    if (g_rs.idle_period_ms == 0 || list_selection_mode_not_2() != 0) {
        return 0;
    }
    if (ioline_func2_configured() && ioline_func2_active()) {
        return 0;
    }
    if (ioline_func1_configured() && ioline_func1_active()) {
        return 0;
    }
    return 1;
}

void rsvc_idle_restart(void) {
    if (rsvc_idle_applies() == 0) {
        return;
    }
    g_rs.idle_warned = 0;
    if (g_rs.idle_timer == nullptr) {
        g_rs.idle_timer = tmr_create_callback(ioline_post_2004);
    }
    tmr_start(g_rs.idle_timer, g_rs.idle_period_ms);
}

void rsvc_idle_expired(void) {
    if (rsvc_idle_applies() == 0) {
        return;
    }
    if (g_rs.idle_warned == 0) {
        post_idle_warning();
        g_rs.idle_warned = 1;
        tmr_start(g_rs.idle_timer, RSVC_IDLE_LAST_MS);
        return;
    }
    ioline_post_status(ioline_func2_configured() ? STATUS_IDLE_LINE2 : STATUS_IDLE);
}

// ---------------------------------------------------------------------------------------------
// Activity notice throttle.

void rsvc_activity_notice(u32 value) {
    Timer *t = g_rs.activity_timer;
    if (t == nullptr) {
        return;
    }
    if (tmr_is_running(t)) {
        g_rs.pending_activity = value;
        return;
    }
    UiMessageBuf<16> m(RSVC_MSG_ACTIVITY);
    m.address(own_node(), board_local_sub_id(), own_node(), board_local_sub_id());
    uimsg_put32(m.b + 12, value);
    post_ui(m.msg());
    g_rs.pending_activity = 0;
    tmr_start(t, RSVC_ACTIVITY_MS);
}

void rsvc_activity_notice_1(void) { rsvc_activity_notice(1); }
void rsvc_activity_notice_2(void) { rsvc_activity_notice(2); }

void rsvc_activity_timer_init(MessageId id) {
    if (g_rs.activity_timer == nullptr) {
        g_rs.activity_timer = tmr_create_message(id);
    }
}

void rsvc_activity_flush(void) {
    if (g_rs.pending_activity != 0) {
        rsvc_activity_notice(g_rs.pending_activity);
    }
}

// ---------------------------------------------------------------------------------------------

void rsvc_holdoff_init(void) {
    if (g_rs.holdoff_timer == nullptr) {
        g_rs.holdoff_timer = tmr_create_callback(holdoff_expired);
    }
}

void rsvc_send_start_event(u8 node) {
    UiMessageBuf<24> m(RSVC_MSG_START_EVENT);
    m.address(node, 0, own_node(), board_local_sub_id());
    uimsg_put32(m.b + 12, 11);
    m.b[21] = 1;
    post_ui(m.msg());
}

void rsvc_post_start_state(void) { msg_post_call(TASK_PERS, start_state_call); }

void rsvc_main_reset_for_tests(void) {
    for (Timer **t : {&g_rs.idle_timer, &g_rs.holdoff_timer, &g_rs.activity_timer}) {
        if (*t != nullptr) {
            tmr_delete(t);
        }
    }
    g_rs = RadioState{};
}
