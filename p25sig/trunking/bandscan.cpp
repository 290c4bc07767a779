// p25sig/trunking/bandscan.cpp
#include "p25sig/trunking/bandscan.h"

#include <cstring>

#include "callctl/cp_chanstate.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/trunking/cc_scan.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_rxchan.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

// Deletes a timer that exists (deleting none is a recorded misuse of the timer service).
void drop_timer(Timer **timer) {
    if (*timer != nullptr) {
        tmr_delete(timer);
    }
}


constexpr u8 IGN = 0xF0;
constexpr u8 LOG = 0xF1;
constexpr u32 STATES = 10;
enum : u32 {
    BS_IDLE, BS_PREPARING, BS_CLAIMING, BS_STEPPING, BS_MEASURING, BS_CLAIM_LISTEN, BS_WAITING,
    BS_LISTENING, BS_CONTINUING, BS_ENDING
};
// The cells that once stopped the radio (a stray "prepared" or "ended") are logged: a late
// report can cross a stop.
constexpr u8 k_table[STATES][14] = {
    /* 0 idle        */ {1, LOG, IGN, IGN, IGN, IGN, IGN, IGN, IGN, IGN, IGN, IGN, LOG, IGN},
    /* 1 preparing   */ {LOG, 2, LOG, IGN, IGN, IGN, IGN, IGN, IGN, LOG, 9, IGN, LOG, IGN},
    /* 2 claiming    */ {IGN, LOG, IGN, IGN, IGN, IGN, IGN, IGN, IGN, 3, 9, IGN, LOG, IGN},
    /* 3 stepping    */ {IGN, LOG, 4, IGN, IGN, IGN, IGN, IGN, IGN, IGN, 9, IGN, LOG, IGN},
    /* 4 measuring   */ {IGN, LOG, IGN, 3, 5, IGN, 8, IGN, IGN, IGN, 9, IGN, LOG, IGN},
    /* 5 claim listen*/ {IGN, LOG, IGN, IGN, IGN, IGN, IGN, IGN, IGN, 6, 9, IGN, LOG, IGN},
    /* 6 waiting     */ {LOG, LOG, IGN, LOG, IGN, 7, IGN, IGN, IGN, IGN, 9, IGN, LOG, 2},
    /* 7 listening   */ {LOG, LOG, IGN, LOG, IGN, IGN, IGN, IGN, 2, IGN, 9, 9, LOG, IGN},
    /* 8 continuing  */ {IGN, LOG, IGN, IGN, IGN, IGN, IGN, 3, IGN, IGN, 9, IGN, LOG, IGN},
    /* 9 ending      */ {LOG, LOG, LOG, IGN, IGN, IGN, IGN, IGN, IGN, IGN, IGN, IGN, 0, IGN},
};

struct Range {
    u32 start;
    u32 end;
    u32 position;
};
struct Band {
    Range ranges[BANDSCAN_RANGES];
    u32 range_count;
    u32 current;
    u32 first;
};

struct BandScan {
    u8 initialised;
    u8 running;
    u32 state;
    u8 queue[8];
    u8 head;
    u8 count;
    Band bands[BANDSCAN_BANDS];
    u32 band_count;
    u32 band;
    u32 hz;
    u32 steps;
    u32 total;
    u32 percent;
    u8 band_wrapped;
    u8 all_wrapped;
    u16 misses;
    u32 outcome;
    u32 last_outcome;
    u32 claim_retries;
    Timer *listen_timer;
    Timer *wait_timer;
    Timer *claim_timer;
    BandscanResultFn result;
    BandscanProgressFn progress;
    ChannelRequest request;
} g = {.outcome = 1, .last_outcome = 1};

void entry(u32 state);

