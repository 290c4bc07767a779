// p25sig/trunking/trunk_mode.cpp
#include "p25sig/trunking/trunk_mode.h"

#include <cstring>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/cp_chansel.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_site.h"
#include "callctl/cp_svc.h"
#include "callctl/dsp_rxtx.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/cc_hunt_bg.h"
#include "p25sig/trunking/cc_scan.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_home.h"
#include "p25sig/trunking/trunk_iden.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/squelch.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

// Deletes a timer that exists (deleting none is a recorded misuse of the timer service).
void drop_timer(Timer **timer) {
    if (*timer != nullptr) {
        tmr_delete(timer);
    }
}

struct Mode {
    u16 network;
    TrunkModeReadyFn scan_callback;  // a start for the scan procedures under way
    ChannelRecord *record;           // the record the mode built, until it is freed
    TrunkRequestTemplate tmpl;
    u32 rx_hz;
    u32 tx_hz;
    u16 site_list_network = 0xFFFF;  // the network whose site list was loaded last
    u8 watchdog_armed = 1;
    Timer *watchdog;
} g;

// Configuration of database 1; a field the programming does not hold reads as fallback.
constexpr u32 CFG_DB = 1;
u32 cfg(u32 id, u16 instance, u32 fallback) {
    if (!db_is_open(CFG_DB) || !db_has_instance(nullptr, id, instance)) {
        return fallback;
    }
    return db_read_field(nullptr, id, instance, 0, 32, false, false);
}

// 0x0C12 to PERS, 12 bytes: the head (its kind word the u32 0), the value at 8, where the radio
// services read it.
void send_refused(u32 value) {
    alignas(8) u8 m[12] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{sizeof m, TRUNK_MSG_MODE_REFUSED, MSG_KIND_INLINE};
    std::memcpy(m + 8, &value, sizeof value);
    msg_send_copy(TASK_PERS, head);
}

// Site-list records (0xD6): WACN, system id, site id, list number, RFSS id, class.
constexpr u32 SITE_LIST_RECORD = 0x1D6FF;
constexpr u32 SITE_LIST_WACN = 0x1D600;
constexpr u32 SITE_LIST_SYSTEM = 0x1D601;
constexpr u32 SITE_LIST_SITE = 0x1D602;
constexpr u32 SITE_LIST_NUMBER = 0x1D603;
constexpr u32 SITE_LIST_RFSS = 0x1D605;
constexpr u32 SITE_LIST_CLASS = 0x1D606;

void apply_site_list(u32 list) {
    if (list == 0 || !db_is_open(CFG_DB)) {
        return;
    }
    const u16 n = db_record_count(nullptr, SITE_LIST_RECORD);
    const HomeSystem home = trunk_get_home_system();
    for (u16 i = 0; i < n; ++i) {
        if (cfg(SITE_LIST_NUMBER, i, 0) != list) {
            continue;
        }
        const u32 wacn = cfg(SITE_LIST_WACN, i, 0);
        const u32 system = cfg(SITE_LIST_SYSTEM, i, 0);
        site_configure(static_cast<u16>(cfg(SITE_LIST_SITE, i, 0xFFFF)),
                       static_cast<u16>(cfg(SITE_LIST_RFSS, i, 0xFFFF)),
                       system != 0 ? static_cast<u16>(system) : home.system_id,
                       wacn != 0 ? wacn : home.wacn, cfg(SITE_LIST_CLASS, i, 2));
    }
}

// The learning scan's frequency list: the control channels of the network's configured
// channels (channel records whose network index is the network's), receive and transmit.
constexpr u32 CHANNEL_RECORD = 0x105FF;
constexpr u32 CHANNEL_TX_HZ = 0x1050F;
constexpr u32 CHANNEL_RX_HZ = 0x10510;
constexpr u32 CHANNEL_NETWORK = 0x10518;
constexpr u32 LEARN_LIST_MAX = 64;

