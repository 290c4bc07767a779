// services/pers_task_handlers.cpp
#include "services/pers_task_handlers.h"
#include "bluetooth/btapp_route.h"
#include "services/accaud.h"
#include "services/actions.h"
#include "ui/engine/uimsg_keys.h"
#include "services/cp_pair.h"
#include "services/grpmon.h"
#include "services/prio.h"
#include "services/coffer.h"
#include "services/cprelay.h"
#include "services/dtmf_req.h"
#include "services/dseq.h"
#include "lines/ioline_func.h"
#include "services/linefn.h"
#include "services/lreq.h"
#include "services/netoffer.h"
#include "services/sglue.h"
#include "services/sproc.h"
#include "services/tmsg.h"
#include "services/held_report.h"
#include "services/rxhold.h"
#include "services/selchg.h"
#include "services/sreq_answer.h"
#include "services/sreq_change.h"
#include "services/sreqa.h"
#include "services/tmsg_scheme.h"
#include "services/tmsg_send.h"
#include "services/vdata.h"
#include "services/txstat.h"

#include <algorithm>
#include <iterator>
#include <cstring>

#include "board/platform_table.h"
#include "features/feat_alarm.h"
#include "features/feat_curnet.h"
#include "features/feat_emerg.h"
#include "features/feat_emerg_proc.h"
#include "features/feat_fn11.h"
#include "features/feat_geo.h"
#include "features/feat_geo_feature.h"
#include "features/feat_geo_state.h"
#include "instrumentation/commands/sysman_ch.h"
#include "instrumentation/commands/sysman_ident.h"
#include "instrumentation/eclient.h"
#include "features/feat_pers.h"
#include "features/feat_power.h"
#include "features/feat_preq.h"
#include "features/feat_appf.h"
#include "features/feat_opreg.h"
#include "features/feat_ptt.h"
#include "features/feat_rxmode.h"
#include "features/feat_selection.h"
#include "features/feat_tgtsess.h"
#include "features/feat_ufn.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/locrep.h"
#include "location/locrep_ui.h"
#include "platform/byteorder.h"
#include "runtime/bootargs.h"
#include "runtime/msg_stats.h"
#include "runtime/task.h"
#include "services/chan_notify.h"
#include "services/dreq_client.h"
#include "services/home_sel.h"
#include "services/scan_state.h"
#include "services/scanedit.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "serial/sci_diag.h"
#include "serial/sdi.h"
#include "services/sreq.h"
#include "services/svc_glue.h"
#include "services/visit.h"
#include "storage/loader.h"
#include "storage/nv_store.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u8 PERS_SESSION_IDLE = 6;
constexpr u8 PERS_HEAD_NODE_FIRST = 7;  // the UI engine's control heads: nodes 7 to 11
constexpr u8 PERS_HEAD_NODE_LAST = 11;
constexpr u32 PERS_NV_HOME_VALUE = 71;
constexpr u32 PERS_DIGITS_MAX = 13;
constexpr u32 PERS_DIGIT_RECORD_BYTES = 20;

struct HandlerState {
    u8 data_path;        // set by 0x2847, cleared by 0x2846 and the normal start
    u8 data_flags[2];    // bytes 12 and 13 of 0x1CF9
    u32 last_audio;
    bool session_active;
    u8 session_handle;
    u32 pending_test;
};
constexpr HandlerState kIdle = {0, {0, 0}, 0, false, PERS_SESSION_IDLE, 0};
HandlerState g_h = kIdle;

bool listed(const u16 *ids, size_t n, u16 id) { return std::binary_search(ids, ids + n, id); }