void raise(u32 event) {
    if (g.initialised == 0 || event >= 14) {
        return;
    }
    if (g.running != 0) {
        if (g.count < sizeof g.queue) {
            g.queue[(g.head + g.count) % sizeof g.queue] = static_cast<u8>(event);
            ++g.count;
        }
        return;
    }
    g.running = 1;
    for (;;) {
        const u8 next = k_table[g.state][event];
        if (next < STATES) {
            if (event == BANDSCAN_EV_STOP_FOUND) {
                g.outcome = 0;  // found: only a stop that the listening takes counts
            }
            g.state = next;
            entry(next);
        } else if (next == LOG) {
            evlog_record(BANDSCAN_EVLOG_CELL, SYS_HERE(), g.state, event);
        }
        if (g.count == 0) {
            break;
        }
        event = g.queue[g.head];
        g.head = static_cast<u8>((g.head + 1) % sizeof g.queue);
        --g.count;
    }
    g.running = 0;
}

void post_event(u32 event) {
    u32 *p = static_cast<u32 *>(msg_alloc_call(TASK_CP, [](void *payload) {
        u32 e;
        std::memcpy(&e, payload, sizeof e);
        raise(e);
    }, sizeof(u32)));
    std::memcpy(p, &event, sizeof event);
    msg_post(TASK_CP);
}

// --- the session client ------------------------------------------------------------------------

ChannelRequest *get_request() { return &g.request; }
void claim_done(ChannelRequest *) { post_event(BANDSCAN_EV_GRANTED); }
const SessionClientOps k_client = {nullptr, get_request, nullptr, claim_done, nullptr, nullptr};

void claim() {
    g.request = {};
    g.request.type = SESS_TYPE_TRUNKING;
    g.request.rx_frequency = g.hz;
    g.request.owner = &g.request;
    const u32 r = sess_claim(SESS_CLAIM, &k_client);
    if (r != SESS_OK) {
        // The session is in transition or its mode transmits: try again shortly.
        evlog_record(BANDSCAN_EVLOG_CLAIM, SYS_HERE(), r, g.state);
        ++g.claim_retries;
        tmr_start(g.claim_timer, BANDSCAN_CLAIM_RETRY_MS);
    }
}

void claim_retry_expired() {
    msg_post_call(TASK_CP, [](void *) {
        if (g.state == BS_CLAIMING || g.state == BS_CLAIM_LISTEN) {
            claim();
        }
    });
}

// --- the band table ----------------------------------------------------------------------------

void build_table() {
    g.band_count = 0;
    g.total = 0;
    const u16 n = rf_get_band_count();
    for (u16 b = 0; b < n && g.band_count < BANDSCAN_BANDS; ++b) {
        if (rf_band_is_enabled(b) == 0) {
            continue;
        }
        Band &band = g.bands[g.band_count];
        band = {};
        for (u32 r = 0; r < BANDSCAN_RANGES; ++r) {
            const u32 lo = rf_band_rx_range_low(b, r);
            const u32 hi = rf_band_rx_range_high(b, r);
            if (lo == 0 || hi < lo) {
                continue;
            }
            band.ranges[band.range_count++] = {lo, hi, lo};
            g.total += (hi - lo) / BANDSCAN_STEP_HZ + 1;
        }
        if (band.range_count != 0) {
            ++g.band_count;
        }
    }
}

void report_progress() {
    if (g.progress == nullptr || g.total == 0) {
        return;
    }
    const u32 pct = g.steps * 100 / g.total;
    if (pct > g.percent) {
        g.percent = pct;
        g.progress(pct);
    }
}

void step() {
    ++g.steps;
    Band &band = g.bands[g.band];
    Range &range = band.ranges[band.current];
    if (g.hz == 0) {
        g.hz = range.start;  // the first frequency of the scan
    } else {
        g.hz += BANDSCAN_STEP_HZ;
    }
    if (g.hz > range.end) {
        band.current = (band.current + 1) % band.range_count;
        if (band.current == band.first) {
            g.band_wrapped = 1;
            g.band = g.band + 1;
            if (g.band >= g.band_count) {
                g.all_wrapped = 1;
                raise(BANDSCAN_EV_ALL_SCANNED);
                return;
            }
        }
        g.hz = g.bands[g.band].ranges[g.bands[g.band].current].start;
    }
    report_progress();
    raise(BANDSCAN_EV_NEXT_READY);
}

