// p25sig/trunking/p25rx_decide.cpp
#include "p25sig/trunking/p25rx_decide.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "callctl/chan_act.h"
#include "callctl/chan_lock.h"
#include "callctl/chan_record.h"
#include "callctl/cp_home.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_conv.h"
#include "callctl/cp_job.h"
#include "callctl/feat_rxgate.h"
#include "callctl/scan_engine.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/tdma/tdma_mode.h"
#include "p25sig/trunking/cc_scan.h"
#include "p25sig/trunking/follow.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_mode.h"
#include "p25sig/trunking/trunk_qos.h"
#include "p25sig/trunking/trunk_site.h"
#include "features/feat_rxmode.h"
#include "radio_hw/squelch.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {
constexpr u32 RX_HOOKS = 6;
constexpr u32 FATAL_RX_HOOKS_FULL = 6030;

struct RxHookSlot {
    TrunkRxHook hook;
    u32 priority;
};

struct Decide {
    RxHookSlot hooks[RX_HOOKS];
    P25RxDecideView view;
    u16 metric_first = P25RX_VALUE_NONE;
    u16 metric_second = P25RX_METRIC_B_NONE;
    u16 metric_third = 0;
    u16 current = P25RX_VALUE_NONE;
    u32 last_rx_status = 0xFF;
    u16 monitored_group = 0;
    bool audio_seen_in_call = false;
    // Scanning's key filter.
    bool key_info_valid = false;
    bool key_info_requested = false;
    bool key_filter_on = false;
    u16 key_filter_id = 0;
    u32 key_selection = 0;
    u8 key_info[8] = {};
    P25RxKeyHeldFn key_held = nullptr;
    // The access decisions' wait.
    bool skip = false;
    Timer *wait_timer = nullptr;
} g;

constexpr u16 P25_ALGID_CLEAR = 0x80;
constexpr u16 P25_ALGID_NONE = 0xFFFF;

constexpr u32 P25RX_WINDOW_MAX = 1000;
constexpr u32 P25RX_MISS_MS = 45;
constexpr u16 P25RX_MSG_QUALITY = 0x2C0A;
constexpr u32 P25RX_FATAL_RX_MODE = 6031;
constexpr s32 P25RX_EVLOG_MISS_UNDERFLOW = 6160;

constexpr u32 scale_of(u32 w) { return (5000u * 65536u + w / 2) / w; }

struct QualityMeter {
    u8 ring[P25RX_WINDOW_MAX] = {};
    u16 position = 0;
    u16 window = 100;
    u32 scale = scale_of(100);
    u16 misses = 0;
    u16 ratio = 10000;
    u32 samples = 0;
    bool initialised = false;
    bool active = false;
    bool valid = false;
    bool report_to_pers = false;
    bool traffic_above = true;
    bool control_above = true;
    Timer *miss_timer = nullptr;
} g_meter;

void meter_reset(void) {
    std::memset(g_meter.ring, 0, sizeof g_meter.ring);
    g_meter.position = 0;
    g_meter.misses = 0;
    g_meter.samples = 0;
    g_meter.valid = false;
    g_meter.ratio = 10000;
    g_meter.initialised = true;
    {
        KSchedGuard lock;
        g.current = P25RX_VALUE_NONE;
    }
    if (g_meter.miss_timer != nullptr) {
        tmr_stop(g_meter.miss_timer);
    }
}

void miss_call(void *) { p25rx_quality_report(0); }
void miss_alarm(void) { msg_post_call(TASK_CP, miss_call); }

struct Stats {
    u32 counter[4] = {};  // NV items 26..29
    bool enabled = false;
    bool counted = false;
    bool header_seen = false;
    bool count_third = true;
    bool loaded = false;
    bool dirty = false;
    bool written_once = false;
    u64 last_write_ms = 0;
    u32 nv_writes = 0;
    Timer *timer = nullptr;
} g_stats;