// Ids of the normal personality whose receivers are not built into this radio yet: taken and
// dropped here, so they do not reach the common handler.
constexpr u16 kNormalTaken[] = {
    0x0C06, 0x0C07, 0x0C08, 0x0C09, 0x0C0A,
    0x0C0B, 0x0C0D, 0x0C0E, 0x0C24, 0x0C33, 0x0C34,
    0x0C37, 0x0C38, 0x0C40,
    0x1402, 0x1403, 0x1404, 0x1405, 0x1406, 0x1407, 0x1408, 0x1409, 0x140A, 0x140B,
    0x140C, 0x140D, 0x140E, 0x140F, 0x1413, 0x1414, 0x1415, 0x1416, 0x1417,
    0x1418, 0x1419, 0x141A, 0x141B, 0x141F,
    0x1427, 0x1436, 0x1437,
    0x1C10, 0x1C15, 0x1C19, 0x1C24, 0x1C28, 0x1C3C, 0x1C3E, 0x1C49,
    0x1C88, 0x1CA9, 0x1D1A,
    0x2800, 0x2801, 0x2802, 0x2803, 0x2806, 0x2810, 0x2822, 0x2828,
    0x2831, 0x2832, 0x2833, 0x2834, 0x2835, 0x283D, 0x283E, 0x2841,
    0x2842, 0x2848, 0x2849,
};
static_assert(std::is_sorted(std::begin(kNormalTaken), std::end(kNormalTaken)));

// Ids of the common handler whose receivers are not built yet (taken and dropped).
void post_ui_status_value(u32 status) {
    TaskMessage *m = static_cast<TaskMessage *>(mem_calloc(1, 20));
    m->length = 20;
    m->kind = MSG_KIND_BUILT;
    u8 *b = reinterpret_cast<u8 *>(m);
    b[8] = board_local_platform();
    b[9] = 2;
    b[10] = board_local_platform();
    b[11] = 2;
    be32_put(b + 12, status);
    msg_send(TASK_PERS, PERS_MSG_UI_STATUS, m);
}

void send_pers_byte(MessageId id, u8 value) { msg_send_byte(TASK_PERS, id, value); }

bool trusted_or_drop(const TaskMessage *m) {
    const u8 node = msg_field_u8(m, 10);
    if (pers_node_trusted(node)) {
        return true;
    }
    evlog_record(PERS_EVLOG_FOREIGN_NODE, SYS_HERE(), m->id, node);
    return false;
}

void common_power_request(const TaskMessage *m) {
    const u32 v = uimsg_or_host_u32(m, 12);
    if (m->id == 0x1C66) {
        static constexpr struct {
            bool notice;
            u32 notice_reason;
            u32 begin_reason;
        } kRows[5] = {{true, 0, 0}, {false, 0, 4}, {true, 0, 3}, {true, 3, 2}, {true, 2, 1}};
        if (v >= 5) {
            return;
        }
        if (kRows[v].notice) {
            feat_post_shutdown(kRows[v].notice_reason);
        }
        feat_shutdown_begin(kRows[v].begin_reason);
        return;
    }
    // 0x1C67
    switch (v) {
    case 0:
        feat_shutdown_begin(0);
        return;
    case 3:
        feat_shutdown_begin(2);
        return;
    case 1:
    case 2:
    case 4:
        feat_shutdown_begin(1);
        return;
    default:
        return;
    }
}

void send_iohi_request(const TaskMessage *m) {
    const u32 v = uimsg_or_host_u32(m, 12);
    u32 enable = 0;
    if (v == 1) {
        enable = 1;
    } else if (v != 0) {
        evlog_record(PERS_EVLOG_SELECTOR, SYS_HERE(), m->id, v);
    }
    alignas(8) u8 out[16] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(out);
    head->length = sizeof out;
    head->id = PERS_IOHI_REQUEST;
    head->kind = MSG_KIND_INLINE;
    std::memcpy(out + 8, &enable, 4);
    const u16 answer = 0x0C58;
    std::memcpy(out + 12, &answer, 2);
    out[14] = msg_field_u8(m, 16);
    out[15] = msg_field_u8(m, 17);
    msg_send_copy(TASK_IO_HI, head);
}

void session_ended(void) {
    g_h.session_active = false;
    g_h.session_handle = PERS_SESSION_IDLE;
}

struct AudioActivity {
    u32 a;
    u16 p;
    u16 q;
};

void audio_activity_call(void *payload) {
    AudioActivity act;
    std::memcpy(&act, payload, sizeof act);
    if (act.a != g_h.last_audio) {
        g_h.last_audio = act.a;
        pers_post_audio_activity(act.a != 1 ? 1 : 0);
    }
}