// The scan's entry in the RF status observer table: called by the RF layer, in its own context,
// with the level (tenths of a dBm) and the frequency of each measurement report. The reading is
// handed to the CP task; a reading of another frequency than the one being measured is dropped
// there (the previous step's, still on its way).
constexpr u32 OBSERVER_KIND = 5;  // a kind outside the detector kinds: every report

void level_observer(u16 level, u32 frequency, u32, u32) {
    struct Reading {
        s16 level;
        u32 frequency;
    };
    const Reading r = {static_cast<s16>(level), frequency};
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        Reading reading;
        std::memcpy(&reading, payload, sizeof reading);
        bandscan_signal_report(reading.frequency, reading.level);
    }, sizeof r);
    std::memcpy(p, &r, sizeof r);
    msg_post(TASK_CP);
}

void chan_started(const RfRxRequestResult *, const RfRxParams *) {}

// The receiver moves to the frequency, and the level detector of its band reports the level
// there (the re-arm at the start stopped the DSP's threshold reporting).
void rf_tune(u32 hz) {
    sess_set_rx_frequency(hz);
    if (sess_get_rx_handle() != nullptr) {
        rf_post_chan_request(sess_get_rx_handle(), chan_started);
    }
    RfDetectorSetup setup{};
    setup.level_monitor_on = 1;
    setup.use_band_thresholds = 1;
    rf_det_configure_for_freq(setup, hz);
}
void rf_observer_add() { rf_status_observer_set(level_observer, 0, OBSERVER_KIND, 1); }
void rf_observer_remove() { rf_status_observer_remove(level_observer); }

constexpr BandscanRfOps k_rf_defaults = {rf_rx_rearm, rf_tune, rf_observer_add, rf_observer_remove};
BandscanRfOps g_rf = k_rf_defaults;

void rx_hook() {
    if (g.state == BS_WAITING && cp_chanstate_get()->rx_activity == 2) {
        post_event(BANDSCAN_EV_P25);
    }
}

void entry(u32 state) {
    switch (state) {
    case BS_PREPARING:
        build_table();
        g.steps = 0;
        g.percent = 0;
        g.band = 0;
        g.hz = 0;
        g.misses = 0;
        g.band_wrapped = 0;
        g.all_wrapped = 0;
        g.claim_retries = 0;
        if (g.listen_timer == nullptr) {
            g.listen_timer = tmr_create_callback([] { post_event(BANDSCAN_EV_LISTEN_OVER); });
            g.wait_timer = tmr_create_callback([] { post_event(BANDSCAN_EV_WAIT_OVER); });
        }
        if (g.claim_timer == nullptr) {
            g.claim_timer = tmr_create_callback(claim_retry_expired);
        }
        if (g.progress != nullptr) {
            g.progress(0);
        }
        if (g.band_count == 0) {
            raise(BANDSCAN_EV_ALL_SCANNED);
        } else {
            raise(BANDSCAN_EV_PREPARED);
        }
        break;
    case BS_CLAIMING:
    case BS_CLAIM_LISTEN:
        claim();
        break;
    case BS_STEPPING:
        step();
        break;
    case BS_MEASURING:
        g.misses = 0;
        // The receiver leaves the serving site: what it hears here is not that site's (a
        // network broadcast of another site would otherwise be taken with the serving site's
        // identity, and the site table would move the serving site to this channel).
        trunk_clear_site();
        g_rf.tune(g.hz);
        break;
    case BS_WAITING:
        trunk_set_link_state(TRUNK_LINK_UNKNOWN);
        tmr_start(g.wait_timer, BANDSCAN_WAIT_MS);
        break;
    case BS_LISTENING:
        tmr_start(g.listen_timer, BANDSCAN_LISTEN_MS);
        break;
    case BS_CONTINUING:
        post_event(BANDSCAN_EV_CONTINUE);
        break;
    case BS_ENDING: {
        drop_timer(&g.listen_timer);
        drop_timer(&g.wait_timer);
        if (g.claim_timer != nullptr) {
            tmr_stop(g.claim_timer);
        }
        if (sess_get_request_type() == SESS_TYPE_TRUNKING && sess_is_established() != 0) {
            const u32 r = sess_claim(SESS_RELEASE, &k_client);
            if (r != SESS_OK) {
                evlog_record(BANDSCAN_EVLOG_RELEASE, SYS_HERE(), r, 0);
            }
        }
        g_rf.observer_remove();
        if (g.progress != nullptr) {
            g.progress(0xFFFF);
        }
        const u32 outcome = g.outcome;
        g.last_outcome = outcome;
        g.outcome = 1;
        if (g.result != nullptr) {
            g.result(outcome);
        }
        raise(BANDSCAN_EV_ENDED);
        break;
    }
    default:
        break;
    }
}

}  // namespace