void load_learning_list(u16 network) {
    static ScanListEntry list[LEARN_LIST_MAX];
    u32 n = 0;
    const u16 channels = db_is_open(CFG_DB) ? db_record_count(nullptr, CHANNEL_RECORD) : 0;
    for (u16 c = 0; c < channels && n < LEARN_LIST_MAX; ++c) {
        const u32 rx = cfg(CHANNEL_RX_HZ, c, 0);
        if (cfg(CHANNEL_NETWORK, c, 0xFFFF) != network || rx == 0) {
            continue;
        }
        list[n++] = {rx, cfg(CHANNEL_TX_HZ, c, 0), 0};
    }
    scan_learn_set_list(list, n);
}

// The expiry runs in the CP task, which reads its own live channel state for the network type.
void watchdog_expired() {
    msg_post_call(TASK_CP, [](void *) {
        drop_timer(&g.watchdog);
        if (cp_chanstate_get()->network_type == P25_NET_TRUNKED && trunk_site_known() == 0) {
            cp_post_affiliation_state(2);
        }
    });
}

// ---- the trunked network's channel record ---------------------------------------------------

// Channel fields (database 1 record 5) the record takes from the network's channel profile.
constexpr u32 CHANNEL_FLAG_00 = 0x10500;
constexpr u32 CHANNEL_FLAG_04 = 0x10504;
constexpr u32 CHANNEL_FLAG_07 = 0x10507;
constexpr u32 CHANNEL_FLAG_08 = 0x10508;
constexpr u32 CHANNEL_FLAG_1D = 0x1051D;
constexpr u32 CHANNEL_MODE = 0x10511;
constexpr u32 CHANNEL_TX_CONTEXT = 0x10512;
constexpr u32 CHANNEL_TX_LEVEL = 0x10519;

u8 flag_of(u32 id, u16 channel) { return cfg(id, channel, 0) != 0 ? 1 : 0; }

// The channel profile of the network: the selected channel when it belongs to the network, else
// the first programmed channel of the network (CHAN_NONE: none).
u16 profile_of(u16 network) {
    const u16 selected = cp_get_selected_p25_channel();
    if (selected != CHAN_NONE && cfg(CHANNEL_NETWORK, selected, 0xFFFF) == network) {
        return selected;
    }
    const u16 channels = db_is_open(CFG_DB) ? db_record_count(nullptr, CHANNEL_RECORD) : 0;
    for (u16 c = 0; c < channels; ++c) {
        if (cfg(CHANNEL_NETWORK, c, 0xFFFF) == network) {
            return c;
        }
    }
    return CHAN_NONE;
}

void fill_template(const ChannelRecord &r) {
    TrunkRequestTemplate &t = g.tmpl;
    t = TrunkRequestTemplate{};
    t.mode_word = r.request.type;
    t.channel = r.request.channel_number;
    t.profile = r.channel;
    t.flags[0] = r.opt_10507;
    t.flags[1] = r.opt_10508;
    t.squelch = r.squelch;
    static_assert(sizeof t.rxgate == CHAN_RXGATE_BYTES);
    std::memcpy(t.rxgate, r.rxgate, CHAN_RXGATE_BYTES);
    t.scan_value = r.scan_value;
    t.tx_level = r.request.tx_level;
    t.tx_context = r.request.tx_context;
    t.valid = 1;
}

// Operation 0: the record of the trunked network.
ChannelRequest *mode_create(void) {
    if (!db_is_open(CFG_DB)) {
        fatal(TRUNK_MODE_FATAL_DB, g.network, SYS_HERE());
    }
    auto *r = static_cast<ChannelRecord *>(mem_calloc(1, sizeof(ChannelRecord)));
    const u16 profile = profile_of(g.network);
    r->network = g.network;
    r->channel = profile;
    r->signalling_class = cfg_network_system_kind(g.network) & 7u;
    if (profile != CHAN_NONE) {
        r->opt_10502 = flag_of(CHANNEL_FLAG_00, profile);
        r->request.rx_option2 = flag_of(CHANNEL_FLAG_04, profile);
        r->opt_10507 = flag_of(CHANNEL_FLAG_07, profile);
        r->opt_10508 = flag_of(CHANNEL_FLAG_08, profile);
        r->opt_1051d = flag_of(CHANNEL_FLAG_1D, profile);
        r->request.channel_mode = cfg(CHANNEL_MODE, profile, 0) & 0xFFFF;
        r->request.tx_level = cfg(CHANNEL_TX_LEVEL, profile, 0) & 0xFFFF;
        r->request.tx_context = cfg(CHANNEL_TX_CONTEXT, profile, 0) & 0xFFFF;
    }
    // The P25 channel configuration; for a trunked network it loads the network (below), which
    // also settles the frequencies the mode starts on.
    cp_build_chan_config(r);
    r->request.type = SESS_TYPE_CONVENTIONAL;  // the mode word: P25 call processing
    r->request.channel_number = profile;
    r->request.rx_option1 = static_cast<u8>(rf_freq_on_raster(r->request.rx_frequency) != 0 ? 1 : 0);
    if (profile != CHAN_NONE) {
        rf_sql_build_setup(profile, g.network, &r->squelch, 0);
    }
    r->squelch.analogue_only = 0;
    r->self = r;
    r->hooks = chan_hooks();
    r->request.owner = &r->request;
    r->p25.mode_word = 1;
    fill_template(*r);
    g.record = r;
    return &r->request;
}

