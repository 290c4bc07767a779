// p25sig/trunking/trunk_mode.cpp
#include "p25sig/trunking/trunk_mode.h"

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/cp_site.h"
#include "hooks/evlog.h"
#include "p25sig/trunking/cc_hunt_bg.h"
#include "p25sig/trunking/cc_scan.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_home.h"
#include "p25sig/trunking/trunk_iden.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "radio_hw/rf_band.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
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

void watchdog_expired() {
    msg_post_call(TASK_CP, [](void *) {
        drop_timer(&g.watchdog);
        if (chan_get_network_type() == 3 && trunk_site_known() == 0) {
            cp_post_affiliation_state(2);
        }
    });
}
}  // namespace


// MINIMAL BODY until the procedure is built: does the least.
void trunk_mode_start(u16 network) {}
// MINIMAL BODY until the trunked mode is built: the loaded mode serves the scan, which hears so
// at once.
u32 trunk_mode_start_for_scan(TrunkModeReadyFn callback) {
    if (callback != nullptr) {
        callback(0);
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
    // The home system and the roaming systems of the network.
    HomeSystem home{};
    home.wacn = cfg(0x1E601, network, 0);
    home.system_id = static_cast<u16>(cfg(0x1E600, network, 0));
    home.family_check_off = cfg(0x1E623, network, 0) == 0 ? 1 : 0;
    home_set(home);
    home.roaming_allowed = roaming_load(network) != 0 ? 1 : 0;
    home_set(home);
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
    // The channel the mode starts on: the one remembered, within the bands.
    if (g.rx_hz != 0 && rf_band_rx_freq_ok(g.rx_hz) == 0) {
        g.rx_hz = rf_band_lower_edge(0);
    }
    if (g.tx_hz != 0 && rf_band_tx_freq_ok(g.tx_hz) == 0) {
        g.tx_hz = rf_band_lower_edge(0);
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
// MINIMAL BODY until the procedure is built: does the least.
void trunk_mode_register(void) {}
void trunk_mode_reset_for_tests(void) {
    drop_timer(&g.watchdog);
    g = Mode{};
}