void bandscan_set_rf_ops(const BandscanRfOps &ops) {
    g_rf.rearm = ops.rearm != nullptr ? ops.rearm : k_rf_defaults.rearm;
    g_rf.tune = ops.tune != nullptr ? ops.tune : k_rf_defaults.tune;
    g_rf.observer_add = ops.observer_add != nullptr ? ops.observer_add : k_rf_defaults.observer_add;
    g_rf.observer_remove =
        ops.observer_remove != nullptr ? ops.observer_remove : k_rf_defaults.observer_remove;
}

void bandscan_init(BandscanResultFn result, BandscanProgressFn progress) {
    if (g.initialised != 0) {
        return;
    }
    g.result = result;
    g.progress = progress;
    trunk_add_rx_hook(rx_hook, 0);
    g.state = BS_IDLE;
    g.initialised = 1;
}

void bandscan_start(void) {
    if (g.initialised == 0 || sess_mode_is_busy() != 0) {
        return;
    }
    g_rf.observer_add();
    g_rf.rearm();
    raise(BANDSCAN_EV_START);
}

void bandscan_stop_found(void) { raise(BANDSCAN_EV_STOP_FOUND); }

u32 bandscan_is_active(void) { return g.initialised == 0 || g.state != BS_IDLE ? 1 : 0; }

void bandscan_event(u32 event) { raise(event); }

void bandscan_post_end_listening(void) {
    msg_post_call(TASK_CP, [](void *) {
        if (g.listen_timer != nullptr) {
            tmr_stop(g.listen_timer);
        }
        raise(BANDSCAN_EV_LISTEN_OVER);
    });
}

void bandscan_signal_report(u32 hz, s16 strength) {
    if (g.state != BS_MEASURING || hz != g.hz) {
        return;
    }
    if (strength >= -scan_get_threshold()) {
        g.misses = 0;
        raise(BANDSCAN_EV_STRONG);
        return;
    }
    if (++g.misses >= BANDSCAN_WEAK_LIMIT) {
        g.misses = 0;
        raise(BANDSCAN_EV_WEAK);
        raise(BANDSCAN_EV_FREQ_DONE);
    }
}

u32 bandscan_current_hz(void) { return g.hz; }

BandscanView bandscan_view_for_tests(void) {
    return {.state = g.state,
            .hz = g.hz,
            .steps = g.steps,
            .total_steps = g.total,
            .misses = g.misses,
            .claim_retries = g.claim_retries,
            .last_outcome = g.last_outcome};
}

void bandscan_reset_for_tests(void) {
    rf_status_observer_remove(level_observer);
    drop_timer(&g.listen_timer);
    drop_timer(&g.wait_timer);
    drop_timer(&g.claim_timer);
    g = {};
    g.outcome = 1;
    g.last_outcome = 1;
}