ChannelRecord *record_of(ChannelRequest *request) {
    // The request is the record's first member.
    return request != nullptr ? reinterpret_cast<ChannelRecord *>(request) : nullptr;
}

// Operation 1: the record is applied to the P25 layer.
void mode_enter(ChannelRequest *request) {
    ChannelRecord *r = record_of(request);
    if (r == nullptr || r != g.record) {
        fatal(TRUNK_MODE_FATAL_NO_RECORD, 1, SYS_HERE());
    }
    cp_apply_chan_config(&r->p25);
}

// Table B: the radio services started the network.
void loaded_for_services(u32 ok, u32 detail, ChannelRequest *) {
    if (ok != 0) {
        trunk_load_site_list(g.network);
        cc_hunt_enable();
        cp_site_post_hunt_found();
        return;
    }
    switch (detail) {
    case 0: send_refused(1); break;
    case 1: case 2: send_refused(2); break;
    default:
        // A failure code the services never give: recorded, reported as the refusal it is.
        evlog_record(TRUNK_MODE_EVLOG_LOAD_CODE, SYS_HERE(), detail, 0);
        send_refused(2);
        break;
    }
}

// Table A: the scan procedures wait for the trunked channel.
void loaded_for_scan(u32 ok, u32 detail, ChannelRequest *) {
    const TrunkModeReadyFn callback = g.scan_callback;
    g.scan_callback = nullptr;
    if (ok != 0) {
        trunk_load_site_list(g.network);
    } else {
        // The session was busy (a transmission, a change under way): the scan goes on with the
        // channel it has.
        evlog_record(TRUNK_MODE_EVLOG_REFUSED, SYS_HERE(), detail, g.network);
    }
    if (callback == nullptr) {
        evlog_record(TRUNK_MODE_EVLOG_NO_CALLBACK, SYS_HERE(), ok, detail);
        return;
    }
    callback(ok != 0 ? 0 : 1);
}

// Operation 3: the channel is left.
void mode_leave(ChannelRequest *) { cp_clear_chan_config_loaded(); }

// Operation 4: the record is freed.
void mode_destroy(ChannelRequest *request) {
    ChannelRecord *r = record_of(request);
    if (r == nullptr) {
        evlog_record(TRUNK_MODE_EVLOG_NO_RECORD, SYS_HERE(), 0, 0);
        return;
    }
    if (r == g.record) {
        g.record = nullptr;
    }
    mem_free(r);
}

const UpperClientOps kTableA{mode_create, mode_enter, loaded_for_scan, mode_leave, mode_destroy};
const UpperClientOps kTableB{mode_create, mode_enter, loaded_for_services, mode_leave,
                             mode_destroy};

// ---- protocol mode 2: the trunked measurement and band-scan channel ---------------------------
//
// The measurement sequencer and the band scan claim the session under the trunking request
// type. The mode comes up after radio channel control (mode 0) and receives P25 on the channel,
// so a band scan hears a control channel's data units; it transmits nothing.