void digits_call(void *payload) {
    u8 record[PERS_DIGIT_RECORD_BYTES];
    std::memcpy(record, payload, sizeof record);
    u32 count = 0;
    std::memcpy(&count, record, 4);
    char text[PERS_DIGITS_MAX + 1] = {};
    // A record holds at most 16 digit bytes; more than 13 are not read.
    const u32 n = std::min(count, PERS_DIGITS_MAX);
    for (u32 i = 0; i < n; ++i) {
        const u8 v = record[4 + i];
        char c = '?';
        if (v <= 9) {
            c = static_cast<char>('0' + v);
        } else if (count <= 5 && v <= 15) {
            c = static_cast<char>('A' + (v - 10));
        } else if (v == 16) {
            c = '-';
        }
        text[i] = c;
    }
    if (pers_hooks().con_post_text_reply == nullptr ||
        !pers_hooks().con_post_text_reply(0, text)) {
        evlog_record(PERS_EVLOG_DIGITS, SYS_HERE(), count, 0);
    }
}

// The database-timed feature hears a user's request (not the radio's own ones: sub-address 1 or
// node 6).
void user_request_timer_event(const TaskMessage *m) {
    if (msg_field_u8(m, 9) != 1 && msg_field_u8(m, 8) != 6) {
        feat_timer_feature_event(0);
    }
}

void selection_done(u32 code, u32 status, u32 word1, u32 word2, u32) {
    pers_selection_done(code, status, word1, word2);
}

// 0x2800 (host order): +8 node, +9 sub-address (1: the radio's own selection), +12 u32 the entry,
// +16 scan path.
void on_entry_selection(const TaskMessage *m) {
    if (m->length < SREQ_ENTRY_SELECTION_BYTES) {
        evlog_record_input(SREQ_CHANGE_EVLOG_NO_ENTRY, SYS_HERE(), m->length, 0);
        return;
    }
    if (msg_field_u8(m, 9) != 1) {
        sreq_on_entry_selection_request(m);
        return;
    }
    sreq_submit_selection(1, msg_field_u8(m, 8), 1, 1, nullptr, selection_done, nullptr,
                          static_cast<u16>(msg_field_u32(m, 12)), msg_field_u8(m, 16), 0, 0xFFFF,
                          0);
}

}  // namespace

bool pers_node_trusted(u8 node) {
    return node == board_local_platform() ||
           (node >= PERS_HEAD_NODE_FIRST && node <= PERS_HEAD_NODE_LAST);
}

// ---------------------------------------------------------------------------------------------
// Personality 1.

