// p25sig/debug/p25ovr.cpp
#include "p25sig/debug/p25ovr.h"

#include <cstdio>

#include "callctl/cp_chanstate.h"
#include "callctl/dsp_rxtx.h"
#include "callctl/sess.h"
#include "console/cmdarg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"  // SYS_HERE
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_iden.h"
#include "p25sig/trunking/trunk_link.h"
#include "radio_hw/rf_band.h"
#include "storage/nv_store.h"
#include "runtime/task.h"
#include "storage/nvdefer.h"

namespace {

struct Pair {
    u8 identifier;
    u16 number;
};

struct Override {
    u8 on = 0;
    u32 link = P25OVR_LINK_NONE;
    Pair traffic{};
    Pair second{};
    bool loaded = false;
    P25OvrRequired required{};
};
Override g;

u8 g_held[P25OVR_NV_BYTES];
NvSpacedItem g_nv{P25OVR_NV_ITEM, P25OVR_NV_BYTES, g_held, TASK_CP};
bool g_flush_registered = false;

// What NV holds, or the change still held for it.
P25OvrRequired stored(void) {
    u8 b[P25OVR_NV_BYTES];
    (void)nvdefer_spaced_read(&g_nv, b);
    return p25ovr_decode(b);
}

void load_once(void) {
    if (!g.loaded) {
        g.required = stored();
        g.loaded = true;
    }
}

void save(void) {
    if (!g_flush_registered) {
        nvdefer_register(p25ovr_flush);
        g_flush_registered = true;
    }
    u8 b[P25OVR_NV_BYTES];
    p25ovr_encode(g.required, b);
    nvdefer_spaced_write(&g_nv, b);
}

bool trunked(void) { return cp_chanstate_get()->network_type == P25_NET_TRUNKED; }
bool transmitting(void) { return dsp_tx_state() != DspTxState::IDLE; }
u16 pair_word(u8 identifier, u16 number) {
    return static_cast<u16>((identifier & 0xFu) << 12 | (number & 0xFFFu));
}

u32 apply(void) {
    if (!trunked() || transmitting()) {
        return 0;
    }
    if (cc_hunt_get_state() == HUNT_UNINITIALISED) {
        cc_hunt_restart();
    }
    g.on = 1;
    const P25OvrRequired &r = g.required;
    const u16 site = site_get_current();
    u32 ok = 0;
    if (r.control != 0) {
        const u32 rx = r.downlink != 0 ? site_rx_hz(site) : site_tx_hz(site);
        if (rx == 0 || rf_band_rx_freq_ok(rx) == 0) {
            return 0;
        }
        ok = trunk_tune_control_channel(rx, 1, site_tx_hz(site), nullptr);
        if (ok != 0) {
            g.link = r.downlink != 0 ? P25OVR_LINK_CC_DOWN : P25OVR_LINK_CC_UP;
            trunk_set_link_state(TRUNK_LINK_GOTO_CONTROL);
        }
    } else if (r.fixed != 0) {
        const u16 pair = pair_word(r.identifier, r.number);
        const u32 f = r.downlink != 0 ? iden_home_downlink_hz(pair) : iden_home_uplink_hz(pair);
        if (f == 0 || rf_band_rx_freq_ok(f) == 0) {
            return 0;
        }
        // With the override on, trunking tunes the downlink or the uplink and reports the link.
        ok = trunk_tune_traffic_channel(pair, 1, pair, 0, 1, nullptr);
    } else {
        ok = trunk_tune_control_channel(site_rx_hz(site), 1, site_tx_hz(site), nullptr);
        if (ok != 0) {
            g.link = P25OVR_LINK_CC_DOWN;
            trunk_set_link_state(TRUNK_LINK_GOTO_CONTROL);
        }
    }
    if (ok != 0) {
        cc_hunt_lock();
    }
    return ok != 0 ? 1 : 0;
}

void line(const char *text) { cmdarg_reply_text(P25OVR_REPORT_TAG, text); }

}  // namespace

void p25ovr_encode(const P25OvrRequired &r, u8 *out) {
    out[0] = r.downlink;
    out[1] = r.control;
    out[2] = r.remain;
    out[3] = r.fixed;
    out[4] = r.identifier;
    out[5] = 0;
    out[6] = static_cast<u8>(r.number >> 8);
    out[7] = static_cast<u8>(r.number);
}

P25OvrRequired p25ovr_decode(const u8 *in) {
    return P25OvrRequired{in[0], in[1], in[2], in[3], in[4], static_cast<u16>(in[6] << 8 | in[7])};
}

const char *p25ovr_link_name(u32 link) {
    switch (link) {
    case P25OVR_LINK_CC_DOWN: return "Control Channel Downlink";
    case P25OVR_LINK_CC_UP: return "Control Channel Uplink";
    case P25OVR_LINK_TC_DOWN: return "Traffic Channel Downlink";
    case P25OVR_LINK_TC_UP: return "Traffic Channel Uplink";
    default: return "Unknown";
    }
}

u32 p25ovr_set(u8 downlink, u8 control, u8 remain, u8 fixed, u8 identifier, u16 number) {
    load_once();
    g.required = P25OvrRequired{downlink, control, remain, fixed, identifier, number};
    if (apply() != 0) {
        save();
        return 1;
    }
    g.required = stored();
    return 0;
}

void p25ovr_command(u32 off) {
    if (off != 0) {
        p25ovr_end();
        return;
    }
    if (p25ovr_set(1, 1, 0, 0, 0, 0) == 0) {
        evlog_record(P25OVR_EVLOG_APPLY, SYS_HERE(), 1, 1);
    }
}

