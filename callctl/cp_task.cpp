// callctl/cp_task.cpp
#include "callctl/cp_task.h"
#include "callctl/cp_auth.h"
#include "callctl/cp_home.h"
#include "callctl/vote_body.h"
#include "callctl/vote_table.h"
#include "callctl/rfctl.h"
#include "callctl/rfctl_tx.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"

#include <algorithm>
#include <iterator>
#include <cstring>

#include "callctl/chan_act.h"
#include "callctl/chan_record.h"
#include "callctl/cp_chansel.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_crypto.h"
#include "callctl/cp_conv.h"
#include "callctl/cp_tx.h"
#include "callctl/cp_vdata.h"
#include "callctl/cp_svc.h"
#include "callctl/digit_seq.h"
#include "callctl/dtmf_tx.h"
#include "board/platform_table.h"
#include "callctl/dsp_rxtx.h"
#include "callctl/feat_rxgate.h"
#include "callctl/cp_reg.h"
#include "callctl/p25_receivers.h"
#include "callctl/p25sig_ops.h"
#include "callctl/scan_control.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "instrumentation/eclient.h"
#include "instrumentation/instr_audtest.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/audio_profile.h"
#include "radio_hw/audio_levels.h"
#include "radio_hw/audio_out.h"
#include "features/feat_alink.h"
#include "features/feat_req.h"
#include "features/signalling/sibt.h"
#include "features/signalling/sig1_rx.h"
#include "features/signalling/sig1_tx.h"
#include "features/signalling/systab.h"
#include "features/signalling/vdata.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "radio_hw/vann_pb.h"
#include "runtime/bootargs.h"
#include "runtime/task.h"
#include "storage/nvdefer.h"

namespace {


// Ids of the base map, as inclusive ranges. Their receivers lie in parts not built yet, except
// those handled in cp_base_handle_message itself; a listed id is taken, an unlisted one is fatal.
struct IdRange {
    u16 first, last;
};
constexpr IdRange kBaseIds[] = {
    {0x0801, 0x0805}, {0x1000, 0x1001}, {0x1003, 0x100A}, {0x1010, 0x1011}, {0x1013, 0x1029},
    {0x102C, 0x102D}, {0x1052, 0x1057}, {0x105C, 0x105C}, {0x105F, 0x105F}, {0x1076, 0x1076},
    {0x1800, 0x1806}, {0x1809, 0x1812}, {0x1814, 0x181E}, {0x1820, 0x1831}, {0x1834, 0x1834},
    {0x183B, 0x1840}, {0x1843, 0x1845}, {0x184A, 0x184C}, {0x184E, 0x184E}, {0x1850, 0x1855},
};
constexpr IdRange kExtIds[] = {
    {0x105A, 0x105B}, {0x1062, 0x1070}, {0x1072, 0x1072}, {0x1800, 0x1800}, {0x1857, 0x1858},
    {0x185A, 0x185E}, {0x1860, 0x1861}, {0x1863, 0x1870}, {0x1874, 0x1877},
};

template <size_t N>
bool listed(const IdRange (&table)[N], u16 id) {
    return std::any_of(std::begin(table), std::end(table),
                       [id](const IdRange &r) { return id >= r.first && id <= r.last; });
}

u32 u32_at(const TaskMessage *m, u32 offset) {
    u32 v;
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, sizeof v);
    return v;
}
u16 u16_at(const TaskMessage *m, u32 offset) {
    u16 v;
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, sizeof v);
    return v;
}
u8 u8_at(const TaskMessage *m, u32 offset) { return reinterpret_cast<const u8 *>(m)[offset]; }

bool test_personality(void) { return sys_boot_mode_char() == '%'; }

// The identity and NAC changes a peer can ask for (a head, the API, the serial data interface)
// are taken only in the test personality; each is recorded.
bool test_change_taken(MessageId id, u32 value) {
    if (!test_personality()) {
        evlog_record_input(CP_EVLOG_TEST_ONLY, SYS_HERE(), id, 0);
        return false;
    }
    evlog_record_input(CP_EVLOG_TEST_SET, SYS_HERE(), id, value);
    return true;
}