void pers_normal_handler(TaskMessage *message) {
    const MessageId id = message->id;
    if (id == 0 || id >= 0xA000) {
        pers_common_handler(message);
        return;
    }
    // The transmit sources and the emergency take their own messages first.
    if (feat_emerg_handle_message(message) || feat_ptt_handle_message(message)) {
        return;
    }
    switch (id) {
    // Call control's answers to the features' operation requests, through the registry.
    case 0x0C08:
        feat_opreg_on_0c08(message);
        return;
    case 0x0C09:
        feat_opreg_on_0c09(message);
        return;
    case 0x0C0A:
    case FEAT_OPREG_MSG_FAILURE:
        feat_opreg_on_0c0a(message);
        return;
    case 0x0C0B:
        feat_opreg_on_0c0b(message);
        return;
    case 0x0C0E:
        feat_opreg_on_0c0e(message);
        return;
    case FEAT_FN11_MSG_CP_ENDED:
        feat_fn11_on_cp_ended(msg_field_u8(message, 8) != 0 ? 1 : 0);
        return;
    case 0x0C00:
        txstat_on_prealert();
        return;
    case 0x0C01:
        txstat_on_periodic_timer();
        return;
    case 0x0C02:
        txstat_on_timeout();
        return;
    case 0x0C03:
        txstat_on_penalty(message);
        return;
    case 0x0C04:
    case 0x0C05:
        txstat_on_condition(id == 0x0C05 ? 1 : 0);
        return;
    case 0x0C06:
        txstat_on_tx_end();
        feat_opreg_idle_notice();
        // No transmission left: the emergency's start waits for this once it cleared the channel.
        if (feat_emerg_is_active() != 0 && feat_emerg_proc_step() == 3) {
            feat_emerg_proc_channel_ready();
        }
        if (feat_emerg_is_active() != 0) {
            feat_alarm_decide();
        }
        if (feat_rxmode_gate_busy() == 0) {
            feat_rxmode_timer_resume();
        }
        feat_ackalarm_resume();
        return;
    case 0x0C07:
        feat_rxmode_timer_pause();
        feat_ackalarm_pause_if_waiting();
        txstat_on_tx_start(message);
        return;
    case 0x1401:
        feat_rxmode_start_requested();
        return;
    case FEAT_CURNET_MSG_CHANGED:
        feat_on_network_changed(message);
        return;
    case 0x0C3D:
        feat_chanmode_on_notice();
        return;
    case 0x0C3E:
        feat_chanmode_off_notice();
        return;
    case 0x0C3F:
        feat_chanmode_refused_notice();
        return;
    case 0x0C0D:
        feat_appf_on_0c0d(message);
        return;
    case 0x0C33:
        feat_appf_on_0c33(message);
        return;
    case 0x0C34:
        feat_appf_on_0c34(message);
        return;
    case 0x1CBF:
        feat_head_request(message);
        return;
    case 0x2831:
        feat_head_register(message);
        return;
    case 0x2832:
        feat_head_unregister(message);
        return;
    case 0x0C10:
        dreq_on_load_done(message);
        sproc_channel_loaded();
        return;
    case 0x0C12:
        dreq_on_load_failed(message);
        return;
    case 0x0C17:
        dreq_on_list_started(message);
        return;
    case 0x0C18:
        dreq_on_list_failed(message);
        return;
    case 0x0C19:
        dreq_on_returned_home(message);
        return;
    case 0x0C1A:
        dreq_on_left_home(message);
        return;
    case 0x0C1B:
        dreq_on_list_step(message);
        return;
    case 0x0C22:
        sreq_on_vote_entry(message);
        return;
    case 0x0C1C: case 0x0C1D: case 0x0C1E: case 0x0C1F: case 0x0C20: case 0x0C21: case 0x0C23:
        (void)scanst_handle_notice(message);
        return;
    case 0x0C31:
        dreq_relay_link_report(message);
        return;
    case 0x1400:
        sreq_cancel_active_user_request();
        svc_rxhold_leave_flag(0);
        feat_tgtsess_reset_release();
        feat_appc_stop();
        return;
    case SELCHG_MSG_CHANGE:
        selchg_on_change_request(message);
        return;
    case SELCHG_MSG_REQUEST_ENTRY:
        selchg_on_request_id(message);
        return;
    case SELCHG_MSG_REPORT:
        selchg_report_active(message);
        return;
    case TMSG_MSG_SEND_TEXT:
        tmsg_on_send_request(message);
        return;
    case TMSG_MSG_SCHEME_QUERY:
        tmsg_on_scheme_query(message);
        return;
    case 0x1CA9:
        sreqa_on_scan_request(message);
        user_request_timer_event(message);
        return;
    case 0x1D1A:
        sreqa_on_list_query(message, msg_field_u8(message, 8), msg_field_u8(message, 9));
        return;
    case SREQ_MSG_ENTRY_SELECTION:
        on_entry_selection(message);
        user_request_timer_event(message);
        return;
    case status_request::ID:
        sreqa_on_data_request(message);
        return;
    case 0x141C:
        dreq_run_pending_release();
        return;
    case LOCREP_MSG_JOB_EVENT: case LOCREP_MSG_JOB_REFUSED: case LOCREP_MSG_ANSWER:
    case LOCREP_MSG_SENTENCE: case LOCREP_MSG_SENTENCE_DELAY: case LOCREP_MSG_SENTENCE_TIMEOUT:
    case LOCREP_MSG_SENTENCE_KEPT:
        locrep_handle_message(message);
        return;
    case LOCREP_MSG_DISPLAY_REQUEST:
        locrep_on_display_request(message);
        return;
    case LOCREP_MSG_PDU_REQUEST:
        locrep_on_pdu_request(message);
        return;
    case 0x1C71:
        pers_common_handler(message);
        return;
    case 0x1CC1:
        pers_send_cp_word_pair(uimsg_or_host_u32(message, 12), uimsg_or_host_u32(message, 16));
        return;
    case 0x1CF9:
        g_h.data_flags[0] = msg_field_u8(message, 12);
        g_h.data_flags[1] = msg_field_u8(message, 13);
        return;
    case SCANST_MSG_API_SELECT:
        scan_on_api_select(message);
        return;
    case 0x2814:
        // The features take their step first: the restore may select a channel at once.
        feat_restore_step();
        sreq_restore_home(0);
        return;
    case 0x282F:
        pers_post_audio_activity(g_h.last_audio == 1 ? 1 : 0);
        return;
    case 0x2830:
        coffer_on_answer(message);
        sreq_cancel_user_requests();
        (void)feat_tgtsess_cancel_all();
        return;
    case FEAT_TGTSESS_MSG_HOLD_EXPIRED:
        feat_tgtsess_hold_timeout(message);
        return;
    case 0x1C44:
        feat_tgtsess_release_first(1);
        return;
    case FEAT_TGTSESS_MSG_UI_REQUEST:
        feat_tgtsess_ui_request(message);
        return;
    case 0x1C15:
        coffer_on_call_control(message);
        return;
    case LREQ_MSG_SERIAL:
        lreq_on_serial_request(message);
        return;
    case 0x1C28:
        coffer_on_user_acted(message);
        return;
    case 0x2837:
        pers_user_session(message);
        return;
    case 0x2838: {
        const u32 v = uimsg_or_host_u32(message, 12);
        if (v <= 1) {
            svc_send_cp_pair(PERS_CP_WORD_PAIR, 6, v);
        } else if (v <= 3) {
            svc_send_cp_pair(PERS_CP_WORD_PAIR_B, 5, v == 3 ? 1 : 0);
        }
        return;
    }
    case 0x0C40:
        grpmon_event(message);
        return;
    case CPRELAY_MSG_REQUEST:
        cprelay_on_ui_request(message);
        return;
    case CPRELAY_MSG_CLOSE_NOTE:
        cprelay_on_cp_close();
        return;
    case 0x0C37:
        // While a data call holds the data path, call processing's offers are not taken.
        if (g_h.data_path == 0) {
            netoffer_on_notice(message);
        }
        return;
    case 0x0C38:
        sproc_slot1_confirmed();
        return;
    case SPROC_MSG_ENDED:
        sproc_on_ended(message);
        return;
    case SPROC_MSG_NOTICE:
        sproc_on_notice(message);
        return;
    case DSEQ_MSG_SUCCESS:
    case DSEQ_MSG_CANCELLED:
    case DSEQ_MSG_FAILED:
        sproc_on_dseq_result(message);
        return;
    case SCANEDIT_MSG_ADD:
        scanedit_on_add_request(message);
        return;
    case SCANEDIT_MSG_INFO:
        scanedit_on_info_request(message);
        return;
    case VISIT_MSG_REQUEST:
        visit_on_request(message);
        return;
    case VISIT_MSG_RELEASE:
        visit_on_release(message);
        return;
    case 0x1C7E:
        if (uimsg_u32(message, 12) == 1) {
            sglue_on_1c7e(uimsg_u16(message, 16) != 0 ? 1 : 0, uimsg_u8(message, 8),
                          uimsg_u8(message, 9));
        }
        return;
    case SGLUE_MSG_RELAY_REQUEST:
        if (uimsg_u32(message, 12) == 0) {
            relay_on_1ced(message);
        }
        return;
    case SGLUE_MSG_RELAY_ANSWER:
        relay_on_0c30(message);
        return;
    case SGLUE_MSG_CP_NOTICE:
        relay_on_0c32(message);
        return;
    case SGLUE_MSG_PERS_NOTICE:
        relay_on_2815(message);
        return;
    case 0x2810:
        prio_on_set_level(message);
        return;
    case 0x1C24:
        prio_on_ui_set_level(message);
        return;
    case 0x2841:
        prio_on_inhibit(message);
        return;
    case 0x2846:
        g_h.data_path = 0;
        return;
    case 0x2847:
        g_h.data_path = 1;
        return;
    case SDI_MSG_DATA_OPEN:
        sdi_on_data_open();
        return;
    case 0x0C13:
    case 0x0C14:
        vdata_enable(id == 0x0C14 ? 1 : 0);
        return;
    case VDATA_MSG_ACK_TIMEOUT:
        vdata_ack_expired();
        return;
    case TMSG_MSG_SEND:
        if (tmsg_handle_send_request(message) == 0) {
            preq_on_user_request(message);  // a preset request
        }
        return;
    case PREQ_MSG_NEXT:
        preq_on_next();
        return;
    case PREQ_MSG_ABORT:
        preq_on_fail();
        return;
    case PREQ_MSG_UI_REQUEST:
        // Type 1 in the word at 16 is the request adapters'; any other is a preset request.
        if (uimsg_u32(message, 16) == 1) {
            sreqa_on_typed_request(message);
        } else {
            preq_on_ui_request(message);
        }
        return;
    case HELD_REPORT_MSG_EXPIRED:
    case HELD_REPORT_MSG_DIRECT:
    case HELD_REPORT_MSG_QUEUED:
        held_report_on_message(message);
        return;
    case TMSG_MSG_RX_WORDS:
        if (g_h.data_path == 0) {
            tmsg_on_rx_words(message);
        }
        return;
    case TMSG_MSG_RX_FRAME:
        tmsg_note_rx_frame();
        return;
    case TMSG_MSG_RX_END:
        tmsg_note_rx_end();
        return;
    case TMSG_MSG_TRANSMIT:
        tmsg_request_transmit(message);
        return;
    default:
        break;
    }
    if (listed(kNormalTaken, std::size(kNormalTaken), id)) {
        return;
    }
    pers_common_handler(message);
}