void stats_write(void) {
    if (!nv_begin()) {
        return;  // the store is not loaded: the change stays dirty for the next flush
    }
    for (u32 item = 26; item <= 29; ++item) {
        u8 b[4];
        be32_put(b, g_stats.counter[item - 26]);
        nv_write(item, b, 4);
    }
    nv_end(nullptr);
    g_stats.dirty = false;
    g_stats.written_once = true;
    g_stats.last_write_ms = sys_time_ms();
    ++g_stats.nv_writes;
}

void stats_flush_call(void *) { p25rx_stats_flush(); }
void stats_alarm(void) { msg_post_call(TASK_CP, stats_flush_call); }

void stats_changed(void) {
    g_stats.dirty = true;
    const u64 now = sys_time_ms();
    if (!g_stats.written_once || now - g_stats.last_write_ms >= P25RX_STATS_MIN_MS) {
        stats_write();
        return;
    }
    if (g_stats.timer == nullptr) {
        g_stats.timer = tmr_create_callback(stats_alarm);
    }
    if (tmr_is_running(g_stats.timer) == 0) {
        tmr_start(g_stats.timer, static_cast<u32>(P25RX_STATS_MIN_MS - (now - g_stats.last_write_ms)));
    }
}
}  // namespace

namespace {
constexpr u32 FIELD_TRUNK_REG_SETTING = 0x1D200;
constexpr u32 FIELD_RADIO_SETTING_14 = 0x1220E;

// A setting of the configuration, 0 when the configuration or the field is absent.
u8 setting(u32 field) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, 0)) {
        return 0;
    }
    return static_cast<u8>(db_read_field(nullptr, field, 0, 0, 8, false, false));
}

bool g_channel_control_started = false;
}  // namespace

// On entry to the P25 operating state. Call control's call-processing services are started by
// its late initialisation, which also runs in the base state; the site machine starts idle with
// the task and has nothing to be started here.
void p25_layer_start(void) {
    ++g.view.layer_starts;
    trunk_clear_hooks();
    for (RxHookSlot &s : g.hooks) {
        s = {};
    }
    {
        P25ChannelState *s = cp_chanstate_modify();
        s->trunk_reg_setting = setting(FIELD_TRUNK_REG_SETTING);
        s->radio_setting_14 = setting(FIELD_RADIO_SETTING_14);
    }
    cp_conv_init();  // P25 call processing: mode 1, the link-control defaults, the transmit state
    g.last_rx_status = 0xFF;
    p25log_status_symbol(g.last_rx_status);
    trunk_start();
    cp_home_start();  // the home-site machine, once
    p25log_reset();
    p25rx_stats_load();
    // The trunking request type follows radio channel control: registered once.
    if (!g_channel_control_started) {
        g_channel_control_started = true;
        trunk_mode_register();
        tdma_mode_register();
    }
}

u32 p25rx_nac_accepted(void) {
    const P25ChannelState *s = cp_chanstate_get();
    return cp_chanstate_accepts_nac(s, s->last_nac) ? 1 : 0;
}

u32 p25rx_clear_or_keyed(void) {
    const P25ChannelState *s = cp_chanstate_get();
    if (s->rx_algid == P25_ALGID_CLEAR) {
        return 0;
    }
    if (s->rx_algid == P25_ALGID_NONE) {
        return s->secure_mark != 0 ? 0 : 1;
    }
    return s->rx_key_flag != 0 ? 0 : 1;
}

u32 p25rx_own_unit_id(void) {
    const P25ChannelState *s = cp_chanstate_get();
    if (s->network_type == P25_NET_TRUNKED && s->assigned_unit_id != 0) {
        return s->assigned_unit_id;
    }
    return cp_get_chan_unit_id();
}

u32 p25rx_call_is_for_me(void) {
    const u32 target = cp_chanstate_get()->rx_target_unit;
    return target != 0 && target == p25rx_own_unit_id() ? 1 : 0;
}

