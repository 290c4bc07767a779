// system/wire_features.cpp: what the radio features reach of the folders beside them: the radio
// services' data-access arbitration and scan resumption for the operation registry, the channel
// context's network type for its diagnostics, the audio side for the channel-mode switch, and
// the audio data link's ways out to tone B, the DSP and the session manager.
#include <array>
#include <cstring>

#include "callctl/feat_rxgate.h"
#include "callctl/scan_engine.h"
#include "callctl/chan_ctx.h"
#include "callctl/rfctl_tx.h"
#include "callctl/cp_systab_post.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "features/feat_alink.h"
#include "features/feat_appf.h"
#include "features/feat_fn11.h"
#include "features/feat_opreg.h"
#include "features/feat_tgtsess.h"
#include "features/feat_preq.h"
#include "features/feat_tprof_feature.h"
#include "features/feat_ufn.h"
#include "features/signalling/systab.h"
#include "features/signalling/txpath.h"
#include "p25sig/services/svc.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/plat_sel.h"
#include "services/actions.h"
#include "services/dreq_client.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/p25app_ready.h"
#include "services/msgsvc.h"
#include "services/msgtr.h"
#include "features/feat_emerg.h"
#include "services/p25app_status.h"
#include "services/sreq.h"
#include "services/sreq_activity.h"
#include "services/sreq_change.h"
#include "services/txstat.h"
#include "storage/config_get.h"
#include "services/ids_secure.h"
#include "services/ufn_entries.h"
#include "system/wiring.h"