void pers_start_normal(void) {
    if (!feat_add_shutdown_hook(pers_shutdown_hook)) {
        return;
    }
    sreq_init_home_state();
    sglue_reset();
    visit_reset();
    scanedit_reset();
    cprelay_start();
    dtmf_req_init();
    // The framed data path's receive area, once per start (the P25 personality's start may run
    // this again: the area stays).
    if (tmsg_get_rx_area() == nullptr) {
        tmsg_init_rx_area();
    }
    vdata_load_options();
    g_h.data_path = 0;
}

void pers_post_audio_activity(u32 active) {
    alignas(8) u8 m[16] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = PERS_MSG_AUDIO_ACTIVITY;
    head->kind = MSG_KIND_INLINE;
    m[8] = 4;
    m[9] = 2;
    std::memcpy(m + 12, &active, 4);
    msg_send_copy(TASK_PERS, head);
}

void pers_user_session(TaskMessage *message) {
    const u32 v = uimsg_or_host_u32(message, 12);
    if (v == 1) {
        if (g_h.session_active) {
            return;
        }
        g_h.session_active = true;
        g_h.session_handle = 0;  // the user-request module's only session
        send_pers_byte(PERS_MSG_SESSION_OPEN, 0);
    } else if (v == 0) {
        session_ended();
        send_pers_byte(PERS_MSG_SESSION_CLOSED, 0);
    }
}