namespace {
bool shared_kind(const P25ChannelState *s) { return s->network_type == 2 || s->network_type == 6; }

enum class Audio : u8 { NO, YES, YES_UNMARKED };

// Steps 1 to 4 of the decision.
Audio call_audio_decide(const P25ChannelState *s) {
    const bool trunked = s->network_type == P25_NET_TRUNKED;
    if (trunked && trunk_change_in_progress() == 0) {
        if (trunk_get_link_state() != TRUNK_LINK_ON_TRAFFIC || s->assigned_unit_id == 0 ||
            trunk_site_known() == 0) {
            return Audio::NO;
        }
    }
    if (s->rx_call_flag == 0 || (s->network_type == 6 && s->mixed_sub_mode == 1)) {
        return Audio::NO;
    }
    if (s->rx_filter_level == 2) {
        return Audio::YES;
    }
    if (p25rx_nac_accepted() == 0 || p25rx_clear_or_keyed() != 0) {
        return Audio::NO;
    }
    if (s->rx_filter_level == 1) {
        return Audio::YES;
    }
    if (s->rx_mode != 0 && s->rx_mode_option == 0) {
        return Audio::NO;  // unaddressed audio restricted and not enabled by the radio services
    }
    switch (s->rx_call_kind) {
    case 1:
        if (trunked && s->rx_source_unit == p25rx_own_unit_id()) {
            return Audio::NO;
        }
        if (s->rx_talkgroup == g.monitored_group || s->rx_talkgroup == s->talkgroup ||
            s->rx_talkgroup == 0xFFFF) {
            return Audio::YES;
        }
        return p25rx_call_is_for_me() != 0 ? Audio::YES : Audio::NO;
    case 2: return p25rx_call_is_for_me() != 0 ? Audio::YES : Audio::NO;
    case 8: return shared_kind(s) && p25rx_call_is_for_me() == 0 ? Audio::YES_UNMARKED : Audio::YES;
    default: return Audio::NO;
    }
}
}  // namespace

u32 p25rx_call_audio_allowed(void) {
    const P25ChannelState *s = cp_chanstate_get();
    switch (call_audio_decide(s)) {
    case Audio::NO: return 0;
    case Audio::YES_UNMARKED: return 1;  // an interconnect call on a shared channel, not ours
    case Audio::YES: break;
    }
    g.audio_seen_in_call = true;
    return s->rx_call_flag;
}

u32 p25rx_audio_allowed_or_monitored(void) {
    if (p25rx_call_audio_allowed() != 0) {
        return 1;
    }
    const P25ChannelState *s = cp_chanstate_get();
    return s->network_type == P25_NET_TRUNKED && trunk_get_link_state() != TRUNK_LINK_ON_TRAFFIC &&
                   s->rx_talkgroup == g.monitored_group
               ? 1
               : 0;
}

u32 p25rx_audio_allowed_any(void) {
    if (cp_chanstate_get()->network_type != P25_NET_TRUNKED) {
        return 1;  // conventional channels are not the trunked layer's to refuse
    }
    return p25rx_call_audio_allowed();
}

u32 p25rx_rx_mode_is_1_or_2(void) {
    const u32 mode = cp_chanstate_get()->dsp_activity;
    return mode == 1 || mode == 2 ? 1 : 0;
}

u32 p25rx_call_verdict(void) {
    const P25ChannelState *s = cp_chanstate_get();
    if (s->dsp_activity != 2 || s->rx_call_flag == 0) {
        return 0;
    }
    const u32 radio_mode = feat_get_rxmode();
    if (s->rx_filter_level == 2 || radio_mode == 2 || radio_mode == 3) {
        return 1;
    }
    if (s->last_nac == P25_NAC_NONE) {
        return 0;
    }
    if (p25rx_nac_accepted() == 0) {
        return 2;
    }
    if (s->rx_filter_level != 1 && !(s->rx_filter_level == 0 && s->rx_call_kind != 0)) {
        return 0;
    }
    if (s->secure_mark == 0) {
        if (s->rx_algid == P25_ALGID_NONE) {
            return 0;
        }
        if (scan_is_active() != 0 && s->rx_algid != P25_ALGID_CLEAR) {
            if (!g.key_info_valid) {
                return 0;
            }
            if (g.key_held == nullptr || g.key_held(s->rx_algid, s->rx_keyid) == 0) {
                return 2;
            }
            if (g.key_filter_on && s->rx_keyid != g.key_filter_id) {
                return 2;
            }
        }
    }
    return p25rx_call_audio_allowed() != 0 ? 1 : 2;
}