void answer_chan_params(void) {
    const P25ChannelState *s = cp_chanstate_get();
    auto *r = static_cast<CpChanParamsMsg *>(mem_calloc(1, sizeof(CpChanParamsMsg)));
    r->head.kind = MSG_KIND_BUILT;
    r->head.length = sizeof(CpChanParamsMsg);
    const bool over = s->nac_override != P25_NAC_NONE;
    r->tx_nac = over ? s->nac_override : s->transmit_nac;
    r->rx_nac = over ? s->nac_override : s->receive_nac;
    r->talkgroup = s->talkgroup;
    r->target_unit = s->target_unit_id;
    r->own_unit = s->own_unit_id;
    r->mfid = s->mfid;
    r->lsd = cp_get_lsd();
    r->tx_algid = s->tx_algid;
    r->tx_keyid = s->tx_keyid;
    r->call_kind = static_cast<u16>(s->current_call_kind);
    msg_send(TASK_PERS, CP_NOTE_CHAN_PARAMS, &r->head);
}

void set_chan_params(TaskMessage *m) {
    CpChanParamsMsg p{};
    std::memcpy(&p, m, std::min<u32>(m->length, sizeof p));
    if (!test_change_taken(m->id, p.own_unit)) {
        return;
    }
    P25ChannelState *s = cp_chanstate_modify();
    s->transmit_nac = p.tx_nac;
    s->receive_nac = p.rx_nac;
    s->talkgroup = p.talkgroup;
    s->target_unit_id = p.target_unit;
    s->own_unit_id = p.own_unit;
    s->mfid = p.mfid;
    s->tx_algid = p.tx_algid;
    s->tx_keyid = p.tx_keyid;
    s->current_call_kind = p.call_kind;
    cp_set_lsd(p.lsd);
}

// The transmit routing of 0x1804 and 0x180A: on a mixed channel whose default forbids the digital
// path, the current digital-transmit flag goes back to 0 first. Whether the channel then counts
// as digital decides the receiver.
bool mixed(const P25ChannelState *s) { return s->network_type == 2 || s->network_type == 6; }

bool channel_is_digital(void) {
    const P25ChannelState *s = cp_chanstate_get();
    return s->network_type == 0 || s->network_type == P25_NET_TRUNKED ||
           (mixed(s) && s->digital_tx_current == 1);
}

bool route_transmit(void) {
    const P25ChannelState *s = cp_chanstate_get();
    if (mixed(s) && s->digital_tx_saved == 0) {
        cp_chanstate_modify()->digital_tx_current = 0;
    }
    return channel_is_digital();
}

// The transmission record of 0x1804 and 0x1806: the body's first two words.
SessTxRecord tx_record(const TaskMessage *m) {
    SessTxRecord r{0, 0};
    if (m->length >= 16) {
        std::memcpy(&r, reinterpret_cast<const u8 *>(m) + 8, sizeof r);
    }
    return r;
}

// 0x185C: (set, value) of a u16 option field; 0xFFFF means not set.
void test_option(u16 field, void (*apply)(u32 on, u32 value)) {
    if (field == 0xFFFF) {
        apply(0, 0);
    } else {
        apply(1, field);
    }
}

}  // namespace

namespace {
void run_if_set(void (*op)(void)) {
    if (op != nullptr) {
        op();
    }
}
}  // namespace

void cp_task_start(void) {
    cp_set_state(CP_STATE_STARTUP);
    // The audio side comes with the radio: a task table without the RF section has no DSP.
    const bool radio = cp_rf_ops().rf_start != nullptr;
    if (radio) {
        audio_routes_init();  // the route lock, before anything applies a side
        audio_rx_params_load();
    }
    run_if_set(cp_rf_ops().rf_start);
    if (radio) {
        audio_out_board_state();
        audio_hs_init();
        audio_out_handover_init();
        audio_levels_init(0);
        audio_res_init();
        audio_vact_init();
        subaud_init();  // before the receive gate registers its report hook
        feat_rxgate_init();
    }
    // The output hand-over, identity and audio resource start-ups that belong here are not
    // built yet.
    run_if_set(cp_store_start());
}

void cp_late_init(void) {
    dsp_peakmon_enable();
    dsp_resmon_enable();
    audio_output_init();  // command 139, the level features, the output profile, AGC
    rf_sql_init();  // before its observers (radio channel control, conventional mode) register
    rfctl_init();
    systab_set_mode_idle();
    chan_manager_init();
    cp_svc_init();
    audio_line_gates_init(0);
    audio_out_announce();  // this unit's node for the audio resources
    vann_pb_init();  // the playback queue of tones and announcements
    scan_control_init();
    // The other late initialisations (signalling engine, audio, voice, squelch, site
    // tables) belong to parts not built yet.
}

void cp_p25_start(void) {
    cp_p25sig_ops().layer_start();  // starts P25 call processing (cp_conv_init) among the rest
    cp_reg_load_exempt();
}