void pers_selection_done(u32 kind, u32 b, u32 c, u32 d) {
    if (kind == 2) {
        sreq_answer_failed(c, d, 1, b);
    } else {
        sreq_answer_active(c, d, b);
    }
}

void pers_audio_activity(u32 a, u16 *p, u16 *q) {
    AudioActivity act{a, p != nullptr ? *p : u16{0}, q != nullptr ? *q : u16{0}};
    void *payload = msg_alloc_call(TASK_PERS, audio_activity_call, sizeof act);
    std::memcpy(payload, &act, sizeof act);
    msg_post(TASK_PERS);
}

void pers_shutdown_hook(void (*callback)(u32 result)) {
    void *payload = msg_alloc_call(TASK_PERS, [](void *p) {
        void (*cb)(u32);
        std::memcpy(&cb, p, sizeof cb);
        selchg_cancel();  // a deferred selection change is not tried again
        if (cb != nullptr) {
            cb(0);
        }
    }, sizeof callback);
    std::memcpy(payload, &callback, sizeof callback);
    msg_post(TASK_PERS);
}

// ---------------------------------------------------------------------------------------------
// Personalities 3, 4 and 5.

void pers_common_handler(TaskMessage *message) {
    const MessageId id = message->id;
    switch (id) {
    case ECLIENT_NOTE_EVENT:
        eclient_on_event(message);
        return;
    case ECLIENT_NOTE_DATA:
        eclient_forward_data(message);
        return;
    case 0x2833: case 0x2834: case 0x2835:
        if (pers_hooks().testlink_handler != nullptr) {
            pers_hooks().testlink_handler(message);
        }
        return;
    case 0x0C0C: {
        static constexpr u32 kStatus[4] = {3, 0, 1, 2};
        const u32 v = uimsg_or_host_u32(message, 8);
        if (v < 4) {
            post_ui_status_value(kStatus[v]);
        }
        return;
    }
    case 0x0C46:
    case 0x0C47:
        pers_post_ui_status(id);
        return;
    case 0x0C58: {
        const u32 v = uimsg_or_host_u32(message, 8);
        send_pers_byte(PERS_MSG_IOHI_ANSWER, static_cast<u8>(v == 1 || v == 2 ? v : 0));
        return;
    }
    case PERS_MSG_LATENCY_SAMPLE:
        msg_latency_sample();
        return;
    case 0x1C02:
        if (trusted_or_drop(message)) {
            sys_restart_to_loader();
        }
        return;
    case FEAT_UFN_MSG_REQUEST:
        feat_ufn_route(message);
        return;
    case FEAT_UFN_MSG_STATUS_QUERY:
        feat_ufn_status(message);
        return;
    case 0x1C64:
        if (trusted_or_drop(message) && uimsg_or_host_u32(message, 12) <= 1) {
            pers_set_radio_class(6, 0, true);
        }
        return;
    case 0x1C66:
    case 0x1C67:
        if (trusted_or_drop(message)) {
            common_power_request(message);
        }
        return;
    case 0x1C71:
        pers_empty_hook_a(message);
        return;
    case 0x1CBE:
        // Key management and the talkgroup refreshes are not built yet; the source is checked.
        (void)trusted_or_drop(message);
        return;
    case 0x1CC1:
        pers_send_cp_word_pair(uimsg_or_host_u32(message, 12), uimsg_or_host_u32(message, 16));
        return;
    case 0x1D40:
        pers_empty_hook_b();
        // The configuration refresh: the geofence switch and its zone state start (they take the
        // feature's target from now on), then the geofence starts again from its kept record
        // (its other steps have no owner yet). The last target of kinds 1, 3 and 4 is restored.
        geo_switch_start();
        geo_feature_start(0, 0, 1);
        return;
    case 0x1CE7: {
        const u32 v = uimsg_or_host_u32(message, 16);
        if (v > 1) {
            evlog_record(PERS_EVLOG_SELECTOR, SYS_HERE(), id, v);
        } else if (v == 0) {
            diag_start_request(message);
        } else {
            diag_stop_request(message);
        }
        return;
    }
    case DIAG_MSG_REQUEST:
        diag_request(message);
        return;
    case DIAG_MSG_SIGNAL:
        diag_set_signal_value(message);
        return;
    case DIAG_MSG_SMLOG:
        diag_smlog_request(message);
        return;
    case 0x281D:
        diag_post_2c02(msg_field_u8(message, 8), msg_field_u8(message, 9));
        return;
    case 0x2843:
        send_iohi_request(message);
        return;
    case IOLINE_MSG_FORWARD:
        linefn_on_line_function(message);
        return;
    // The programmed actions.
    case uimsg_1c76::ID: act_on_record_query(message); return;
    case uimsg_1c78::ID: act_on_record_request(message); return;
    case uimsg_1d21::ID: act_on_function_run(message); return;
    case uimsg_1d51::ANSWER_ID: act_on_function_request(message); return;
    case uimsg_1d88::ID: act_on_text_query(message); return;
    // The accessory audio: the route enable, then the Bluetooth route events while it is set.
    case 0x1C08: accaud_on_route_enable(message); return;
    case BTAPP_MSG_ROUTE_EVENT:
        if (accaud_route_enabled() != 0) {
            accaud_route_bt_set(uimsg_u32(message, 12) != 3 ? 1 : 0);
        }
        return;
    default:
        return;  // unlisted ids, and those whose receivers are not built yet
    }
}