namespace {
void set_monitored_call(void *p) { g.monitored_group = *static_cast<u16 *>(p); }
void set_unaddressed_call(void *p) { cp_chanstate_modify()->rx_mode_option = *static_cast<u8 *>(p); }
void set_call_identities_call(void *p) {
    P25CallIdentities c;
    std::memcpy(&c, p, sizeof c);
    P25ChannelState *s = cp_chanstate_modify();
    s->identity_kind = c.kind;
    s->identity_address = c.address;
    s->identity_value = c.value;
    s->identity_talkgroup = c.talkgroup;
    // The next transmission follows the target: a unit-to-unit call's voice carries the
    // unit-to-unit link control naming the called unit, anything else the group's.
    if (c.kind == 2) {
        s->selected_call_kind = 2;
        s->target_unit_id = c.address.unit_id;
    } else {
        s->selected_call_kind = 1;
    }
}
void set_key_info_call(void *p) {
    std::memcpy(g.key_info, p, sizeof g.key_info);
    g.key_info_valid = true;
    g.key_info_requested = false;
}
}  // namespace

void p25rx_set_monitored_group(u16 group) {
    *static_cast<u16 *>(msg_alloc_call(TASK_CP, set_monitored_call, sizeof group)) = group;
    msg_post(TASK_CP);
}

void p25rx_set_unaddressed_audio(u32 flag) {
    *static_cast<u8 *>(msg_alloc_call(TASK_CP, set_unaddressed_call, 1)) = flag != 0 ? 1 : 0;
    msg_post(TASK_CP);
}

void p25rx_set_call_identities(const P25CallIdentities &identities) {
    std::memcpy(msg_alloc_call(TASK_CP, set_call_identities_call, sizeof identities), &identities,
                sizeof identities);
    msg_post(TASK_CP);
}

void p25rx_set_key_info(const u8 *info) {
    std::memcpy(msg_alloc_call(TASK_CP, set_key_info_call, sizeof g.key_info), info, sizeof g.key_info);
    msg_post(TASK_CP);
}

void p25rx_key_filter_reset(u32 selection) {
    g.key_selection = selection;
    g.key_filter_on = selection != 0;
    g.key_filter_id = static_cast<u16>(selection & 0xFFFF);
    g.key_info_valid = false;
    g.key_info_requested = false;
}

void p25rx_request_key_info(void) { g.key_info_requested = true; }

void p25rx_set_key_held_check(P25RxKeyHeldFn fn) { g.key_held = fn; }

// ---- The channel manager's access decisions.