// The transmit VCO sensitivities: the stored ones when the start flag is set, else calibrated.
void cp_rf_start_select(TaskMessage *message) {
    (void)message;
    run_if_set(cp_start_flag() != 0 ? cp_rf_ops().vco_cal_load : cp_rf_ops().vco_cal_start);
}

void cp_task_handle_message(TaskMessage *message) {
    const u16 id = message->id;
    const u16 state = cp_get_state();
    switch (id) {
    case CP_MSG_IGNORED:
        return;
    case 0x184B:
        chan_subaud_report_override(message);
        return;
    case CHAN_MSG_SUBAUD_PRESET:
        chan_subaud_apply_preset(message);
        return;
    case CHAN_MSG_SUBAUD_QUERY:
        chan_subaud_report(message);
        return;
    case VOTE_MSG_DECAY:
        vote_decay_detect_levels();
        return;
    case VOTE_MSG_INTERFERENCE:
        vote_clear_all_interferers();
        return;
    case VOTE_MSG_SC_PERIOD:
        vote_status_restart();
        return;
    case VOTE_MSG_STATUS_CONFIG:
        vote_status_on_message(message);
        return;
    case VOTE_MSG_DWELL: case VOTE_MSG_REASSESS: case VOTE_MSG_SELECTOR: case VOTE_MSG_STEP:
    case VOTE_MSG_RETURN:
        (void)vote_on_timer_message(id);
        return;
    case CP_MSG_POWER_DOWN:
        // Unless still starting, the RF section stops (the voice and audio services stop here too
        // once they are built).
        if (state != CP_STATE_STARTUP && state != CP_STATE_DOWN && cp_rf_ops().rf_stop != nullptr) {
            cp_rf_ops().rf_stop();
        }
        if (message->length > 8 && u8_at(message, 8) != 0) {
            chan_subaud_ovr_erase();
        }
        // Every NV writer that holds a change back (the transmit and call statistics, the site
        // table) writes it now, in one save.
        nvdefer_flush_all();
        msg_send_byte(TASK_PERS, CP_NOTE_POWERED_DOWN, 0);
        cp_set_state(CP_STATE_DOWN);
        return;
    case 0x1832:
        // The user's volume: {u8 level at 8, u8 kind at 9}.
        if (message->length >= 10) {
            audio_level_request(u8_at(message, 8), u8_at(message, 9));
        }
        return;
    case 0x1875:
        // A channel change: the link control aborts what it is sending, in every state.
        if (cp_sap_ops().link_message != nullptr) {
            cp_sap_ops().link_message(message);
        }
        return;
    case INSTR_MSG_TEST_ENTERED:  // in whatever state call control has reached
        instr_enter_test_personality();
        return;
    case 0x1CC8:
        audio_res_ack(message);
        return;
    case 0x1CC9:
        if (message->length >= 11) {
            audio_res_node_register(u8_at(message, 10));
        }
        return;
    case CHAN_MSG_TIME_LIMIT:
        // A check's time limit, whatever the operating state: the slot is freed in every state.
        (void)chan_act_handle_message(message);
        return;
    case FEAT_REQ_MSG_CP:
        feat_req_update(message);  // a control head's request for the audio output
        return;
    case ALINK_MSG_KICK:
        alink_kick();  // the audio data links' timed events
        return;
    case SIBT_MSG_RX_TIMER:
        feat_sibt_rx_timer_expired();
        return;
    case RF_SQL_MSG_SIG_TIMER:
        sig1_release_hold();
        return;
    case SEQ_MSG_PRE_DELAY: case SEQ_MSG_TONE: case SEQ_MSG_GAP: case SEQ_MSG_IDLE:
    case SEQ_MSG_KEY_DOWN: case SEQ_MSG_KEY_UP:
        seq_on_message(message);
        return;
    default:
        break;
    }
    switch (state) {
    case CP_STATE_STARTUP:
        if (id == CP_MSG_START_BASE) {
            cp_set_state(CP_STATE_BASE);
            cp_set_start_flag(u8_at(message, 8));
            cp_late_init();
        } else if (id == CP_MSG_START_P25 || id == CP_MSG_START_P25_B) {
            cp_set_state(CP_STATE_P25);
            cp_set_start_flag(u8_at(message, 8));
            cp_late_init();
            cp_p25_start();
        } else if (id == CP_MSG_TX_ABORT) {
            msg_send_byte(TASK_PERS, CP_NOTE_TX_NONE, 0);
        }
        return;
    case CP_STATE_BASE:
        cp_base_handle_message(message);
        return;
    case CP_STATE_P25:
        cp_ext_handle_message(message);
        return;
    case CP_STATE_DOWN:
        return;
    default:
        evlog_record(CP_EVLOG_STATE, SYS_HERE(), state, id);
        return;
    }
}