void pers_test_handler(TaskMessage *message) {
    switch (message->id) {
    case 0x0C37:
        sysman_status_record_keep(message);
        break;
    case SYSMAN_MSG_CH_ERROR_DUMP:
        sysman_error_dump(message);
        break;
    case SYSMAN_MSG_CH_VALUE:
        sysman_ch_value(message);
        break;
    case SYSMAN_MSG_CH_TEXT:
        if (msg_field_u8(message, 9) != 6) {
            sysman_ch_text(message);
        } else if (pers_hooks().api_dispatch_event != nullptr) {
            pers_hooks().api_dispatch_event(message);
        }
        break;
    case 0x1D7E:
        if (msg_field_u8(message, 9) == 6 && pers_hooks().api_dispatch_event != nullptr) {
            pers_hooks().api_dispatch_event(message);
        }
        break;
    default:
        pers_common_handler(message);
        break;
    }
    pers_complete_test_command(message->id);
}

void pers_set_pending_test_command(u32 code) { g_h.pending_test = code; }
void pers_post_pending_test_command(u32 code) {
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        u32 c = 0;
        std::memcpy(&c, payload, sizeof c);
        pers_set_pending_test_command(c);
    }, sizeof code);
    std::memcpy(p, &code, sizeof code);
    msg_post(TASK_PERS);
}
u32 pers_pending_test_command(void) { return g_h.pending_test; }