namespace {
void wait_hook(void);

void hooks_remove(void) {
    trunk_remove_rx_hook(wait_hook);
    trunk_remove_link_hook(wait_hook);
    trunk_remove_unit_hook(wait_hook);
}

// A one-shot hook: the first change that comes repeats the pending request once.
void wait_hook(void) {
    hooks_remove();
    p25rx_access_repeat();
}

void wait_expired_call(void *) {
    hooks_remove();
    p25rx_access_repeat();
}
void wait_expired(void) { msg_post_call(TASK_CP, wait_expired_call); }

enum class Hook : u8 { RX_STATUS, LINK, UNIT };

u32 wait(const SessAdmissionQuery *request, Hook hook) {
    if (request->zero == 0) {
        switch (hook) {
        case Hook::RX_STATUS:
            if (std::none_of(std::begin(g.hooks), std::end(g.hooks),
                             [](const RxHookSlot &h) { return h.hook == wait_hook; })) {
                trunk_add_rx_hook(wait_hook, 1);
            }
            break;
        case Hook::LINK: trunk_add_link_hook(wait_hook); break;
        case Hook::UNIT: trunk_add_unit_hook(wait_hook); break;
        }
    }
    if (g.wait_timer == nullptr) {
        g.wait_timer = tmr_create_callback(wait_expired);
    }
    if (tmr_is_running(g.wait_timer) == 0) {
        tmr_start(g.wait_timer, P25RX_ACCESS_WAIT_MS);
    }
    return P25RX_ACCESS_WAIT;
}

// A decision: the wait is over. Its hooks go too: one left behind would repeat a request that is
// no longer pending, and the skip flag it sets would refuse the next request.
u32 answer(u32 result) {
    g.skip = false;
    if (g.wait_timer != nullptr) {
        tmr_stop(g.wait_timer);
    }
    hooks_remove();
    return result;
}

// The channel manager's own (analogue) evaluation; its wait is its own.
u32 own_evaluation(const SessAdmissionQuery *request) {
    const u32 r = chan_adm_check_analogue(request);
    return r == P25RX_ACCESS_WAIT ? r : answer(r);
}

u32 decision_a(const SessAdmissionQuery *request) {
    const P25ChannelState *s = cp_chanstate_get();
    const u32 mode = s->dsp_activity;
    const u32 link = trunk_get_link_state();
    const bool trunked = s->network_type == P25_NET_TRUNKED;
    if (s->network_type == 2) {
        if (link == TRUNK_LINK_ON_TRAFFIC) {
            return answer(s->rx_call_flag);
        }
        if (s->rx_call_flag != 0 && trunked) {
            return answer(4);
        }
        if (mode == 0 || mode == 3) {
            return answer(0);
        }
        return wait(request, Hook::RX_STATUS);
    }
    if (mode > 3) {
        fatal(P25RX_FATAL_RX_MODE, mode, SYS_HERE());
    }
    const u32 sql = rf_sql_get_state();
    if (((mode == 3 && sql != 1 && sql != 2) || mode == 0) && link != TRUNK_LINK_ON_TRAFFIC) {
        return wait(request, Hook::RX_STATUS);
    }
    if (trunked && link == TRUNK_LINK_ON_CONTROL) {
        if (mode <= 1) {
            return wait(request, Hook::RX_STATUS);
        }
        return answer(mode == 2 ? 0 : 4);
    }
    if (!trunked || link == TRUNK_LINK_ON_TRAFFIC || shared_kind(s)) {
        return answer(0);
    }
    if (mode <= 1) {
        return wait(request, Hook::RX_STATUS);
    }
    if (mode == 2) {
        return wait(request, Hook::LINK);
    }
    return answer(4);
}
}  // namespace

u32 p25rx_access_decision(const SessAdmissionQuery *request) {
    if (g.skip) {
        g.skip = false;
        return answer(4);
    }
    return decision_a(request);
}

u32 p25rx_access_decision_b(const SessAdmissionQuery *request) {
    const P25ChannelState *s = cp_chanstate_get();
    const u32 status = trunk_rx_status();
    if (request->arg != 0 && status == 0) {
        return wait(request, Hook::RX_STATUS);
    }
    if (request->check == 0 || request->type == 6 || request->type == 12 || request->type == 16) {
        return answer(0);
    }
    const u32 kind = request->context;
    if (kind < 1 || kind > 3) {
        return answer(0);
    }
    if (status != 1) {
        return status == 2 ? answer(0) : wait(request, Hook::RX_STATUS);
    }
    const u32 mode = s->dsp_activity;
    if (kind == 1) {
        return answer(1);
    }
    if (kind == 2) {
        if (mode != 1 && mode != 2) {
            return answer(2);
        }
        const u32 radio_mode = feat_get_rxmode();
        if (radio_mode == 2 || radio_mode == 3 || s->rx_filter_level == 2) {
            return answer(0);
        }
        if (s->last_nac == P25_NAC_NONE) {
            return wait(request, Hook::UNIT);
        }
        return answer(p25rx_nac_accepted() != 0 && feat_rxgate_closed() == 0 ? 0 : 2);
    }
    if (mode != 1 && mode != 2) {
        return answer(0);
    }
    if (s->last_nac == P25_NAC_NONE) {
        return wait(request, Hook::UNIT);
    }
    return answer(p25rx_nac_accepted() != 0 ? 3 : 0);
}