namespace {

// The radio services' registry-idle operations, their pending-event query, their packet-data
// wait and the P25 emergency mode are not built yet: their entries stay empty (0, nothing).
constexpr OpRegServiceOps kRegistryOps{
    .registry_idle_a = nullptr,
    .registry_idle_b = nullptr,
    .network_type = chan_get_network_type,
    .cp_event_pending = nullptr,
};

constexpr AppfServiceOps kAppfOps{
    .data_access = sreq_request_data_access,
    .scan_request = sreq_post_scan_request,
    .cp_event_pending = nullptr,
    .end_pdata_wait = nullptr,
    .emergency_on = nullptr,
};

namespace {
void post_systab_reset(u32 value) { cp_post_systab_reset(static_cast<u16>(value)); }
void systab_rx_hold(u8 hold) { feat_rxgate_set_hold(&hold); }
}  // namespace

// The output selection and the scan controller's pause are not built yet.
constexpr SystabOps kSystabOps{
    .participant_active = audio_participant_set_active,
    .route_group = audio_route_elem_set,
    .output_update = nullptr,
    .apply_side_a = audio_apply_routes_a,
    .scan_pause = nullptr,
    .post_reset = post_systab_reset,
    .scan_active = scan_is_active,
    .rx_hold = systab_rx_hold,
};

// The audio data link: tone B takes the sync word and the link's word as its mode values and the
// link's parameter kind and value; the ring's bytes go to the DSP two to a word, high byte first
// (an odd last byte in the high half), at most four words a command, while tone B is on.
void alink_tone_b_setup(u16 sync, u16 word, u32 kind, u8 value) {
    const u16 values[2] = {sync, word};
    audio_tone_b_set_mode(0, 2, values);
    (void)audio_tone_b_set_params(kind, value);
}

void alink_send_ring(const u8 *bytes, u32 count) {
    u16 words[4];
    u32 n = 0;
    for (u32 i = 0; i < count; i += 2) {
        const u8 low = i + 1 < count ? bytes[i + 1] : 0;
        words[n++] = static_cast<u16>(bytes[i] << 8 | low);
        if (n == 4 || i + 2 >= count) {
            (void)audio_tone_b_send_update(n, words);
            n = 0;
        }
    }
}

// Radio channel control's client for the audio data link: a client of kind 0 per transmission
// (its slot remembers the link); the grant is event 6, a refusal event 7, and the end of the
// transmission event 14 once the link closes (a transmission taken away first closes it).
constexpr u32 kAlinkClientKind = 0;
constexpr u32 kAlinkRequester = 2;
constexpr u32 kAlinkClass = 2;
constexpr u32 kAlinkValue = 1;
std::array<u32, RFCTL_CLIENT_SLOTS> no_links(void) {
    std::array<u32, RFCTL_CLIENT_SLOTS> a{};
    a.fill(ALINK_NONE);
    return a;
}
std::array<u32, RFCTL_CLIENT_SLOTS> g_alink_of_slot = no_links();

u32 alink_of_slot(u32 slot, bool keep) {
    if (slot >= RFCTL_CLIENT_SLOTS) {
        return ALINK_NONE;
    }
    const u32 handle = g_alink_of_slot[slot];
    if (!keep) {
        g_alink_of_slot[slot] = ALINK_NONE;
    }
    return handle;
}
// Radio channel control's answers reach the link as deferred calls of the CP task, once the
// arbitration's own step (the transmitter's stop among it) is over.
void post_to_link(u32 handle, MsgCallFn fn) {
    if (handle == ALINK_NONE) {
        return;
    }
    void *p = msg_alloc_call(TASK_CP, fn, sizeof handle);
    std::memcpy(p, &handle, sizeof handle);
    msg_post(TASK_CP);
}
u32 handle_in(const void *payload) {
    u32 h;
    std::memcpy(&h, payload, sizeof h);
    return h;
}
void link_granted(void *p) {
    const u32 h = handle_in(p);
    if (alink_view(h).state == 2) {
        alink_event(h, 6, 0);
    }
}
void link_refused(void *p) {
    const u32 h = handle_in(p);
    if (alink_view(h).state == 2) {
        alink_event(h, 7, 0);
    }
}
void link_tx_ended(void *p) {
    const u32 h = handle_in(p);
    const u32 state = alink_view(h).state;
    if (state == 2) {
        alink_event(h, 7, 0);
    } else if (state >= 3 && state <= 5) {
        alink_event(h, 2, 0);  // taken away while granted: the link closes
    }
    if (alink_view(h).state == 6) {
        alink_event(h, 14, 0);
    }
}
void alink_granted(const RfChannelRequest *, u32 slot, u32, u32) {
    post_to_link(alink_of_slot(slot, true), link_granted);
}
void alink_refused(const RfChannelRequest *, u32 slot, u32, u32) {
    post_to_link(alink_of_slot(slot, false), link_refused);
}
void alink_tx_ended(const RfChannelRequest *, u32 slot, u32, u32) {
    post_to_link(alink_of_slot(slot, false), link_tx_ended);
}
constexpr RfClientOps kAlinkClientOps{
    .client_refused = alink_refused,
    .client_accepted = alink_granted,
    .client_ended = alink_tx_ended,
    .client_stopped = alink_tx_ended,
};

void alink_request_tx(u32 handle) {
    dsp_send_cmd35(2);
    const u32 slot = rfctl_register_client(kAlinkClientKind, &kAlinkClientOps);
    if (slot < RFCTL_CLIENT_SLOTS) {
        g_alink_of_slot[slot] = handle;
    }
    RfChannelRequest q{};
    q.type = kAlinkValue;
    q.client_slot = static_cast<u8>(slot);
    q.kind = kAlinkRequester;
    q.mode_class = kAlinkClass;
    rfctl_submit_request(q, nullptr, 0);
}
void alink_end_tx(u32) { rfctl_end_request(kAlinkClass, 1); }
u32 alink_session_busy(void) { return sess_mode_is_busy(); }

// The link takes and gives back the transmit path as owner 7 itself; the request slot is never
// reported busy.
constexpr AlinkOps kAlinkOps{
    .claim_tx = nullptr,
    .release_tx = nullptr,
    .tone_b_setup = alink_tone_b_setup,
    .rx_finished = board_txpath_rx_end,
    .request_tx = alink_request_tx,
    .end_tx = alink_end_tx,
    .send_ring = alink_send_ring,
    .session_busy = alink_session_busy,
    .request_slot_busy = nullptr,
};

// The user functions' entries in the radio services; function 11's mode is the session's
// transmit level cap.
void ufn_ops_override_b(u8 flag) { ids_secure_override(static_cast<u8>(flag != 0 ? 1 : 0)); }
void ufn_ops_post_fn_flag(u8 on, u8 argument) { act_post_user_toggle(on, argument); }
constexpr FeatUfnOps kUfnOps{
    .fn_request_press = sreq_fn_request_press,
    .fn_request_release = sreq_fn_request_release,
    .override_on = ids_secure_on,
    .override_off = ids_secure_off,
    .override_get = ids_secure_switch_state,
    .override_b = ufn_ops_override_b,
    .post_fn_flag = ufn_ops_post_fn_flag,
    .audio_alt = radio_set_audio_alt,
    .status_refresh = p25app_status_refresh,
};
constexpr FeatFn11Ops kFn11Ops{.enter = sess_post_level_cap, .leave = sess_post_level_uncap};

// The addressed target requests run as service requests of kinds 33 and 34; subtype 1 goes to
// call control as the CP operation request 0x180B, whose registry answers reach the request by
// its id (the owner value): acceptance, the two ends of the slot, the stop and a failure (which
// ends the request as the end does, so that a failed operation never leaves the PTT blocked).
void tgtsess_on_accepted(u32, u32 id) { feat_tgtsess_cp_accepted(id); }
void tgtsess_on_refused(u32, u32 id, u32 *) { feat_tgtsess_cp_ended(id); }
void tgtsess_on_ended(u32, u32 id) { feat_tgtsess_cp_refused(id); }
void tgtsess_on_stopped(u32, u32 id, u32 *) { feat_tgtsess_cp_released(id); }
void tgtsess_on_failed(u32, u32 id) { feat_tgtsess_cp_ended(id); }
constexpr CpOpOps kTgtsessCpOps{
    tgtsess_on_accepted, tgtsess_on_refused, tgtsess_on_ended,
    tgtsess_on_stopped,  tgtsess_on_failed,
};
constexpr MsgtrCallbacks kTgtsessTransport{feat_tgtsess_post_sent, feat_tgtsess_post_result};
// The data of 0x180B: u32 1, u32 1, u32 221 (the text key), u32 0, the flags byte, three zeros.
void tgtsess_cp_request(u16, u8 flags, u32 id) {
    u8 data[FEAT_CP_OP_180B_DATA] = {};
    const u32 words[4] = {1, 1, FEAT_TGTSESS_TEXT_KEY, 0};
    std::memcpy(data, words, sizeof words);
    data[16] = flags;
    if (feat_post_cp_op_180b(id, &kTgtsessCpOps, 0, data, 7, feat_emerg_is_active() != 0 ? 1 : 0) ==
        FEAT_OPREG_NONE) {
        // The registry refused it: the request ends as a refused operation.
        feat_tgtsess_cp_refused(id);
    }
}
constexpr ServiceOps kTgtsessServiceOps{
    .start = feat_tgtsess_svc_start,
    .complete = feat_tgtsess_svc_complete,
    .filter_event = feat_tgtsess_svc_event_filter,
    .consult = feat_tgtsess_svc_abort_query,
    .refused = nullptr,
    .release = feat_tgtsess_svc_release,
    .on_end = nullptr,
    .select_query = nullptr,
};
u8 tgtsess_ops_member_in_any_list(u16 selection, u32 key) {
    return cfg_member_in_any_list(selection, static_cast<u16>(key)) ? 1 : 0;
}
u8 tgtsess_ops_member_in_list(u16 selection, u32 key, u32 list) {
    return cfg_member_in_list(selection, static_cast<u16>(key), list) ? 1 : 0;
}
u8 tgtsess_ops_selection_network(u16 selection, u16 *network) {
    return cfg_channel_network_index(selection, network) ? 1 : 0;
}
u8 tgtsess_ops_network_profile_flag(u16 network, u32 flag) {
    return (flag == 3 ? cfg_netprofile_flag_3(network) : cfg_netprofile_flag_6(network)) ? 1 : 0;
}
u8 tgtsess_ops_transport_send(u32 type, u32 key, u32 subtype, const char *text, u32 id) {
    return msgtr_send(type, key, subtype, text, &kTgtsessTransport, id);
}
u8 tgtsess_ops_submit_service(u16 selection, u32 kind, u32 node, u32 sub, void *client) {
    return sreq_submit(selection, kind, node, sub, client, &kTgtsessServiceOps);
}
void tgtsess_ops_end_active_service(u32 event) { (void)sreq_end_active_on_event(event); }
constexpr TgtsessOps kTgtsessOps{
    .member_in_any_list = tgtsess_ops_member_in_any_list,
    .member_in_list = tgtsess_ops_member_in_list,
    .selection_network = tgtsess_ops_selection_network,
    .network_profile_flag = tgtsess_ops_network_profile_flag,
    .transport_prepare = msgtr_prepare,
    .transport_send = tgtsess_ops_transport_send,
    .submit_service = tgtsess_ops_submit_service,
    .end_active_service = tgtsess_ops_end_active_service,
    .cp_request = tgtsess_cp_request,
    .ptt_block = msgsvc_ptt_block_set,
    .fn_request_active_for = sreq_fn_request_active_for,
    .cp_accepted_hook = nullptr,
    .active_kind = sreq_get_active_kind,
    .active_client = sreq_get_active_client,
};

// The preset requests. Busy: a transmission in progress (the state call control switches on with
// 0x0C07 and off with 0x0C06) or a call start the service-request manager noted. The target goes
// to the radio services as a selection request (kind 2: a list selection), whose outcomes reach the
// home entry's own callbacks first and then the preset's steps: started advances (steps 1 and
// 2), failed aborts (steps 1 and 2), pushed down aborts (step 1), active again advances (step 1);
// a refused submission (code 2) aborts. The active selection is the radio's; the
// networks compared come from the configuration.
u8 preq_busy(void) {
    return txstat_is_transmitting() != 0 || sreq_call_started() != 0 || sreq_direct_mode() != 0
               ? 1
               : 0;
}
void preq_selection_started(u32 slot, u32 word1, u32 word2) {
    if (dreq_home_entry_ops.started != nullptr) {
        dreq_home_entry_ops.started(slot, word1, word2);
    }
    preq_on_result_b();
}
void preq_selection_failed(u32 slot, u32 reason, u32 word1, u32 word2) {
    if (dreq_home_entry_ops.failed != nullptr) {
        dreq_home_entry_ops.failed(slot, reason, word1, word2);
    }
    preq_on_result_a();
}
void preq_selection_interrupted(u32 slot, u32 word1, u32 word2) {
    if (dreq_home_entry_ops.interrupted != nullptr) {
        dreq_home_entry_ops.interrupted(slot, word1, word2);
    }
    preq_on_result_c();
}
void preq_selection_resumed(u32 slot, u32 word1, u32 five) {
    if (dreq_home_entry_ops.resumed != nullptr) {
        dreq_home_entry_ops.resumed(slot, word1, five);
    }
    preq_on_result_d();
}
void preq_selection_finished(u32 slot, u32 word1, u32 word2, u32 a, u32 b) {
    if (dreq_home_entry_ops.finished != nullptr) {
        dreq_home_entry_ops.finished(slot, word1, word2, a, b);
    }
}
const DataRequestOps kPreqSelectionOps{preq_selection_started, preq_selection_failed,
                                       preq_selection_interrupted, preq_selection_resumed,
                                       preq_selection_finished};
// The submission's answer (0 started, 1 queued below another request, 2 refused) reaches the
// preset once; the 2 that reports the request's end later does not.
u32 g_preq_submission = 0;
void preq_selection_result(u32 code, u32, u32, u32, u32 tag) {
    if (tag != g_preq_submission) {
        return;
    }
    ++g_preq_submission;
    preq_on_submit(code);
}
u32 preq_select_target(u32 kind, u16 target, u8) {
    constexpr u16 NO_ENTRY = 0xFFFF;
    ++g_preq_submission;
    const bool list = kind == 2;
    const u8 answer = sreq_submit_selection(1, 0, 0, 0, nullptr, preq_selection_result,
                                            &kPreqSelectionOps, list ? NO_ENTRY : target, 0,
                                            list ? 1 : 0, list ? target : NO_ENTRY,
                                            g_preq_submission);
    return answer == 0 ? 1 : 0;
}
void preq_apply_selection_value(u16 selection, u8 value) { sreq_selection_value(selection, value); }
u16 preq_selection_network(u16 selection) {
    u16 network = 0xFFFF;
    return cfg_channel_network_index(selection, &network) ? network : 0xFFFF;
}
u16 preq_entry0_network(void) { return cfg_entry_network(0); }
constexpr PreqServices kPreqServices{
    .busy = preq_busy,
    .active_selection = plat_get_active_sel_id,
    .select_target = preq_select_target,
    .apply_selection_value = preq_apply_selection_value,
    .selection_network = preq_selection_network,
    .entry0_network = preq_entry0_network,
};

}  // namespace

void sys_wire_features(void) {
    feat_ufn_set_ops(&kUfnOps);
    feat_fn11_set_ops(&kFn11Ops);
    feat_tgtsess_set_ops(&kTgtsessOps);
    alink_set_ops(kAlinkOps);
    feat_opreg_set_service_ops(&kRegistryOps);
    feat_appf_set_service_ops(&kAppfOps);
    systab_set_ops(&kSystabOps);
    // The alert timer's availability, alert target and the supplementary services' inputs.
    static const FeatTprofOps tprof = {p25app_trunk_link_ready, svc_net_flag_enabled,
                                       plat_get_active_sel_id, svc_register_alert_inputs};
    feat_tprof_set_ops(&tprof);
    preq_set_services(kPreqServices);
}