u32 p25ovr_reapply(void) {
    load_once();
    return apply();
}

void p25ovr_end(void) {
    g.on = 0;
    g.link = P25OVR_LINK_NONE;
    if (!trunked()) {
        evlog_record(P25OVR_EVLOG_END, SYS_HERE(), cp_chanstate_get()->network_type, 0);
        return;
    }
    if (cc_hunt_get_state() == HUNT_UNINITIALISED) {
        cc_hunt_restart();
    } else {
        cc_hunt_unlock();
    }
    if (transmitting()) {
        evlog_record(P25OVR_EVLOG_END_TUNE, SYS_HERE(), 1, 0);
        return;
    }
    const u16 site = site_get_current();
    if (trunk_tune_control_channel(site_rx_hz(site), 1, site_tx_hz(site), nullptr) == 0) {
        evlog_record(P25OVR_EVLOG_END_TUNE, SYS_HERE(), 0, 0);
    }
}

void p25ovr_report(void) {
    load_once();
    char b[96];
    std::snprintf(b, sizeof b, "TRUNKING LINK CONTROL OVERRIDE = %s", g.on != 0 ? "ON" : "OFF");
    line(b);
    line(" ");
    line("CURRENT RADIO STATE:");
    const u32 hunt = cc_hunt_get_state();
    std::snprintf(b, sizeof b, "Trunking Operation = %s",
                  hunt != HUNT_UNINITIALISED && hunt != HUNT_STOPPED ? "Active" : "Inactive");
    line(b);
    std::snprintf(b, sizeof b, "Hunt State = %s", cc_hunt_state_name(hunt));
    line(b);
    std::snprintf(b, sizeof b, "Link = %s",
                  g.on != 0 ? p25ovr_link_name(g.link) : trunk_get_link_state_name());
    line(b);
    std::snprintf(b, sizeof b, "Freq = %lu", static_cast<unsigned long>(sess_get_rx_frequency()));
    line(b);
    if (g.on != 0 && (g.link == P25OVR_LINK_TC_DOWN || g.link == P25OVR_LINK_TC_UP)) {
        std::snprintf(b, sizeof b, "Traffic Channel Ident:%u Num:%u", g.traffic.identifier,
                      g.traffic.number);
        line(b);
    }
    line(" ");
    line("REQUIRED RADIO STATE:");
    const P25OvrRequired &r = g.required;
    const char *direction = r.downlink != 0 ? "Downlink" : "Uplink";
    std::snprintf(b, sizeof b, "Link = %s Channel %s", r.control != 0 ? "Control" : "Traffic",
                  direction);
    line(b);
    const u16 site = site_get_current();
    if (r.control != 0) {
        std::snprintf(b, sizeof b, "%s Freq = %lu", direction,
                      static_cast<unsigned long>(r.downlink != 0 ? site_rx_hz(site) : site_tx_hz(site)));
        line(b);
        return;
    }
    std::snprintf(b, sizeof b, "Remain on Traffic Channel = %s", r.remain != 0 ? "Yes" : "No");
    line(b);
    if (r.fixed == 0) {
        line("Traffic Channel Dynamic: Follows Rx Traffic Channel Grants");
        return;
    }
    std::snprintf(b, sizeof b, "Traffic Channel Fixed: Ident:%u Num:%u", r.identifier, r.number);
    line(b);
    const u16 pair = pair_word(r.identifier, r.number);
    std::snprintf(b, sizeof b, "%s Freq = %lu", direction,
                  static_cast<unsigned long>(r.downlink != 0 ? iden_home_downlink_hz(pair)
                                                            : iden_home_uplink_hz(pair)));
    line(b);
}

u32 p25ovr_is_on(void) { return g.on; }
u32 p25ovr_rx_downlink(void) {
    if (g.on == 0) {
        return 1;
    }
    return g.required.control != 0 ? 0 : g.required.downlink;
}
u32 p25ovr_tx_uplink(void) {
    if (g.on == 0 || g.required.control != 0) {
        return 0;
    }
    return g.required.downlink != 0 ? 0 : 1;
}
u32 p25ovr_may_leave_traffic(void) {
    if (g.on == 0) {
        return 1;
    }
    if (g.required.control != 0) {
        return 0;
    }
    return g.required.remain != 0 ? 0 : 1;
}
u32 p25ovr_uplink_selected(void) {
    return g.on != 0 && (g.link == P25OVR_LINK_CC_UP || g.link == P25OVR_LINK_TC_UP) ? 1 : 0;
}

void p25ovr_set_link(u32 link) {
    if (g.on != 0) {
        g.link = link;
    }
}
void p25ovr_note_traffic_channel(u8 identifier, u16 number) {
    if (g.on != 0) {
        g.traffic = Pair{identifier, number};
    }
}
void p25ovr_note_second_channel(u8 identifier, u16 number) {
    if (g.on != 0) {
        g.second = Pair{identifier, number};
    }
}

u32 p25ovr_reported_link(void) { return g.link; }
P25OvrRequired p25ovr_required(void) {
    load_once();
    return g.required;
}
void p25ovr_flush(void) { nvdefer_spaced_flush(&g_nv); }

void p25ovr_reset(void) { g = Override{}; }

void p25ovr_reset_for_tests(void) {
    g = Override{};
    g_nv = NvSpacedItem{P25OVR_NV_ITEM, P25OVR_NV_BYTES, g_held, TASK_CP};
    g_flush_registered = false;
}
