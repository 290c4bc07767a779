// radio_hw/rf_sup_meas.cpp: the DSP's measurement reports, the signal-strength value and level
// output 0, the threshold bits.
#include <cstring>

#include "platform/byteorder.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_opcodes.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_sup.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

constexpr u32 LEVEL_OUT_RSSI = 0;
constexpr u32 POWER_MODE_LOW = 1;

struct Measurement {
    u16 rssi = RF_MEAS_RSSI_NONE;
    u32 frequency = 0;
    u32 latched = 0;
    u8 active = 0;
    u16 n = 0;
    u16 reported = 0;
    u16 all = 0;
    u16 last_bits = 0;
    u32 level_out = 0;
};

Measurement g;
u8 (*g_busy)(void);

struct ReportPayload {
    u32 report;
    u16 first;
    u16 second;
};

void report_call(void *payload) {
    ReportPayload p;
    std::memcpy(&p, payload, sizeof p);
    rf_meas_report(p.report, p.first, p.second);
}

// The DSP link's handler of opcodes 1 to 4: the 4-byte record {first, second}, big-endian.
void report_post(u16 opcode, const u8 *record, u32 size) {
    if (size < 4) {
        return;
    }
    const ReportPayload p = {opcode, be16_get(record), be16_get(record + 2)};
    void *payload = msg_alloc_call(TASK_IO_HI, report_call, sizeof p);
    std::memcpy(payload, &p, sizeof p);
    msg_post(TASK_IO_HI);
}

void report_changed_bits(u16 first, u16 second) {
    if (g.n == 0) {
        return;
    }
    const u16 bits = first & g.reported;
    if (bits != g.last_bits) {
        const u16 changed = bits ^ g.last_bits;
        g.last_bits = bits;
        rf_det_on_change(second, g.frequency, changed, bits);
    }
}

void signal_strength(u32 report, u16 second) {
    if (g_busy != nullptr && g_busy() != 0) {
        return;
    }
    g.rssi = second;
    if (report == 4 || rf_power_mode_get() != POWER_MODE_LOW) {
        g.level_out = rf_meas_level_output(static_cast<s16>(second));
        fpga_level_set(LEVEL_OUT_RSSI, g.level_out);
    }
}

}  // namespace

void rf_meas_register(void) {
    for (u16 op = 1; op <= 4; ++op) {
        dsp_opcode_set_handler(op, report_post);
    }
}

void rf_meas_report(u32 report, u16 first, u16 second) {
    if (report == 1) {
        g.latched = g.frequency;
        rf_stats_reset(RF_STATS_RSSI);
        rf_det_on_report(second, g.frequency, first);
        if (g.active != 0) {
            if ((g.reported & g.all) != g.all) {
                // The first report after reporting came on tells every bit.
                g.reported |= g.all;
                if (g.n != 0) {
                    g.last_bits = first & g.reported;
                    rf_det_on_change(second, g.frequency, g.all, g.last_bits);
                }
            } else {
                report_changed_bits(first, second);
            }
        }
        rf_mon_sample(g.frequency, static_cast<s16>(second));
    } else if (report >= 2 && report <= 4) {
        if (g.active != 0) {
            report_changed_bits(first, second);
        }
        if (report == 3) {
            rf_mon_sample(g.frequency, static_cast<s16>(second));
        }
    } else {
        return;
    }
    signal_strength(report, second);
}

void rf_meas_set_frequency(u32 frequency) { g.frequency = frequency; }
u8 rf_meas_reporting_active(void) { return g.active; }
u32 rf_meas_latched_frequency(void) { return g.latched; }
u16 rf_meas_rssi(void) { return g.rssi; }
u32 rf_meas_level_out(void) { return g.level_out; }

u32 rf_read_cmd43_values(void) {
    u16 first = 0;
    u16 second = 0;
    dsp_send_cmd43(&first, &second);
    return u32{first} << 16 | second;
}

void rf_meas_thresholds_start(u16 band, const s16 *pairs, const u16 *kinds, u16 n) {
    if (n > RF_MEAS_THRESHOLDS_MAX) {
        n = RF_MEAS_THRESHOLDS_MAX;
    }
    u8 levels[4 * RF_MEAS_THRESHOLDS_MAX] = {};
    u8 kind_words[2 * RF_MEAS_THRESHOLDS_MAX] = {};
    for (u32 i = 0; i < n; ++i) {
        be16_put(levels + 4 * i, static_cast<u16>(pairs[2 * i]));
        be16_put(levels + 4 * i + 2, static_cast<u16>(pairs[2 * i + 1]));
        be16_put(kind_words + 2 * i, kinds[i]);
    }
    dsp_send_cmd42();
    dsp_send_cmd46(band, levels, kind_words, n);
    g.n = n;
    g.all = static_cast<u16>((1u << n) - 1);
    g.reported = 0;
    g.last_bits = 0;
    g.rssi = RF_MEAS_RSSI_NONE;
}

void rf_meas_thresholds_stop(void) {
    g.n = 0;
    g.all = 0;
    g.reported = 0;
    g.last_bits = 0;
    g.rssi = RF_MEAS_RSSI_NONE;
    dsp_send_cmd42();
}

// The receive route's element 4 (the measurement path) follows the flag once the audio route
// table carries it; until then only the flag and the mask change.
void rf_meas_reporting_on(void) {
    g.active = 1;
    g.reported = 0;
}

void rf_meas_reporting_off(void) {
    g.active = 0;
    g.reported = 0;
}

void rf_meas_reset(void) {
    g.active = 0;
    g.n = 0;
    g.all = 0;
    g.reported = 0;
    g.last_bits = 0;
    g.rssi = RF_MEAS_RSSI_NONE;
}

u32 rf_meas_level_output(s16 value) {
    const s32 level = (s32{value} * 850 + 1'225'000) / 1000;
    return static_cast<u32>(level < 0 ? 0 : level > 1023 ? 1023 : level);
}

void rf_meas_set_busy_query(u8 (*busy)(void)) { g_busy = busy; }
