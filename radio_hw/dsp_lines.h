// radio_hw/dsp_lines.h: the DSP's three audio-line slots A, B and C: (line, mode) settings that
// the audio line gates, audio control and the instrumentation set, sent again whenever the audio
// connection list is sent. Slot C goes out as command 27 (line, mode, the line's slot-C gain),
// slot B as 28 (line, mode, slot-B gain), slot A as 29 (line, mode, extra, extra2); a stop sets
// the slot's line to 50 (off) and sends 30, 31 or 32.
//
// Calls: the CP task. Failures: a line above 48 (other than off) is recorded and the slot stays
// as it was, so the 49-entry gain table is never read beyond its end.
#pragma once
#include "platform/types.h"

constexpr u32 DSP_LINE_OFF = 50;
constexpr u32 DSP_LINE_MAX = 48;
constexpr u32 DSP_LINE_INITIAL_MODE = 4;

struct DspLineSlot {
    u32 line;
    u32 mode;
    u16 extra;   // slot A only
    s16 extra2;  // slot A only
};

u32 dsp_line_slot_c_set(u32 line, u32 mode);
u32 dsp_line_slot_b_set(u32 line, u32 mode);
u32 dsp_line_slot_a_set(u32 line, u32 mode, u16 extra, s16 extra2);
void dsp_line_slot_c_stop(void);
void dsp_line_slot_b_stop(void);
void dsp_line_slot_a_stop(void);
void dsp_line_slots_apply(void);
void dsp_line_slots_reset(void);  // all three off, mode 4, nothing sent
// The gains of a line 0 to 48: slot B's and slot C's.
s16 dsp_line_gain_b(u32 line);
s16 dsp_line_gain_c(u32 line);
// For tests and the instrumentation: 0 slot A, 1 slot B, 2 slot C.
DspLineSlot dsp_line_slot(u32 which);

enum : s32 {
    DSP_LINES_EVLOG_C_LINE = 177,  // slot C set to a line above 48 (line, mode)
    DSP_LINES_EVLOG_B_LINE = 147,  // slot B (line, mode)
    DSP_LINES_EVLOG_A_LINE = 162,  // slot A (line, mode)
};