u32 p25rx_access_decision_c(const SessAdmissionQuery *request) {
    const P25ChannelState *s = cp_chanstate_get();
    if (s->audio_state == 1) {
        return own_evaluation(request);
    }
    if (s->audio_state == 2) {
        return p25rx_access_decision_b(request);
    }
    if (s->dsp_activity == 3 && rf_sql_get_state() == 2) {
        if (cp_chanstate_flag7() == 0) {
            return own_evaluation(request);
        }
        return p25rx_access_decision_b(request);
    }
    if (request->arg == 0 && (request->check == 0 || request->context == 0)) {
        return answer(0);
    }
    return wait(request, Hook::LINK);
}

void p25rx_access_repeat(void) {
    g.skip = true;
    chan_adm_retry();
}

void p25rx_access_cancel(void) {
    hooks_remove();
    if (g.wait_timer != nullptr) {
        tmr_stop(g.wait_timer);
    }
    g.skip = false;
}

// The channel state carries no acceptance selector for the current call, which reads as
// selector 128 (never vetoes): the audio gate is decided by the other receive checks.
u32 p25rx_gate_veto(void) { return 0; }

void p25rx_quality_report(u32 good) {
    if (good != 0) {
        ++g.view.good;
    } else {
        ++g.view.bad;
    }
    QualityMeter &q = g_meter;
    if (!q.initialised) {
        meter_reset();
    }
    const u32 link = trunk_get_link_state();
    if (link == TRUNK_LINK_ON_TRAFFIC) {
        const u16 v = p25rx_quality_value(10000);
        if (v <= 9499 && q.traffic_above) {
            qos_log_write(4);
        }
        q.traffic_above = v > 9499;
    }
    if (!q.active || scan_is_running() != 0 || sess_mode_is_busy() != 0 ||
        link == TRUNK_LINK_GOTO_TRAFFIC || link == TRUNK_LINK_ON_TRAFFIC || cp_job_is_active() != 0 ||
        cp_channel_lock_active() != 0) {
        return;
    }
    u8 &slot = q.ring[q.position];
    if (slot != 0) {
        if (q.misses == 0) {
            evlog_record(P25RX_EVLOG_MISS_UNDERFLOW, SYS_HERE(), q.position, q.window);
        } else {
            --q.misses;
        }
    }
    slot = good != 0 ? 0 : 1;
    if (good != 0) {
        if (q.miss_timer != nullptr) {
            tmr_stop(q.miss_timer);
        }
    } else {
        ++q.misses;
        if (q.miss_timer == nullptr) {
            q.miss_timer = tmr_create_callback(miss_alarm);
        }
        tmr_start(q.miss_timer, P25RX_MISS_MS);
    }
    ++q.samples;
    if (q.samples >= 100) {
        q.valid = true;
    }
    if (++q.position >= q.window) {
        q.position = 0;
    }
    u32 ratio = ((q.window - q.misses) * q.scale + 0x4000u) >> 15;
    if (ratio > 9999) {
        ratio = 10000;
    }
    q.ratio = static_cast<u16>(ratio);
    {
        KSchedGuard lock;
        g.current = q.valid ? q.ratio : P25RX_VALUE_NONE;
    }
    site_note_quality(q.ratio, q.valid ? 1 : 0);
    if (q.valid) {
        if (q.ratio <= 6999 && q.control_above) {
            qos_log_write(0);
        }
        q.control_above = q.ratio > 6999;
    }
    if (q.report_to_pers) {
        // Body: u32 0, then the sample's byte.
        u8 *m = static_cast<u8 *>(mem_alloc(16));
        if (m != nullptr) {
            std::memset(m, 0, 16);
            TaskMessage *tm = reinterpret_cast<TaskMessage *>(m);
            tm->length = 16;
            tm->kind = 0x28;
            m[12] = good != 0 ? 1 : 0;
            msg_send(TASK_PERS, P25RX_MSG_QUALITY, tm);
        }
    }
}

void p25rx_quality_set_window(u32 delay_ms) {
    u32 w = delay_ms / 45 + 100;
    if (w > P25RX_WINDOW_MAX) {
        w = P25RX_WINDOW_MAX;
    }
    if (w != g_meter.window) {
        g_meter.window = static_cast<u16>(w);
        g_meter.scale = scale_of(w);
        meter_reset();
    }
}

