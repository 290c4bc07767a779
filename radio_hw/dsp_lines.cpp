// radio_hw/dsp_lines.cpp
#include "radio_hw/dsp_lines.h"

#include "hooks/evlog.h"
#include "radio_hw/dsp_cmd.h"

namespace {

struct Gain {
    u8 first;
    u8 last;
    s16 b;
    s16 c;
};
constexpr Gain kGains[] = {
    {0, 1, 4096, 4096},   {2, 6, 4863, 2814},  {7, 10, 5961, 2289}, {11, 11, 4096, 4096},
    {12, 15, 5961, 2289}, {16, 17, 2191, 6450}, {18, 19, 4096, 4096}, {20, 27, 6864, 2000},
    {28, 30, 30228, 500}, {31, 34, 3819, 4096}, {35, 48, 4096, 4096},
};

const Gain &gain_of(u32 line) {
    for (const Gain &g : kGains) {
        if (line >= g.first && line <= g.last) {
            return g;
        }
    }
    return kGains[0];  // not reached: callers pass 0..48
}

constexpr DspLineSlot kOff = {DSP_LINE_OFF, DSP_LINE_INITIAL_MODE, 0, 0};
DspLineSlot g_a = kOff, g_b = kOff, g_c = kOff;

bool line_ok(u32 line, u32 mode, s32 event) {
    if (line <= DSP_LINE_MAX || line == DSP_LINE_OFF) {
        return true;
    }
    evlog_record(event, __builtin_return_address(0), line, mode);
    return false;
}

}  // namespace

s16 dsp_line_gain_b(u32 line) { return line <= DSP_LINE_MAX ? gain_of(line).b : s16{0}; }
s16 dsp_line_gain_c(u32 line) { return line <= DSP_LINE_MAX ? gain_of(line).c : s16{0}; }

void dsp_line_slots_apply(void) {
    if (g_c.line <= DSP_LINE_MAX) {
        dsp_send_cmd27(static_cast<u16>(g_c.line), static_cast<u16>(g_c.mode),
                       static_cast<u16>(dsp_line_gain_c(g_c.line)));
    }
    if (g_b.line <= DSP_LINE_MAX) {
        dsp_send_cmd28(static_cast<u16>(g_b.line), static_cast<u16>(g_b.mode),
                       static_cast<u16>(dsp_line_gain_b(g_b.line)));
    }
    if (g_a.line <= DSP_LINE_MAX) {
        dsp_send_cmd29(static_cast<u16>(g_a.line), static_cast<u16>(g_a.mode), g_a.extra,
                       static_cast<u16>(g_a.extra2));
    }
}

u32 dsp_line_slot_c_set(u32 line, u32 mode) {
    if (line_ok(line, mode, DSP_LINES_EVLOG_C_LINE)) {
        g_c = DspLineSlot{line, mode, 0, 0};
        dsp_line_slots_apply();
    }
    return 1;
}

u32 dsp_line_slot_b_set(u32 line, u32 mode) {
    if (line_ok(line, mode, DSP_LINES_EVLOG_B_LINE)) {
        g_b = DspLineSlot{line, mode, 0, 0};
        dsp_line_slots_apply();
    }
    return 1;
}

u32 dsp_line_slot_a_set(u32 line, u32 mode, u16 extra, s16 extra2) {
    if (line_ok(line, mode, DSP_LINES_EVLOG_A_LINE)) {
        g_a = DspLineSlot{line, mode, extra, extra2};
        dsp_line_slots_apply();
    }
    return 1;
}

void dsp_line_slot_c_stop(void) {
    g_c.line = DSP_LINE_OFF;
    dsp_send_cmd30();
}
void dsp_line_slot_b_stop(void) {
    g_b.line = DSP_LINE_OFF;
    dsp_send_cmd31();
}
void dsp_line_slot_a_stop(void) {
    g_a.line = DSP_LINE_OFF;
    dsp_send_cmd32();
}

void dsp_line_slots_reset(void) { g_a = g_b = g_c = kOff; }

DspLineSlot dsp_line_slot(u32 which) {
    switch (which) {
    case 0: return g_a;
    case 1: return g_b;
    default: return g_c;
    }
}