void p25_mode_activate(ChannelRequest *) {
    msg_post_call(TASK_CP, [](void *) {
        p25rx_start_unit();
        sess_mode_event(SESS_TYPE_TRUNKING, SESS_EV_ACTIVE, 0);
    });
}
void p25_mode_deactivate(u32) {
    msg_post_call(TASK_CP, [](void *) {
        dsp_rx_cancel();
        p25rx_stop_rx_timer();
        sess_mode_event(SESS_TYPE_TRUNKING, SESS_EV_INACTIVE, 0);
    });
}
void p25_mode_nothing(void) {}

const ModeOps kP25TrunkingMode{
    .chained_mode = 0,  // radio channel control comes up first and goes down last
    .activate = p25_mode_activate,
    .deactivate = p25_mode_deactivate,
    .start_mode = p25_mode_nothing,
    .stop_mode = p25_mode_nothing,
    .tx_start = nullptr,
    .tx_stop = nullptr,
    .tx_abort = nullptr,
    .is_busy = nullptr,
    .notify_scan = nullptr,
    .notify_rf = nullptr,
    .send_periodic = nullptr,
};

// The home system and the roaming systems of the network.
HomeSystem load_home(u16 network) {
    HomeSystem home{};
    home.wacn = cfg(0x1E601, network, 0);
    home.system_id = static_cast<u16>(cfg(0x1E600, network, 0));
    home.family_check_off = cfg(0x1E623, network, 0) == 0 ? 1 : 0;
    home_set(home);
    home.roaming_allowed = roaming_load(network) != 0 ? 1 : 0;
    home_set(home);
    return home;
}

}  // namespace

void trunk_take_network(u16 network) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        u16 n = 0;
        std::memcpy(&n, payload, sizeof n);
        (void)load_home(n);  // a closed database reads every field as 0
    }, sizeof network);
    std::memcpy(p, &network, sizeof network);
    msg_post(TASK_CP);
}

void trunk_mode_start(u16 network) {
    const u16 previous = g.network;
    g.network = network;
    CpSvcLend lend{&kTableB};
    const u32 r = cp_svc_submit(CP_SVC_LEND, &lend);
    if (r != 0) {
        g.network = previous;
        evlog_record(TRUNK_MODE_EVLOG_REFUSED, SYS_HERE(), r, network);
        send_refused(r == 1 ? 0 : 1);
        return;
    }
    alignas(8) u8 m[8] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{sizeof m, TRUNK_MSG_MODE_STARTED, MSG_KIND_INLINE};
    msg_send_copy(TASK_PERS, head);
}

u32 trunk_mode_start_for_scan(TrunkModeReadyFn callback) {
    if (g.scan_callback != nullptr) {
        evlog_record(TRUNK_MODE_EVLOG_SCAN_BUSY, SYS_HERE(), 0, 0);
        return 1;
    }
    g.scan_callback = callback;
    g.network = cp_get_chan_network_index();
    CpSvcLend lend{&kTableA};
    const u32 r = cp_svc_submit(CP_SVC_LEND, &lend);
    if (r != 0) {
        g.scan_callback = nullptr;
        evlog_record(TRUNK_MODE_EVLOG_REFUSED, SYS_HERE(), r, g.network);
        return r;
    }
    return 0;
}