void p25rx_quality_start(u32 activate) {
    meter_reset();
    if (activate != 0) {
        g_meter.active = true;
    }
}

void p25rx_quality_activate(void) {
    if (!g_meter.active) {
        p25rx_quality_start(1);
    }
}

void p25rx_quality_stop(void) {
    meter_reset();
    g_meter.active = false;
}

u16 p25rx_quality_ratio(void) { return g_meter.ratio; }

u16 p25rx_quality_value(u16 limit) {
    u16 v = 0;
    const bool trunked = cp_chanstate_get()->network_type == P25_NET_TRUNKED;
    if (!trunked || trunk_get_link_state() == TRUNK_LINK_ON_TRAFFIC) {
        v = g.metric_first;
    } else {
        v = g_meter.valid ? g_meter.ratio : P25RX_VALUE_NONE;
    }
    return v != P25RX_VALUE_NONE && v > limit ? limit : v;
}

u16 p25rx_current_value(u16 limit) {
    u16 v = 0;
    {
        KSchedGuard lock;
        v = g.current;
    }
    return v != P25RX_VALUE_NONE && v > limit ? limit : v;
}

void p25rx_quality_set_report(u32 flag) { g_meter.report_to_pers = flag != 0; }

void p25rx_store_dsp_metrics(const P25RxDspMetrics *report) {
    const bool third_changed = report->third != g.metric_third;
    g.metric_first = report->first;
    g.metric_second = report->second;
    g.metric_third = report->third;
    (void)third_changed;  // the outbound request queue takes it as its slot time once it exists
    const bool trunked = cp_chanstate_get()->network_type == P25_NET_TRUNKED;
    if (!trunked || trunk_get_link_state() == TRUNK_LINK_ON_TRAFFIC) {
        KSchedGuard lock;
        g.current = report->first;
    }
}

u16 p25rx_get_dsp_metric_b(void) { return g.metric_second; }
u16 p25rx_get_dsp_metric_c(void) { return g.metric_third; }

// ---- Call statistics: the counters change in RAM; NV takes them at most once per
// P25RX_STATS_MIN_MS (a timer writes what is left).

void p25rx_note_voice_header(void) {
    ++g.view.voice_headers;
    g_stats.header_seen = true;
}

void p25rx_count_voice_frame(void) {
    ++g.view.voice_frames;
    if (!g_stats.enabled || g_stats.counted) {
        return;
    }
    g_stats.counted = true;
    ++g_stats.counter[29 - 26];
    if (!g_stats.header_seen) {
        ++g_stats.counter[28 - 26];
    }
    if (g_stats.count_third) {
        g_stats.count_third = false;
        ++g_stats.counter[27 - 26];
        if (!g_stats.header_seen) {
            ++g_stats.counter[26 - 26];
        }
    }
    stats_changed();
}

void p25rx_stats_load(void) {
    u8 b[4] = {};
    for (u32 item = 26; item <= 29; ++item) {
        nv_read(item, b, 4);
        g_stats.counter[item - 26] = be32_get(b);
    }
    u8 on = 0;
    nv_read(30, &on, 1);
    g_stats.enabled = on != 0;
    g_stats.count_third = true;
    g_stats.loaded = true;
    nvdefer_register(p25rx_stats_flush);  // counts still waiting are written at power-down
}

void p25rx_stats_reset(void) {
    for (u32 &c : g_stats.counter) {
        c = 0;
    }
    stats_write();
}

void p25rx_stats_enable(u32 on) {
    g_stats.enabled = on != 0;
    if (nv_begin()) {
        const u8 b = on != 0 ? 1 : 0;
        nv_write(30, &b, 1);
        nv_end(nullptr);
    }
}

void p25rx_stats_flush(void) {
    if (g_stats.dirty) {
        stats_write();
    }
}

u32 p25rx_stats_counter(u32 item) { return item >= 26 && item <= 29 ? g_stats.counter[item - 26] : 0; }
u32 p25rx_stats_nv_writes(void) { return g_stats.nv_writes; }
bool p25rx_stats_pending(void) { return g_stats.dirty; }