void pers_complete_test_command(MessageId id) {
    const u32 p = g_h.pending_test;
    if (p == 0) {
        return;
    }
    s32 status = -1;
    switch (p) {
    case 17:
        status = id == 0x0C06 ? 0 : -1;
        break;
    case 18:
        sreq_post_scan_request();
        status = id == 0x0C0A ? 4 : id == 0x0C07 ? 0 : -1;
        break;
    case 161:
        status = id == 0x0C10 ? 0 : id == 0x0C12 ? 4 : -1;
        break;
    case 213:
        status = id == 0x0C0A ? 4 : (id == 0x0C06 || id == 0x0C07) ? 0 : -1;
        break;
    default:
        fatal(p, id, SYS_HERE());
    }
    if (status < 0) {
        return;
    }
    g_h.pending_test = 0;
    if (pers_hooks().con_post_status_reply != nullptr) {
        pers_hooks().con_post_status_reply(p, static_cast<u32>(status));
    }
}

void pers_send_cp_word_pair(u32 a, u32 b) { svc_send_cp_pair(PERS_CP_WORD_PAIR, a, b); }

void pers_post_ui_status(MessageId id) { post_ui_status_value(id == 0x0C47 ? 5 : 4); }

void pers_set_radio_class(u32 cls, u16 value, bool timer_event) {
    alignas(8) u8 m[12] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = PERS_MSG_CLASS_CHANGE;
    head->kind = MSG_KIND_INLINE;
    m[8] = board_local_platform();
    m[10] = board_local_platform();
    msg_send_copy(TASK_PERS, head);
    if (timer_event) {
        feat_timer_feature_event(cls != 7 ? 1 : 0);
    }
    pers_nv76_write(static_cast<u16>(cls));
    if ((cls == 3 || cls == 4) && nv_begin()) {
        u8 image[2];
        be16_put(image, value);
        nv_write(PERS_NV_HOME_VALUE, image, sizeof image);
        nv_end(nullptr);
    }
    sys_set_restart_flag_n();
    task_run_when_idle([](void *) {
        sys_set_maintenance_restart();
        feat_post_shutdown(4);
    }, nullptr);
}

void pers_emergency_notice_on(TaskMessage *) {}
void pers_emergency_notice_off(TaskMessage *) {}

void pers_test_digit_report(const u8 *record) {
    void *payload = msg_alloc_call(TASK_PERS, digits_call, PERS_DIGIT_RECORD_BYTES);
    std::memcpy(payload, record, PERS_DIGIT_RECORD_BYTES);
    msg_post(TASK_PERS);
}

void pers_handlers_test_reset(void) { g_h = kIdle; }