void cp_base_handle_message(TaskMessage *message) {
    const u16 id = message->id;
    if (id == 0 || (id >> 10) == 0 || !listed(kBaseIds, id)) {
        fatal(id, 0, SYS_HERE());
    }
    switch (id) {
    case RFCTL_MSG_RF_DONE:
        chan_on_rf_done(message);
        return;
    case ECLIENT_MSG_REGISTER:
        instr_on_msg_184e(message);
        return;
    case ECLIENT_MSG_DATA:
        alink_on_data(message);  // the engine clients' audio data links
        return;
    case ECLIENT_MSG_START:
        alink_on_start(message);
        return;
    case ECLIENT_MSG_STOP:
        alink_on_stop(message);
        return;
    case CP_MSG_CHAN_SELECT:
        chan_handle_select_msg(message);
        return;
    case CP_MSG_CHAN_RELEASE:
        chan_handle_release_msg(message);
        return;
    default:
        break;
    }
    if (rfctl_handle_message(message) != 0) {
        return;  // lock notices and the transmit arbitration's own messages
    }
    if (chan_act_handle_message(message) != 0) {
        return;  // the activity re-report, the monitor's hold and the admission timer
    }
    if (scan_control_handle(message) != 0) {
        return;  // scan control and the scan engine's reports
    }
    if (chan_subaud_direct_set(message) != 0) {
        return;  // a receive or transmit tone or code set directly
    }
    switch (id) {
    case CP_MSG_NODE_QUERY: {
        // Who is the radio side: a UI message from this board's node to itself.
        alignas(8) u8 m[12] = {};
        TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
        head->length = sizeof m;
        head->id = CP_NOTE_NODE;
        head->kind = MSG_KIND_INLINE;
        m[8] = board_local_platform();
        m[10] = board_local_platform();
        msg_send_copy(TASK_PERS, head);
        return;
    }
    case CP_MSG_RF_START_SELECT:
        cp_rf_start_select(message);
        return;
    case 0x1803:
        sess_reminder_control(u8_at(message, 8) ^ 1u);
        return;
    case 0x1804:
        // Digital: the protocol mode manager's transmit start; otherwise a voice request of the
        // transmit arbitration.
        if (route_transmit()) {
            const SessTxRecord record = tx_record(message);
            sess_mode_tx_start(&record);
        } else {
            rfctl_tx_voice_request(message);
        }
        return;
    case CP_MSG_TX_ABORT:
        sess_mode_tx_abort();
        return;
    case 0x1806: {
        // Digital: the protocol mode manager's transmit stop; otherwise the transmit arbitration
        // ends the voice request that 0x1804 placed there.
        const SessTxRecord record = tx_record(message);
        if (channel_is_digital()) {
            sess_mode_tx_stop(&record);
        } else {
            rfctl_conv_tx_stop(&record);
        }
        return;
    }
    case SYSTAB_MSG_TX_REQUEST:
        systab_route_tx_request(message);
        return;
    case DTMF_MSG_REQUEST_A:
        dtmf_a_on_request(message);
        return;
    case DTMF_MSG_STOP:
        dtmf_on_stop();
        return;
    case SYSTAB_MSG_FIXED_REQUEST:
        systab_post_fixed_request(message);
        return;
    case SIG1_MSG_DIAL_TEXT:
        sig1_set_dial_text(message);
        return;
    case SYSTAB_MSG_COLLECT:
        systab_start_collect_msg(message);
        return;
    case 0x180D:
        sess_level_request(message);
        return;
    case VDATA_MSG_STREAM:
        feat_vdata_stream_msg(message);
        return;
    case VDATA_MSG_BUFFER:
        cp_vdata_on_buffer(message);
        return;
    case VDATA_MSG_OPTION:
        // The serial data bridge on a digital channel; the framed data path takes no part.
        if (channel_is_digital()) {
            cp_vdata_bridge_open(message);
        }
        return;
    case VDATA_MSG_SYNC:
        feat_vdata_sync_msg(message);
        return;
    case VDATA_MSG_SQ_ON:
        feat_vdata_sq_on();
        return;
    case VDATA_MSG_SQ_OFF:
        feat_vdata_sq_off();
        return;
    case VDATA_MSG_HOLD_ON:
        feat_vdata_hold_on();
        return;
    case VDATA_MSG_HOLD_OFF:
        feat_vdata_hold_off();
        return;
    case VDATA_MSG_TX_TIMER:
        feat_vdata_on_tx_timer();
        return;
    case VDATA_MSG_HOLD_END:
        feat_vdata_hold_expired();
        return;
    case CP_VDATA_MSG_REQUEST:
        // A digital channel's request goes to the serial data bridge; any other to the
        // framed-data path.
        if (route_transmit()) {
            cp_vdata_bridge_request(message);
        } else {
            cp_vdata_on_request(message);
        }
        return;
    default:
        return;  // the receiver is not built yet
    }
}

