// system/wire_p25.cpp
#include <cstring>

#include "callctl/chan_lock.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_dsp_rx.h"
#include "callctl/cp_home.h"
#include "callctl/p25sig_ops.h"
#include "location/gps_fix.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/tdma/tdma_mode.h"
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/hunt_calls.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_iden.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_mode.h"
#include "p25sig/trunking/trunk_site.h"
#include "services/ids_group.h"
#include "services/p25app_reg.h"
#include "services/p25app_regroup.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "system/wiring.h"
#include "ui/screens/list_curnet.h"

namespace {

// The home-site machine's view of a signalling message (its handlers take what the registry's
// address test passes: a maker response only when it is the radio's own) (its maker form 0x0B names a site: the
// flag, the site, its system and the control channel).
void home_answer(const SignallingMessage *m) {
    if (m == nullptr) {
        return;
    }
    CpHomeAnswer a{m->key, 0, 0, 0, 0, 0};
    if (m->key == sig_maker_key(0x0B)) {
        const SigMakerB &b = m->payload.maker_b;
        a.site_flag = b.flag;
        a.site_value = b.octet;
        a.wacn = b.value;
        a.system_id = b.word;
        a.channel = static_cast<u16>(b.octets[0] << 8 | b.octets[1]);
    }
    cp_home_post_answer(a);
}
void home_lc(const SignallingMessage *) { cp_home_on_lc(); }

u32 home_channel_hz(u16 channel, u32 uplink) {
    const P25ChannelState *s = cp_chanstate_get();
    IdenData d{};
    if (channel == IDEN_NO_CHANNEL || iden_lookup(&d, static_cast<u8>(channel >> 12), s->site_system_id, s->site_wacn) == 0) {
        return 0;
    }
    return (uplink != 0 ? d.uplink_base_hz : d.downlink_base_hz) + d.spacing_hz * (channel & 0xFFFu);
}

u32 home_known_site(u32 rx_hz, CpHomeSiteRecord *known) {
    for (u16 i = 0; i < trunk_site_count(); ++i) {
        if (site_valid(i) && site_rx_hz(i) == rx_hz) {
            *known = {site_rx_hz(i), site_tx_hz(i), site_wacn(i), site_system_id(i), site_rfss_id(i),
                      site_site_id(i), 0, CP_HOME_SITE_KIND, 0};
            return 1;
        }
    }
    return 0;
}

// A record with an identity the table knows becomes the current site; the entry's own record
// (no identity) names the channel the radio is already tuned to.
void home_use_site(const CpHomeSiteRecord &r) {
    if (r.wacn == 0 && r.system_id == 0) {
        return;
    }
    const u16 at = site_find(r.site_id, r.rfss_id, r.system_id, r.wacn);
    if (at != SITE_NONE && site_valid(at)) {
        site_set_current(at, false);
    }
}

u32 home_site_identity(CpHomeIdentity *id) {
    const u16 at = site_get_current();
    if (at == SITE_NONE || !site_valid(at)) {
        return 0;
    }
    // The site's option bits are the low bits of its service class as its broadcast gave it.
    *id = {site_system_id(at), site_rfss_id(at), site_site_id(at),
           {static_cast<u16>(site_access_a(at)), static_cast<u16>(site_access_b(at))},
           static_cast<u8>(trunk_get_site_service_class() & 0xFF)};
    return 1;
}

// The trunking layer's link reports reach the PERS task's copy of the link state and the
// regroup table.
void link_observer(const LinkReport *r) {
    ids_post_link_report({r->valid, r->link_state});
    p25app_regroup_post_link_report(r);
}

// The P25 layer starts (its trunking layer empties the observer and listener slots), then the
// link observer and the trunking listener of the radio services are added.
void layer_start(void) {
    p25_layer_start();
    trunk_post_link_query(1, link_observer);
    ids_group_listen_trunking();
}


void receive_step(u32 activity) { trunk_on_receive_event(activity, 0); }
void rx_hook_add(void (*fn)(void)) { p25rx_hook_add(fn, 1); }
const CpP25SigOps kP25SigOps = {
    .layer_start = layer_start,
    .dispatch_unit = p25rx_dispatch_unit,
    .handle_block = p25rx_handle_block,
    .post_message = sig_post_message,
    .reset_unit_state = p25rx_reset_unit_state,
    .clear_lc_marker = p25rx_clear_lc_marker,
    .set_own_id = sig_set_own_id,
    .set_own_address = sig_set_own_address,
    .set_muted = sig_set_muted,
    .nac_accepted = p25rx_nac_accepted,
    .call_audio_allowed = p25rx_call_audio_allowed,
    .audio_allowed_any = p25rx_audio_allowed_any,
    .gate_veto = p25rx_gate_veto,
    .audio_mute = p25log_audio_mute,
    .restart_receive = p25rx_start_unit,
    .stop_rx_timer = p25rx_stop_rx_timer,
    .reset_lc_defaults = p25rx_reset_lc_defaults,
    .log_rx_transition = p25log_rx_transition_expired,
    .log_rxstop = p25log_log_rxstop,
    .link_state = trunk_get_link_state,
    .traffic_kind = trunk_get_link_secondary_word,
    .analogue_hold = trunk_get_analogue_hold,
    .dsp_metric_c = p25rx_get_dsp_metric_c,
    .hunt_searching = cc_is_hunt_searching,
    .admit_trunked = p25rx_access_decision,
    .admit_mixed = p25rx_access_decision_b,
    .admit_conventional = p25rx_access_decision_c,
    .admit_cancel = p25rx_access_cancel,
    .network_load = trunk_network_load,
    .receive_step = receive_step,
    .rx_status_change = p25rx_on_rx_status_change,
    .link_timer_stop = trunk_stop_supervision,
    .link_timer_start = trunk_start_supervision,
    .link_reevaluate = trunk_restart_supervision_if_following,
    .link_check = trunk_on_voice_indication,
    .log_channel_type = p25log_channel_type,
    .run_link_hooks = trunk_run_link_hooks,
    .report_unit = p25rx_report_to_sdi,
    .link_observer_add = trunk_add_link_hook,
    .link_observer_remove = trunk_remove_link_hook,
    .unit_observer_add = trunk_add_unit_hook,
    .unit_observer_remove = trunk_remove_unit_hook,
    .rx_hook_add = rx_hook_add,
    .rx_hook_remove = trunk_remove_rx_hook,
    .call_verdict = p25rx_call_verdict,
    .request_group_lookup = p25rx_request_group_lookup,
    .set_talkaround = trunk_set_talkaround,
    .log_dsp_rx = p25log_dsp_rx,
    .log_config_channel = p25log_config_channel,
};

// The channel's call group is resolved in the PERS task.
void group_lookup_call(void *payload) {
    u16 c;
    std::memcpy(&c, payload, sizeof c);
    ids_group_for_channel(c);
}
void group_lookup_sink(u16 channel) {
    void *p = msg_alloc_call(TASK_PERS, group_lookup_call, sizeof channel);
    std::memcpy(p, &channel, sizeof channel);
    msg_post(TASK_PERS);
}
// The two-slot logger's lines end with the GPS store's fix.
u32 tdma_position(TdmaPosition *p) {
    GpsFix fix{};
    if (gps_get_current_fix(&fix) == 0) {
        return 0;
    }
    *p = {fix.lat_degrees, fix.lat_minutes, fix.lat_fraction, fix.lat_hemisphere == GPS_SOUTH ? 'S' : 'N',
          fix.lon_degrees, fix.lon_minutes, fix.lon_fraction, fix.lon_hemisphere == GPS_WEST ? 'W' : 'E'};
    return 1;
}
void after_hunt_stop_call(void *) { cp_home_after_hunt_stop(); }
void home_stop_hunt(void) {
    cc_hunt_stop();
    msg_post_call(TASK_CP, after_hunt_stop_call);
}
void home_tuned(int result, int) { cp_home_on_tuned(result != 0 ? 1 : 0); }
u32 home_tune(u32 rx, u32 tx) { return trunk_tune_control_channel(rx, 1, tx, home_tuned); }
u32 home_sig_register(u32 key, u16 user, u32 watcher) {
    return sig_register_handler(watcher != 0 ? home_lc : home_answer, key, user);
}
void home_sig_enable(u16 user, u32 on) {
    (void)(on != 0 ? sig_enable_user(user) : sig_disable_user(user));
}
// The home-site machine's trunking side: the hunt stops (the machine goes on in a later call of
// the CP task), the tuning goes through the control-channel tuning, its stop lets the hunt
// choose its sites again; the site check reads the link's channel type; the entry in use goes to
// the UI's home-site list. Unset, for want of an operation that takes them: the site table's
// cursor and its kind-8 refresh, the maker services' kept time, the P25 application services'
// state report and site change, the system table's home-site lists.
const CpHomeOps kHomeOps = {
    .stop_hunt = home_stop_hunt,
    .tune = home_tune,
    .resume_site_choice = cc_hunt_unlock,
    .use_site = home_use_site,
    .known_site = home_known_site,
    .site_marks_reset = site_clear_candidates,
    .site_cursor_advance = nullptr,
    .refresh_sites = nullptr,
    .site_identity = home_site_identity,
    .channel_type = trunk_get_traffic_kind,
    .channel_hz = home_channel_hz,
    .sig_alloc_user = sig_alloc_user,
    .sig_register = home_sig_register,
    .sig_enable = home_sig_enable,
    .maker_time = nullptr,
    .app_report = nullptr,
    .app_site_changed = nullptr,
    .system_list = nullptr,
    .ui_selection = network_entries_report,
};
// The DSP's link events reach the trunking link in the CP task.
void dsp_event_first(const u8 *r, u32 n) { trunk_on_dsp_event(TRUNK_DSP_EVENT_FIRST, r, n); }
void dsp_event_last(const u8 *r, u32 n) { trunk_on_dsp_event(TRUNK_DSP_EVENT_LAST, r, n); }
// The channel lock keeps the control-channel hunt locked while it is in force.
void hunt_lock(u32 lock) {
    if (lock != 0) {
        cc_hunt_lock();
    } else {
        cc_hunt_unlock();
    }
}

}  // namespace

void sys_wire_p25(void) {
    cp_set_p25sig_ops(kP25SigOps);
    p25rx_set_group_lookup_sink(group_lookup_sink);
    // The hunt's notices reach the P25 application's periodic channel return: a band scan stops
    // it, a scan progress report without a site lets the next expiry return.
    hunt_set_call_ops({.band_scan_began = p25app_post_hunt_changed,
                       .scan_progress_no_site = p25app_post_scan_progress});
    tdma_logger_set_position_source(tdma_position);
    cp_home_set_ops(kHomeOps);
    cp_dsp_rx_set_receiver(TRUNK_DSP_EVENT_FIRST, dsp_event_first);
    cp_dsp_rx_set_receiver(TRUNK_DSP_EVENT_LAST, dsp_event_last);
    cp_channel_lock_set_hunt(hunt_lock);
}