// The receive mode is the DSP's activity report: 0 idle, 1 preamble, 2 P25 sync, 3 sync lost.
u32 trunk_rx_status(void) {
    const P25ChannelState *s = cp_chanstate_get();
    switch (s->dsp_activity) {
    case 0: return 0;
    case 1: return 2;
    case 2:
        if (s->network_type == P25_NET_TRUNKED) {
            return 1;
        }
        return g.last_rx_status == 0 ? 1 : 2;
    case 3: return rf_sql_get_state();
    default: fatal(P25RX_FATAL_RX_MODE, s->dsp_activity, SYS_HERE());
    }
}

u32 p25rx_last_rx_status(void) { return g.last_rx_status; }

namespace {
void signal_lost(void) {
    g.last_rx_status = 0xFF;
    p25log_status_symbol(g.last_rx_status);
    const P25ChannelState *s = cp_chanstate_get();
    const u32 link = trunk_get_link_state();
    if (s->network_type == P25_NET_TRUNKED && link != TRUNK_LINK_GOTO_TRAFFIC &&
        link != TRUNK_LINK_ON_TRAFFIC) {
        p25rx_quality_report(0);
    }
    if (s->network_type == 2 && link == TRUNK_LINK_ON_TRAFFIC && sess_mode_is_busy() == 0 &&
        !g.audio_seen_in_call) {
        trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
    }
    g.audio_seen_in_call = false;
    cp_chanstate_modify()->rx_call_flag = 0;
    if (cp_chanstate_get()->audio_state == 2) {
        p25rx_reset_unit_state();
        feat_rxgate_update(RXGATE_EV_P25RX_15);
    } else if (cp_get_chan_class5_flag() != 0) {
        feat_rxgate_update(RXGATE_EV_P25RX_15);
    }
    g_stats.counted = false;
    g_stats.header_seen = false;
}
}  // namespace

void p25rx_on_rx_status_change(u32 mode) {
    p25log_rs(mode);
    switch (mode) {
    case 0: signal_lost(); break;
    case 1:
        if (cp_chanstate_get()->audio_state != 1) {
            g.last_rx_status = 0xFF;
            p25log_status_symbol(g.last_rx_status);
            p25log_preamble();
        }
        break;
    case 2: break;
    case 3: signal_lost(); break;
    default: fatal(P25RX_FATAL_RX_MODE, mode, SYS_HERE());
    }
    // A hook may remove itself or add another: run the ones registered now.
    RxHookSlot hooks[RX_HOOKS];
    std::memcpy(hooks, g.hooks, sizeof hooks);
    for (u32 pass = 0; pass < 2; ++pass) {
        for (const RxHookSlot &h : hooks) {
            if (h.hook != nullptr && (pass == 0) == (h.priority == 0)) {
                h.hook();
            }
        }
    }
}

void p25rx_decide_reset_for_tests(void) {
    if (g_meter.miss_timer != nullptr) {
        tmr_delete(&g_meter.miss_timer);
    }
    if (g_stats.timer != nullptr) {
        tmr_delete(&g_stats.timer);
    }
    if (g.wait_timer != nullptr) {
        tmr_delete(&g.wait_timer);
    }
    g = Decide{};
    g_meter = QualityMeter{};
    g_stats = Stats{};
    g_channel_control_started = false;
}

void trunk_add_rx_hook(TrunkRxHook hook, u32 priority) {
    for (RxHookSlot &s : g.hooks) {
        if (s.hook == nullptr) {
            s = {hook, priority};
            return;
        }
    }
    fatal(FATAL_RX_HOOKS_FULL, priority, SYS_HERE());
}

void p25rx_hook_add(TrunkRxHook hook, u32 priority) {
    if (std::none_of(std::begin(g.hooks), std::end(g.hooks),
                     [&](const RxHookSlot &s) { return s.hook == hook; })) {
        trunk_add_rx_hook(hook, priority);
    }
}

void trunk_remove_rx_hook(TrunkRxHook hook) {
    for (RxHookSlot &s : g.hooks) {
        if (s.hook == hook) {
            s = {};
        }
    }
}

P25RxDecideView &p25rx_decide_view(void) { return g.view; }