void cp_ext_handle_message(TaskMessage *message) {
    const u16 id = message->id;
    if ((id >> 10) == 0) {
        return;
    }
    if (!listed(kExtIds, id)) {
        cp_base_handle_message(message);
        return;
    }
    switch (id) {
    case CP_MSG_SAP_RX:
    case CP_MSG_SAP_EVENT:
        if (cp_sap_ops().run_indication != nullptr) {
            cp_sap_ops().run_indication(message);
        }
        return;
    case CP_MSG_SAP_SEND:
        if (cp_sap_ops().send_request != nullptr) {
            cp_sap_ops().send_request(message);
        }
        return;
    case CP_MSG_SAP_RX_RELEASE:
        if (cp_sap_ops().release_unit != nullptr) {
            cp_sap_ops().release_unit(message);
        }
        return;
    case 0x1062: case 0x1063: case 0x1064:
    case 0x1069: case 0x106A: case 0x106B: case 0x106C: case 0x106D: case 0x106E: case 0x106F:
    case 0x1070: case 0x1874:
        // The link control's received PDUs, slots, response timer, channel access and aborts.
        if (cp_sap_ops().link_message != nullptr) {
            cp_sap_ops().link_message(message);
        }
        return;
    case 0x1802: case 0x1816:
        cp_base_handle_message(message);  // the trunking flag and digital capture come later
        return;
    case CP_MSG_TEST_OPTIONS:
        cp_set_default_mode(u16_at(message, 10));
        test_option(u16_at(message, 8), dsp_rx_timing_set);
        test_option(u16_at(message, 12), cp_set_tx_limit);
        test_option(u16_at(message, 14), cp_set_mode3_option);
        test_option(u16_at(message, 16), cp_set_hold_option);
        return;
    case CP_MSG_TSBK_REQUEST:
        cp_tx_tsbk_request(message);
        return;
    case CP_MSG_INJECT_LC:
        if (message->length >= 8 + CP_TX_LC_OCTETS) {
            cp_tx_inject_lc(reinterpret_cast<const u8 *>(message) + 8);
        }
        return;
    case CP_MSG_CHAN_PARAMS:
        if (u8_at(message, 8) != 0) {
            set_chan_params(message);
        } else {
            answer_chan_params();
        }
        return;
    case CP_MSG_TX_NAC:
        if (test_change_taken(id, u32_at(message, 8))) {
            cp_chanstate_modify()->transmit_nac = static_cast<u16>(u32_at(message, 8));
        }
        return;
    case CP_MSG_RX_NAC:
        if (test_change_taken(id, u32_at(message, 8))) {
            cp_chanstate_modify()->receive_nac = static_cast<u16>(u32_at(message, 8));
        }
        return;
    case CP_MSG_UNIT_ID:
        if (test_change_taken(id, u32_at(message, 8))) {
            cp_chanstate_modify()->own_unit_id = u32_at(message, 8);
        }
        return;
    case CP_MSG_CHAN_SELECT:
        cp_select_p25_channel(message);
        return;
    case CP_MSG_CHAN_KIND_MODE1:
        cp_chanstate_modify()->channel_kind = u32_at(message, 8);
        (void)cp_request_p25_mode(1);
        return;
    case CP_MSG_TRAFFIC_CRYPTO:
        cp_traffic_crypto_message(message);
        return;
    case CP_MSG_CLAIM_SESSION:
        if (u32_at(message, 8) > 2) {
            evlog_record(CP_EVLOG_SESSION, SYS_HERE(), u32_at(message, 8), 0);
        } else {
            (void)cp_request_p25_mode(u32_at(message, 8));
        }
        return;
    case CP_MSG_AUTH_REPORT:
        cp_auth_report();
        return;
    case CP_MSG_HOME_START:
        cp_home_on_start_msg();
        return;
    case CP_MSG_HOME_STOP:
        cp_home_on_stop_msg();
        return;
    default:
        return;  // the receiver is not built yet
    }
}

void cp_task_reset(void) {
    seq_reset();
    cp_set_state(0);
    cp_set_start_flag(0);
}