void trunk_mode_reset_template(void) {
    g.tmpl.valid = 0;
    g.rx_hz = 0;
    g.tx_hz = 0;
}
void trunk_mode_remember(u32 rx_hz, u32 tx_hz) {
    g.rx_hz = rx_hz;
    g.tx_hz = tx_hz;
}
u32 trunk_mode_rx_hz(void) { return g.rx_hz; }
u32 trunk_mode_tx_hz(void) { return g.tx_hz; }
u16 trunk_mode_network(void) { return g.network; }
const TrunkRequestTemplate & trunk_mode_template(void) { return g.tmpl; }
u32 trunk_network_load(ChannelRecord *record) {
    const u16 network = record != nullptr ? record->network : g.network;
    const HomeSystem home = load_home(network);
    if (record != nullptr) {
        P25ChannelConfig &c = record->p25;
        if (cfg_network_system_kind(network) == 3) {
            c.rx_mode_flag = cfg(0x11500, network, 0) != 0 ? 1 : 0;
        }
        c.net_params[0] = static_cast<u16>(cfg(0x1E605, network, 0));
        // A roaming system with flags of its own runs the second modulation class.
        u32 cursor = 0;
        RoamingSystem r{};
        bool flagged = false;
        for (u32 more = roaming_first(&cursor, &r); more != 0; more = roaming_next(&cursor, &r)) {
            flagged = flagged || r.flags != 0;
        }
        c.modulation_class = flagged ? 1 : cfg(0x1E606, network, 0);
        // The group: while the hunt searches, the talkgroup call control holds, on no particular
        // system; otherwise the configured group of the channel profile.
        if (cc_is_hunt_searching() != 0 || record->channel == CHAN_NONE) {
            c.group = P25GroupAddress{cp_chanstate_get()->talkgroup, 0, 0};
        } else {
            c.group = cp_read_group_address(record->channel);
        }
        c.hang_a = chan_ms_to_symbols(cfg(0x1C824, network, 0));
        c.hang_b = chan_ms_to_symbols(cfg(0x1C825, network, 0));
        c.trunk_time = chan_ms_to_symbols(cfg(0x1E61D, network, 0));
        c.trunk_params[0] = static_cast<u16>(cfg(0x1E60A, network, 0));
        c.trunk_params[1] = static_cast<u16>(cfg(0x1C834, network, 0));
        c.trunk_option = cfg(0x1E500, network, 0) != 0 ? 1 : 0;
        c.inbound_retry_limit = static_cast<u16>(cfg(0x1E501, network, 0));
    }
    // The control-channel loss delay.
    const u32 loss_s = cfg(0x1E615, network, 0);
    trunk_set_loss_delay_ms(static_cast<u16>(loss_s * 1000 > 0xFFFF ? 0xFFFF : loss_s * 1000));
    // Channel identifiers: the home set, and each roaming system's own set (or the home one).
    const u16 home_set_number = static_cast<u16>(cfg(0x1E630, network, 0));
    u32 result = iden_configure(home_set_number, home.system_id, home.wacn);
    u32 cursor = 0;
    RoamingSystem r{};
    for (u32 more = roaming_first(&cursor, &r); more != 0; more = roaming_next(&cursor, &r)) {
        result |= iden_configure(home_set_number, r.system_id, r.wacn);
    }
    // The channel the record starts on: the one remembered, within the bands (no transmit
    // frequency when none is remembered).
    if (record != nullptr) {
        ChannelRequest &q = record->request;
        q.rx_frequency = rf_band_rx_freq_ok(g.rx_hz) != 0 ? g.rx_hz : rf_band_lower_edge(0);
        q.tx_frequency = g.tx_hz == 0 || rf_band_tx_freq_ok(g.tx_hz) != 0 ? g.tx_hz
                                                                         : rf_band_lower_edge(0);
        q.tx_present = q.tx_frequency != 0 ? 1 : 0;
    }
    g.network = network;
    return result;
}

void trunk_load_site_list(u16 network) {
    if (g.site_list_network == network) {
        return;
    }
    g.site_list_network = network;
    cc_hunt_load_config(network);
    apply_site_list(cfg(0x1E602, network, 0));
    load_learning_list(network);
}

void trunk_watchdog_arm(void) {
    if (g.watchdog_armed == 0) {
        drop_timer(&g.watchdog);
        return;
    }
    g.watchdog_armed = 0;
    if (cfg(0x1D203, 0, 0) == 0) {
        return;
    }
    if (g.watchdog == nullptr) {
        g.watchdog = tmr_create_callback(watchdog_expired);
    }
    tmr_start(g.watchdog, TRUNK_WATCHDOG_MS);
}

void trunk_watchdog_delete(void) { drop_timer(&g.watchdog); }
u32 trunk_watchdog_running(void) { return g.watchdog != nullptr ? 1 : 0; }
void trunk_mode_register(void) { (void)sess_register_mode(SESS_TYPE_TRUNKING, &kP25TrunkingMode); }
void trunk_mode_reset_for_tests(void) {
    drop_timer(&g.watchdog);
    if (g.record != nullptr) {
        mem_free(g.record);
    }
    g = Mode{};
}
