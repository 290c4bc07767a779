// callctl/instr_audio.cpp
#include "callctl/instr_audio.h"

#include <cstdio>
#include <cstring>

#include "board/adc.h"
#include "board/hal.h"
#include "callctl/feat_rxgate.h"
#include "callctl/rfctl.h"
#include "callctl/rfctl_tx.h"
#include "callctl/sess.h"
#include "features/signalling/txpath.h"
#include "console/cmdarg.h"
#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "instrumentation/instr.h"
#include "instrumentation/instr_audtest.h"
#include "instrumentation/instr_gate_watch.h"
#include "platform/byteorder.h"
#include "platform/regs/dsp_diag.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/audio_levels.h"
#include "radio_hw/audio_mode.h"
#include "radio_hw/audio_out.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_lines.h"
#include "radio_hw/dsp_opcodes.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_thr.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

using Cmd = ConsoleCommandMessage;

constexpr u32 ID_TEST_BEGIN = 3, ID_TEST_END = 4, ID_MATCH = 5;
constexpr u32 ID_GATE_CLOSED = 8, ID_GATE_OPEN = 9;
constexpr u32 ID_REQ_ADD = 10, ID_REQ_REMOVE = 11, ID_SQL_OPEN = 13, ID_PEAKS = 26;
constexpr u32 ID_SQL_THRESHOLD = 50, ID_SQL_BAND_PAIR = 51;
constexpr u32 ID_SQL_MODE = 38, ID_SQL_LEVEL = 39, ID_DSP_TEST = 57, ID_OUT_MODE = 58;
constexpr u32 ID_STATS = 61, ID_145 = 87, ID_GEN_C = 88, ID_PATH_A = 89, ID_PATH_B = 90;
constexpr u32 ID_EXT_ON = 111, ID_EXT_OFF = 112, ID_23_ON = 113, ID_23_OFF = 114;
constexpr u32 ID_TX_TONE = 131, ID_TX_CODE = 132, ID_RX_TONE = 133, ID_RX_CODE = 134;
constexpr u32 ID_MATCH_REPORT = 135, ID_RX_LOG = 203, ID_STREAMS = 245;
constexpr u32 ID_ROUTE_SWITCH = 82, ID_SIDE_SWITCH = 83, ID_DSP_QUERY3 = 145, ID_GATE_WATCH = 146;
constexpr u32 ID_DSP_QUERY2 = 153, ID_DSP_IDENT = 168, ID_DSP_LOG = 205;

constexpr u32 MODE_A = 0, MODE_B = 1, MODE_C = 2, MODE_D = 3, MODE_E = 4, MODE_F = 5,
              MODE_H = 7;
constexpr u32 GEN_C_DSP_MODE = 5;

const CmdArg &args(const Cmd *c) { return c->body.arg; }
u32 nargs(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) ? cmdarg_int_count(&c->body.arg) : 0;
}
s32 arg(const Cmd *c, u32 i) { return cmdarg_int_get(&c->body.arg, i); }
void done(Cmd *r) { r->body.code = CMDARG_STATUS_DONE; }
void bad(Cmd *r) { r->body.code = CMDARG_STATUS_BAD_PARAMETERS; }
void answer_int(Cmd *r, s32 v) {
    cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&r->body.arg, v);
    done(r);
}
bool no_args(const Cmd *c) { return !cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) || nargs(c) == 0; }

// ---- audio test points (generators A, B, C are the DSP's line slots C, B, A) -----------------

void testgen_a_set(u32 point, u32 mode) { dsp_line_slot_c_set(point, mode); }
void testgen_a_stop(void) { dsp_line_slot_c_stop(); }
void testgen_b_set(u32 point, u32 mode) { dsp_line_slot_b_set(point, mode); }
void testgen_b_stop(void) { dsp_line_slot_b_stop(); }
void testgen_c_set(u32 point, u32 mode, u16 frequency, s16 level) {
    dsp_line_slot_a_set(point, mode, frequency, level);
}
void testgen_c_stop(void) { dsp_line_slot_a_stop(); }

void cmd_path_a(const Cmd *c, Cmd *r) {
    if (no_args(c)) {
        instr_audtest_reset_a();
        instr_audtest_apply();
        done(r);
        return;
    }
    const u32 point = static_cast<u32>(arg(c, 0));
    const u32 mode = nargs(c) >= 2 ? static_cast<u32>(arg(c, 1)) : MODE_A;
    if (mode != MODE_A && mode != MODE_B && mode != MODE_E && mode != MODE_H) {
        bad(r);
        return;
    }
    feat_set_audio_test_a(point, mode);
    if (mode == MODE_E) {
        feat_set_audio_test_b(point, MODE_E);
    }
    instr_audtest_apply();
    done(r);
}

void cmd_path_b(const Cmd *c, Cmd *r) {
    if (no_args(c)) {
        instr_audtest_reset_b();
        instr_audtest_apply();
        done(r);
        return;
    }
    const u32 point = static_cast<u32>(arg(c, 0));
    const u32 mode = nargs(c) >= 2 ? static_cast<u32>(arg(c, 1)) : MODE_D;
    if (mode != MODE_C && mode != MODE_D && mode != MODE_E) {
        bad(r);
        return;
    }
    feat_set_audio_test_b(point, mode);
    if (mode == MODE_E) {
        feat_set_audio_test_a(point, MODE_E);
    }
    instr_audtest_apply();
    done(r);
}

void cmd_gen_c(const Cmd *c, Cmd *r) {
    if (no_args(c)) {
        testgen_c_stop();
        done(r);
        return;
    }
    u32 i = 1;
    if (nargs(c) == 4) {
        if (static_cast<u32>(arg(c, 1)) != MODE_F) {
            bad(r);
            return;
        }
        i = 2;
    } else if (nargs(c) != 3) {
        bad(r);
        return;
    }
    testgen_c_set(static_cast<u32>(arg(c, 0)), GEN_C_DSP_MODE,
                  static_cast<u16>(static_cast<u32>(arg(c, i)) / 10), static_cast<s16>(arg(c, i + 1)));
    done(r);
}

// ---- subaudible tests --------------------------------------------------------------------------

void put16(u8 *p, u32 v) {
    const u16 w = static_cast<u16>(v);
    std::memcpy(p, &w, 2);
}
void put32(u8 *p, u32 v) { std::memcpy(p, &v, 4); }

// The encoder and decoder of the configured type take DSP commands only while their audio
// participant is in the path. A test typed while it is not (no transmission prepared it, or one
// has taken the path since) is recorded and answers 4; the radio goes on.
bool in_path(u32 type, u32 tone_part, u32 code_part) {
    switch (type) {
    case SUBAUD_TONE: return audio_participant_is_ready(tone_part) != 0;
    case SUBAUD_CODE: return audio_participant_is_ready(code_part) != 0;
    default: return true;  // nothing configured: nothing is sent
    }
}
bool encoder_in_path(void) {
    return in_path(subaud_tx_type(), AUDIO_PART_SUBAUD_TX, AUDIO_PART_SUBAUD_TX2);
}
bool decoder_in_path(void) {
    return in_path(subaud_rx_type(), AUDIO_PART_SUBAUD_RX, AUDIO_PART_SUBAUD_RX2);
}
void not_in_path(Cmd *r, u32 side) {
    evlog_record_input(INSTR_AUDIO_EVLOG_NOT_IN_PATH, SYS_HERE(), r->reply_to, side);
    r->body.code = CMDARG_STATUS_FAILED;
}

// The transmit hook the test's encoder starts with: the RF control's after 366 or 367 set a
// transmit tone or code, none after they cleared it.
SubaudTxHook g_tx_test_hook = nullptr;

void cmd_test_begin(const Cmd *, Cmd *r) {
    subaud_rx_disable();
    subaud_tx_route_on();
    if (!encoder_in_path()) {
        not_in_path(r, 1);
        return;
    }
    subaud_tx_begin(g_tx_test_hook);
    done(r);
}

// 16: the test's encoder ends and the signalling of the RF control's state comes back: the
// decoder while receiving; while transmitting (or starting to), the transmit route and an encoder
// restarted by the RF control. With the receiver off nothing comes back. Receiving with the
// squelch closed brings the decoder back as with it open: a decoder left off would keep a
// tone-coded channel shut until its next activation.
void cmd_test_end(const Cmd *, Cmd *r) {
    if (!encoder_in_path()) {
        not_in_path(r, 1);
        return;
    }
    subaud_tx_end();
    const u32 phase = rfctl_state();
    const u32 selector = phase == 0 ? 1 : (phase <= 3 ? phase : 0);
    if (selector == 1 && subaud_rx_type() != 0 && !decoder_in_path()) {
        not_in_path(r, 0);
        return;
    }
    if (subaud_enable_by_type(selector) != 0) {
        rfctl_request_subaudible_tail();
    }
    done(r);
}

void cmd_match(const Cmd *, Cmd *r) { answer_int(r, subaud_rx_match_state() == 1 ? 1 : 0); }

// 366 and 367: a transmit tone or code (RF test mode entered), or off with 0.
void cmd_tx(const Cmd *c, Cmd *r, bool code) {
    if (nargs(c) == 1 && arg(c, 0) == 0) {
        // A transmission that never took the path has nothing to end: only the type goes.
        if (encoder_in_path()) {
            subaud_tx_end();
        }
        subaud_tx_configure(SubaudibleConfig{0, {}});
        g_tx_test_hook = nullptr;
        done(r);
        return;
    }
    if (nargs(c) != 5 || arg(c, 0) != 1 || rfctl_tx_keyed() == 0) {
        bad(r);
        return;
    }
    SubaudibleConfig cfg{code ? SUBAUD_CODE : SUBAUD_TONE, {}};
    if (code) {
        put32(cfg.body, static_cast<u32>(arg(c, 1)) & 0xFFFF);
        put16(cfg.body + 4, static_cast<u32>(arg(c, 2)));
        put16(cfg.body + 8, static_cast<u32>(arg(c, 3)));
        put16(cfg.body + 10, static_cast<u32>(arg(c, 4)));
    } else {
        for (u32 i = 0; i < 4; ++i) {
            put16(cfg.body + 2 * i, static_cast<u32>(arg(c, 1 + i)));
        }
    }
    subaud_tx_configure(cfg);
    subaud_tx_route_on();
    // The encoder that 15 starts reports to the RF control, as in a keyed transmission.
    g_tx_test_hook = rfctl_subaud_tx_report;
    done(r);
}
void cmd_tx_tone(const Cmd *c, Cmd *r) { cmd_tx(c, r, false); }
void cmd_tx_code(const Cmd *c, Cmd *r) { cmd_tx(c, r, true); }

// 368 and 369: a receive tone or code (RF test mode not entered), or off with 0.
void cmd_rx(const Cmd *c, Cmd *r, bool code) {
    if (nargs(c) == 1 && arg(c, 0) == 0) {
        subaud_rx_disable();
        subaud_rx_configure(SubaudibleConfig{0, {}});
        done(r);
        return;
    }
    if (nargs(c) != 4 || arg(c, 0) != 1 || rfctl_tx_keyed() != 0) {
        bad(r);
        return;
    }
    SubaudibleConfig cfg{code ? SUBAUD_CODE : SUBAUD_TONE, {}};
    if (code) {
        put32(cfg.body + 4, static_cast<u32>(arg(c, 1)) & 0xFFFF);
        put32(cfg.body + 8, static_cast<u32>(arg(c, 2)));
        put32(cfg.body + 12, static_cast<u32>(arg(c, 3)));
    } else {
        // The record's words after the unused one: a u32 first value (kept to 16 bits, so R1 is
        // 0 and R2 the value), then R3 = the second value (the tone, as a channel's tone table
        // gives it) and R4 = the third (kept to 8 bits, as the channel's setting is).
        put16(cfg.body + 6, static_cast<u32>(arg(c, 1)) & 0xFFFF);
        put16(cfg.body + 8, static_cast<u32>(arg(c, 2)));
        put16(cfg.body + 10, static_cast<u32>(arg(c, 3)) & 0xFF);
    }
    subaud_rx_configure(cfg);
    subaud_rx_enable();
    done(r);
}
void cmd_rx_tone(const Cmd *c, Cmd *r) { cmd_rx(c, r, false); }
void cmd_rx_code(const Cmd *c, Cmd *r) { cmd_rx(c, r, true); }

void cmd_match_report(const Cmd *c, Cmd *r) {
    instr_subaud_report_enable(nargs(c) >= 1 && arg(c, 0) != 0 ? 1 : 0);
    done(r);
}

// ---- DSP diagnostics ---------------------------------------------------------------------------

void line(u32 id, const char *text) { cmdarg_reply_text(id, text); }

void cmd_peaks(const Cmd *c, Cmd *r) {
    char t[80];
    if (no_args(c)) {
        u16 p[4], f[2];
        dsp_peakmon_read(p);
        dsp_resmon_read(f);
        std::snprintf(t, sizeof t, "Peak : Baseband = %3u out of 500", p[0]);
        line(ID_PEAKS, t);
        std::snprintf(t, sizeof t, "Peak : Rx Vocoder = %4u out of 20000", p[1]);
        line(ID_PEAKS, t);
        std::snprintf(t, sizeof t, "Peak : Tx Vocoder = %4u out of 20000", p[3]);
        line(ID_PEAKS, t);
        std::snprintf(t, sizeof t, "Unused Primary Stack size   = %4u out of %4u", f[0], 2560u);
        line(ID_PEAKS, t);
        std::snprintf(t, sizeof t, "Unused Secondary Stack size = %4u out of %4u", f[1], 1536u);
        line(ID_PEAKS, t);
        done(r);
        return;
    }
    if (nargs(c) != 1 || arg(c, 0) < 0 || arg(c, 0) > 1) {
        bad(r);
        return;
    }
    if (arg(c, 0) == 1) {
        dsp_peakmon_clear();
        dsp_resmon_clear();
        done(r);
        return;
    }
    u16 p[4] = {}, f[2] = {};
    dsp_send_cmd94(p);
    dsp_send_cmd95(f);
    std::snprintf(t, sizeof t, "Current : Baseband peak %3u out of 500", p[0]);
    line(ID_PEAKS, t);
    std::snprintf(t, sizeof t, "Current : Rx Vocoder peak %4u out of 20000", p[1]);
    line(ID_PEAKS, t);
    std::snprintf(t, sizeof t, "Current : Tx Vocoder peak %4u out of 20000", p[3]);
    line(ID_PEAKS, t);
    std::snprintf(t, sizeof t, "Unused Stack size    = %4u out of %4u", f[0], 2560u);
    line(ID_PEAKS, t);
    std::snprintf(t, sizeof t, "Unused SysStack size = %4u out of %4u", f[1], 1536u);
    line(ID_PEAKS, t);
    done(r);
}

void cmd_stats(const Cmd *c, Cmd *r) {
    if (no_args(c)) {
        DspEchoStats s{};
        dsp_echo_stats(&s);
        char t[80];
        const struct {
            const char *format;
            u32 value;
        } rows[] = {{"Number of Messages Received = %lu", s.count},
                    {"Number of Rx Message Errors = %lu", s.errors},
                    {"Number of Messages Lost = %lu", s.timeouts},
                    {"Average return journey time = %lu uS", s.average_us},
                    {"Maximum return journey time = %lu uS", s.maximum_us},
                    {"Minimum return journey time = %lu uS", s.minimum_us}};
        for (const auto &row : rows) {
            std::snprintf(t, sizeof t, row.format, static_cast<unsigned long>(row.value));
            line(ID_STATS, t);
        }
        done(r);
        return;
    }
    if (nargs(c) != 1 || arg(c, 0) < 0 || arg(c, 0) > 1) {
        bad(r);
        return;
    }
    if (arg(c, 0) == 1) {
        dsp_echo_start();
    } else {
        dsp_echo_stop();
    }
    done(r);
}

// 704: the receive modem's data logging (the serial forwarding is the board's, not built here).
// 704: the receive modem's data logging is the DSP's frame forwarding to the serial command port.
void cmd_rx_log(const Cmd *c, Cmd *r) {
    if (nargs(c) != 1 || arg(c, 0) < 0 || arg(c, 0) > 4) {
        bad(r);
        return;
    }
    const s32 v = arg(c, 0);
    if (v == 0) {
        dsp_send_cmd81(0);
        board_frame_forward_disable();
    } else {
        board_frame_forward_enable();
        dsp_send_cmd81(static_cast<u16>(v >= 3 ? v - 2 : v));
    }
    done(r);
}

// 706: the DSP's data logging (its burst forwarding) at level 0 to 7.
void cmd_dsp_log(const Cmd *c, Cmd *r) {
    if (nargs(c) != 1 || arg(c, 0) < 0 || arg(c, 0) > 7) {
        bad(r);
        return;
    }
    board_burst_forward_enable();
    dsp_send_cmd82(static_cast<u16>(arg(c, 0)));
    done(r);
}

// ---- audio path switches and DSP queries -------------------------------------------------------

// 308's selectors and 309's.
enum : u32 { SW_DE = 0, SW_RH = 1, SW_SE = 2, SW_EX = 3, SW_EI = 4, SW_AF = 5 };
enum : u32 { SIDE_PE = 0, SIDE_TH = 1, SIDE_ME = 2, SIDE_CO = 3, SIDE_AF = 4 };

void route16(u32 on) {
    if (on != 0) {
        audio_route16_select();
    } else {
        audio_route16_21_off();
    }
    audio_apply_routes_a();
}
void dsp_switches(u32 on) {
    for (u32 i = 0; i < AUDIO_FEATURES; ++i) {
        audio_feature_set(i, on);
    }
}

// 308 (selector, value 0..2): the receive route's element switches and the DSP's audio switches;
// answers 0 whatever it switches.
void cmd_route_switch(const Cmd *c, Cmd *r) {
    done(r);
    if (nargs(c) != 2) {
        return;
    }
    const u32 value = static_cast<u32>(arg(c, 1));
    const u32 on = value != 0 ? 1 : 0;
    switch (static_cast<u32>(arg(c, 0))) {
    case SW_DE: route16(on); break;
    case SW_RH: audio_route14_set(on); break;
    case SW_EX: audio_set_path_24(on); break;
    case SW_EI:
        if (value != 2) {
            dsp_switches(on);
            audio_feature_override(1);
        } else {
            audio_feature_override(0);
        }
        break;
    case SW_AF:
        route16(on);
        audio_route14_set(on);
        audio_set_path_24(on);
        dsp_switches(on);
        audio_feature_override(1);
        break;
    default: break;  // SE switches nothing
    }
}

void side10(u32 on) {
    if (on != 0) {
        audio_route10_request();
    } else {
        audio_side10_disable();
    }
}

// 309 (selector, value 0..1): the transmit side's elements 10 and 0; answers 0.
void cmd_side_switch(const Cmd *c, Cmd *r) {
    done(r);
    if (nargs(c) != 2) {
        return;
    }
    const u32 on = arg(c, 1) != 0 ? 1 : 0;
    switch (static_cast<u32>(arg(c, 0))) {
    case SIDE_PE: side10(on); break;
    case SIDE_CO: audio_side0_set(on); break;
    case SIDE_AF:
        side10(on);
        audio_side0_set(on);
        break;
    default: break;  // TH and ME switch nothing
    }
}

// 380: DSP command 3's answer, or DSP command 9 with the value.
void cmd_dsp_query3(const Cmd *c, Cmd *r) {
    if (no_args(c)) {
        answer_int(r, dsp_send_cmd3());
        return;
    }
    dsp_send_cmd9(static_cast<u16>(arg(c, 0)));
    done(r);
}

// 392: DSP command 2's answer, or DSP command 8 with the value 0..65535.
void cmd_dsp_query2(const Cmd *c, Cmd *r) {
    if (no_args(c)) {
        answer_int(r, dsp_send_cmd2());
        return;
    }
    if (nargs(c) != 1 || arg(c, 0) < 0 || arg(c, 0) > 0xFFFF) {
        bad(r);
        return;
    }
    dsp_send_cmd8(static_cast<u16>(arg(c, 0)));
    done(r);
}

// 381: the receive-audio gate watch on or off.
void cmd_gate_watch(const Cmd *c, Cmd *r) {
    instr_gate_watch_set(nargs(c) >= 1 && arg(c, 0) != 0 ? 1 : 0);
    done(r);
}

// 410 0: the DSP's identification text (command 140: 26 characters, high byte first), each of its
// comma-separated fields on a line of its own.
void cmd_dsp_ident(const Cmd *c, Cmd *r) {
    if (nargs(c) != 1 || arg(c, 0) != 0) {
        bad(r);
        return;
    }
    char text[INSTR_DSP_IDENT_CHARS + 1] = {};
    dsp_send_cmd140(reinterpret_cast<u8 *>(text));
    text[INSTR_DSP_IDENT_CHARS] = 0;
    for (char &ch : text) {
        if (ch == ',') {
            ch = '\r';
        }
    }
    line(ID_DSP_IDENT, text);
    done(r);
}

struct Tap {
    const char *name;
    s32 code;
};
constexpr Tap kTaps[] = {
    {"RNULL", 0},  {"R1", 1},     {"R2", 2},     {"R3", 3},     {"R4", 4},     {"R4A", 5},
    {"R5", 6},     {"R6", 7},     {"R6A", 8},    {"R7", 9},     {"R9", 10},    {"RVCO", 11},
    {"R9", 12},    {"ONULL", 13}, {"O1", 14},    {"O2", 15},    {"O3", 16},    {"O4", 17},
    {"O5", 18},    {"INULL", 19}, {"I1", 20},    {"I2", 21},    {"I3", 22},    {"I4", 23},
    {"I5", 24},    {"I6", 25},    {"T4", 26},    {"T5", 27},    {"T6", 28},    {"T7", 29},
    {"T8", 30},    {"T9", 31},    {"T10", 32},   {"T11", 33},   {"T12", 34},   {"T13", 35},
    {"DR1", 36},   {"DR2", 37},   {"DR3", 38},   {"DR4", 39},   {"DT1", 40},   {"DT2", 41},
    {"DT3", 42},   {"AP2R1", 43}, {"AP2R2", 44}, {"AP2R2", 45}, {"AP2R4", 46}, {"AP2T1", 47},
    {"AP2T2", 48}, {"R10", 14},   {"T1", 20},    {"T2", 21},    {"T3", 24},    {"CODEC1", -2},
    {"CODEC2", -3}, {"BT_MIC", -4}, {"ALC", -5}, {"DISABLED", 50},
};

constexpr const char *kStreamHelp =
    "Available instrumentation commands:\rpause\rresume\rclear\rassign <streamNum> <tap>\r"
    "   <streamNum>: int\r   <tap>: eg R1, T3, DR3, ALC, CODEC1, CODEC2, BT_MIC, DISABLED\r"
    "report <streamNum>\r   <streamNum>: int\rreport-all";

bool parse_stream(const char *s, u32 *out) {
    if (s == nullptr || *s == 0) {
        return false;
    }
    u32 v = 0;
    for (; *s != 0; ++s) {
        if (*s < '0' || *s > '9' || v > 1000) {
            return false;
        }
        v = v * 10 + static_cast<u32>(*s - '0');
    }
    *out = v;
    return true;
}

s16 entry_word(const u8 *e, u32 stream, u32 which) {
    return static_cast<s16>(be16_get(e + 4 * stream + 2 * which));
}

void stream_report_next(ConsoleCommandBody *body, void *context) {
    const uintptr_t ctx = reinterpret_cast<uintptr_t>(context);
    const u32 stream = static_cast<u32>(ctx >> 16), i = static_cast<u32>(ctx & 0xFFFF);
    cmdarg_init(&body->arg, CMDARG_TAG_TEXT);
    const u8 *e = dsp_log_entry(i);
    if (e != nullptr) {
        if (stream == INSTR_STREAMS) {
            for (u32 w = 0; w < 2; ++w) {
                for (u32 s = 0; s < INSTR_STREAMS; ++s) {
                    if (entry_word(e, s, 0) > entry_word(e, s, 1)) {
                        cmdarg_text_appendf(&body->arg, "null, ");
                    } else {
                        cmdarg_text_appendf(&body->arg, "%d, ", entry_word(e, s, w));
                    }
                }
            }
            cmdarg_text_appendf(&body->arg, "\r");
        } else if (entry_word(e, stream, 0) > entry_word(e, stream, 1)) {
            cmdarg_text_appendf(&body->arg, "null, null, \r");
        } else {
            cmdarg_text_appendf(&body->arg, "%d, %d\r", entry_word(e, stream, 0),
                                entry_word(e, stream, 1));
        }
    }
    if (i + 1 < DSP_LOG_ENTRIES) {
        cmdarg_set_continuation(body, stream_report_next,
                                reinterpret_cast<void *>(uintptr_t{stream} << 16 | (i + 1)));
    }
}

void cmd_streams(const Cmd *c, Cmd *r) {
    bad(r);
    const CmdArg &a = args(c);
    if (!cmdarg_is_tag(&a, CMDARG_TAG_LINE) || cmdarg_token_count(&a) == 0) {
        cmdarg_text_set(&r->body.arg, kStreamHelp);
        done(r);
        return;
    }
    static const char *const kWords[] = {"pause", "resume", "clear", "assign", "report",
                                         "report-all", nullptr};
    const int word = cmdarg_token_find(&a, kWords);
    const u32 n = cmdarg_token_count(&a);
    switch (word) {
    case 0:
    case 1:
    case 2:
        if (n != 1) {
            return;
        }
        msg_post_call(TASK_CP, word == 0   ? [](void *) { dsp_log_disable(); }
                               : word == 1 ? [](void *) { dsp_log_enable(); }
                                           : [](void *) { dsp_log_clear(); });
        done(r);
        return;
    case 3: {
        u32 stream = 0;
        const s32 tap = n == 3 ? instr_tap_code(cmdarg_token_get(&a, 2)) : INSTR_TAP_NONE;
        if (n != 3 || !parse_stream(cmdarg_token_get(&a, 1), &stream) ||
            stream >= INSTR_STREAMS || tap == INSTR_TAP_NONE) {
            return;
        }
        const u32 v[2] = {stream, static_cast<u32>(tap)};
        std::memcpy(msg_alloc_call(TASK_CP, [](void *p) {
            u32 w[2];
            std::memcpy(w, p, sizeof w);
            dsp_log_set(w[0], static_cast<u16>(w[1]));
        }, sizeof v), v, sizeof v);
        msg_post(TASK_CP);
        cmdarg_text_printf(&r->body.arg, "Assigned tap %d to stream %lu", tap,
                           static_cast<unsigned long>(stream));
        done(r);
        return;
    }
    case 4: {
        u32 stream = 0;
        if (n != 2 || !parse_stream(cmdarg_token_get(&a, 1), &stream) ||
            stream >= INSTR_STREAMS) {
            return;
        }
        cmdarg_text_set(&r->body.arg, "min, max\r");
        cmdarg_set_continuation(&r->body, stream_report_next,
                                reinterpret_cast<void *>(uintptr_t{stream} << 16));
        done(r);
        return;
    }
    case 5:
        if (n != 1) {
            return;
        }
        cmdarg_init(&r->body.arg, CMDARG_TAG_TEXT);
        for (u32 i = 0; i < INSTR_STREAMS; ++i) {
            cmdarg_text_appendf(&r->body.arg, "min, ");
        }
        for (u32 i = 0; i < INSTR_STREAMS; ++i) {
            cmdarg_text_appendf(&r->body.arg, "max, ");
        }
        cmdarg_text_appendf(&r->body.arg, "\r");
        cmdarg_set_continuation(&r->body, stream_report_next,
                                reinterpret_cast<void *>(uintptr_t{INSTR_STREAMS} << 16));
        done(r);
        return;
    default: return;
    }
}

// ---- audio path and the DSP response test ----------------------------------------------------

struct DspTest {
    Timer *timer;
    u8 waiting;
    // A test that timed out still owes the DSP's answer: the next opcode 86 is its own, not the
    // next test's, unless it comes more than a test's wait after the time-out.
    u8 owed;
    u64 owed_until_ms;
};
DspTest g_test = {};

void test_end(void) {
    g_test.waiting = 0;
    if (g_test.timer != nullptr) {
        tmr_delete(&g_test.timer);
    }
}

void dsp_test_reply(void *payload) {
    u16 v;
    std::memcpy(&v, payload, sizeof v);
    const bool owed = g_test.owed != 0 && sys_time_ms() < g_test.owed_until_ms;
    g_test.owed = 0;
    if (owed) {
        // The answer of a test that timed out, arriving while (or before) another test waits.
        evlog_record_input(INSTR_AUDIO_EVLOG_LATE_86, SYS_HERE(), v, g_test.waiting);
        return;
    }
    if (g_test.waiting == 0) {
        // The test ended by its time-out: a late answer belongs to no test.
        evlog_record_input(INSTR_AUDIO_EVLOG_LATE_86, SYS_HERE(), v, 0);
        return;
    }
    test_end();
    ConsoleCommandMessage *reply = cmdarg_reply_create(ID_DSP_TEST);
    cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&reply->body.arg, v);
    reply->body.code = CMDARG_STATUS_DONE;
    reply->last_part = 1;
    con_post_reply(reply);
}

void dsp_test_timeout_reply(void *) {
    if (g_test.waiting == 0) {
        return;
    }
    test_end();
    g_test.owed = 1;
    g_test.owed_until_ms = sys_time_ms() + INSTR_DSP_TEST_MS;
    cmdarg_reply_text_end(ID_DSP_TEST, "DSP response timeout.");
}

void dsp_test_timeout(void) { msg_post_call(TASK_CP, dsp_test_timeout_reply); }

void cmd_dsp_test(const Cmd *c, Cmd *r) {
    if (!no_args(c)) {
        bad(r);
        return;
    }
    if (rfctl_tx_keyed() != 0) {
        r->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    dsp_send_cmd147();
    if (g_test.timer == nullptr) {
        g_test.timer = tmr_create_callback(dsp_test_timeout);
    }
    g_test.waiting = 1;
    tmr_start(g_test.timer, INSTR_DSP_TEST_MS);
    done(r);
    r->last_part = 0;  // the value or the time-out follows as the final reply
}

void cmd_out_mode(const Cmd *c, Cmd *r) {
    if (nargs(c) != 1 || arg(c, 0) < 0 || arg(c, 0) > 1) {
        bad(r);
        return;
    }
    audio_send_mode(arg(c, 0) == 0 ? 1 : 2);
    done(r);
}

void cmd_145(const Cmd *c, Cmd *r) {
    const s32 v = nargs(c) == 1 ? arg(c, 0) : -1;
    if (v == 0) {
        audio_final_alt_leave();
    } else if (v == 1) {
        audio_final_alt_enter(0);
    } else if (v >= 100 && v <= 131) {
        dsp_send_cmd145(static_cast<u16>(v - 100));
    } else {
        bad(r);
        return;
    }
    done(r);
}

void cmd_gate_closed(const Cmd *, Cmd *r) {
    feat_rxgate_force(RXGATE_FORCE_CLOSED);
    done(r);
}
void cmd_gate_open(const Cmd *, Cmd *r) {
    feat_rxgate_force(RXGATE_FORCE_OPEN);
    done(r);
}
void cmd_req_add(const Cmd *, Cmd *r) {
    audio_update_route_requests(0, 4);
    done(r);
}
void cmd_req_remove(const Cmd *, Cmd *r) {
    audio_update_route_requests(1, 4);
    done(r);
}
void cmd_ext_on(const Cmd *, Cmd *r) {
    audio_ext_route_on();
    done(r);
}
void cmd_ext_off(const Cmd *, Cmd *r) {
    audio_ext_route_off();
    done(r);
}
void cmd_23_on(const Cmd *, Cmd *r) {
    audio_route23_on_apply();
    done(r);
}
void cmd_23_off(const Cmd *, Cmd *r) {
    audio_route23_off_apply();
    done(r);
}

// ---- squelch -----------------------------------------------------------------------------------

void squelch_change(void (*setter)(u32), u32 value) {
    const u32 was_active = rf_sql_is_active();
    setter(value);
    rf_sql_reapply(sess_get_rx_frequency(), sess_get_channel_mode());
    if (was_active != 0) {
        rf_sql_start();
    }
}

void cmd_sql_mode(const Cmd *c, Cmd *r) {
    if (no_args(c)) {
        answer_int(r, static_cast<s32>(rf_sql_get_mode()));
        return;
    }
    if (nargs(c) != 1 || arg(c, 0) < 0 || arg(c, 0) > 3) {
        bad(r);
        return;
    }
    squelch_change(rf_sql_set_mode, static_cast<u32>(arg(c, 0)));
    done(r);
}

void cmd_sql_level(const Cmd *c, Cmd *r) {
    if (no_args(c)) {
        answer_int(r, static_cast<s32>(rf_sql_get_level()));
        return;
    }
    if (nargs(c) != 1 || arg(c, 0) < 0 || arg(c, 0) > 2) {
        bad(r);
        return;
    }
    squelch_change(rf_sql_set_level, static_cast<u32>(arg(c, 0)));
    done(r);
}

// 118: the squelch's threshold step. Without an argument, the band's step on the receive
// frequency; with a step 8..20, it becomes the interpolated threshold's forced step on the
// channel's mode (the threshold tables know modes 0 to 2; another mode answers 3) and the
// custom level of the setup, at level 3.
constexpr u32 THRESHOLD_STEP_MIN = 8, THRESHOLD_STEP_MAX = 20, THRESHOLD_MODE_MAX = 2;
u32 g_threshold_step;
void set_threshold_step(u32 level) {
    rf_sql_set_level(level);
    rf_sql_force_step(g_threshold_step);
}
void cmd_sql_threshold(const Cmd *c, Cmd *r) {
    if (no_args(c)) {
        answer_int(r, static_cast<s32>(rf_thr_band_step(sess_get_rx_frequency())));
        return;
    }
    const u32 mode = sess_get_channel_mode();
    if (nargs(c) != 1 || arg(c, 0) < static_cast<s32>(THRESHOLD_STEP_MIN) ||
        arg(c, 0) > static_cast<s32>(THRESHOLD_STEP_MAX) || mode > THRESHOLD_MODE_MAX) {
        bad(r);
        return;
    }
    g_threshold_step = static_cast<u8>(arg(c, 0));
    rf_thr_arm_override(static_cast<u16>(g_threshold_step), static_cast<u16>(mode),
                        sess_get_rx_frequency());
    squelch_change(set_threshold_step, 3);
    done(r);
}

// 119: the level detector's pair (threshold, hysteresis) on the receive frequency's band, used by
// the next setup of its level monitor.
s16 g_pair[2];
void set_band_pair(u32) {
    rf_det_override(g_pair[0], static_cast<u16>(g_pair[1]), sess_get_rx_frequency());
}
void cmd_sql_band_pair(const Cmd *c, Cmd *r) {
    if (nargs(c) != 2 || arg(c, 0) < -32768 || arg(c, 0) > 32767 || arg(c, 1) < -32768 ||
        arg(c, 1) > 32767) {
        bad(r);
        return;
    }
    g_pair[0] = static_cast<s16>(arg(c, 0));
    g_pair[1] = static_cast<s16>(arg(c, 1));
    squelch_change(set_band_pair, 0);
    done(r);
}

void cmd_sql_open(const Cmd *, Cmd *r) { answer_int(r, static_cast<s32>(rf_sql_is_open())); }

// ---- front end -------------------------------------------------------------------------------

constexpr u32 ID_GATE_CYCLE = 12, ID_VACT_RESET = 14, ID_NOOP = 19, ID_FE = 162;
constexpr u32 ID_DSP_DEBUG = 200;
constexpr u32 ID_TEST_ROUTE_ON = 6, ID_TEST_ROUTE_OFF = 7, ID_OUT_CONFIG = 34, ID_LEVEL = 45,
              ID_LEVEL_READ = 46;
constexpr u32 FE_REG = 4, FE_AGC_OFF_SHIFT = 12, FE_ATTEN_SHIFT = 13, FE_STAGE2_SHIFT = 25,
              FE_STAGE2_VALUE_SHIFT = 26, FE4_REG = 0, FE4_SHIFT = 12;

Timer *g_fe_toggle = nullptr;

void fe_toggle_step(void *) {
    if (g_fe_toggle == nullptr) {
        return;  // stopped since the expiry was posted
    }
    fpga_write_field(FE_REG, 1, FE_ATTEN_SHIFT,
                     fpga_read_field(FE_REG, 1, FE_ATTEN_SHIFT) != 0 ? 0u : 1u);
}
void fe_toggle_post(void) { msg_post_call(TASK_CP, fe_toggle_step); }

void cmd_fe(const Cmd *c, Cmd *r) {
    bad(r);
    if (no_args(c)) {
        line(ID_FE, "FE AGC Gain Config\r0   Auto AGC Ctrl on\r1   Auto AGC Ctrl off\r2   FE "
                    "Atten Switched In\r3   FE Atten Switched Out\r");
        line(ID_FE, "4 t Atten on switching period t\r5   Stop Atten Toggle operation\r6 g Pin "
                    "AGC Factor g dB\r7   Current FE AGC setup\r8   RX modulation on\r9   RX "
                    "modulation off");
        done(r);
        return;
    }
    const s32 sub = arg(c, 0);
    const bool has_value = nargs(c) >= 2;
    const s32 value = has_value ? arg(c, 1) : 0;
    switch (sub) {
    case 0: fpga_write_field(FE_REG, 1, FE_AGC_OFF_SHIFT, 0); break;
    case 1: fpga_write_field(FE_REG, 1, FE_AGC_OFF_SHIFT, 1); break;
    case 2: fpga_write_field(FE_REG, 1, FE_ATTEN_SHIFT, 1); break;
    case 3: fpga_write_field(FE_REG, 1, FE_ATTEN_SHIFT, 0); break;
    case 4:
        if (!has_value || value <= 0) {
            return;
        }
        if (g_fe_toggle == nullptr) {
            g_fe_toggle = tmr_create_callback(fe_toggle_post);
        }
        tmr_start_periodic(g_fe_toggle, static_cast<u32>(value));
        break;
    case 5:
        if (g_fe_toggle != nullptr) {
            tmr_delete(&g_fe_toggle);
        }
        break;
    case 7:
        line(ID_FE, fpga_read_field(FE_REG, 1, FE_AGC_OFF_SHIFT) != 0
                        ? "Automatic Pin Switch Control Off"
                        : "Automatic PinSwitch Control On");
        line(ID_FE, fpga_read_field(FE_REG, 1, FE_ATTEN_SHIFT) != 0
                        ? "Rx Front-end Attenuation Switched In"
                        : "Rx Front-end Attenuation Switched Out");
        line(ID_FE, g_fe_toggle != nullptr ? "Pin Switch switching status On"
                                           : "Pin Switch switching status Off");
        break;
    case 10:
        if (has_value) {
            fpga_write_field(FE4_REG, 4, FE4_SHIFT, static_cast<u32>(value));
        } else {
            cmdarg_reply_int(ID_FE, static_cast<s32>(fpga_read_field(FE4_REG, 4, FE4_SHIFT)));
        }
        break;
    case 11:
        if (has_value) {
            fpga_write_field(FE_REG, 1, FE_STAGE2_SHIFT, 1);
            fpga_write_field(FE_REG, 2, FE_STAGE2_VALUE_SHIFT, static_cast<u8>(value));
        } else {
            fpga_write_field(FE_REG, 1, FE_STAGE2_SHIFT, 0);
        }
        break;
    default: return;  // 6, 8 and 9 need the RF section's pin and modulation controls
    }
    done(r);
}

// 24 and 26: the receive-audio gate cycled (24) and two voice-activity requests withdrawn.
void vact_withdraw(void) {
    audio_vact_set_source(3, 0);
    audio_vact_set_blocker(4, 0);
    audio_vact_evaluate();
    msg_send_byte(TASK_PERS, 0x0C2B, 0);
    msg_send_byte(TASK_PERS, 0x0C2D, 0);
}
void cmd_gate_cycle(const Cmd *, Cmd *r) {
    feat_rxgate_force(RXGATE_FORCE_CLOSED);
    feat_rxgate_force(RXGATE_FORCE_NONE);
    vact_withdraw();
    feat_rxgate_update(RXGATE_EV_MODE9);
    done(r);
}
void cmd_vact_reset(const Cmd *, Cmd *r) {
    vact_withdraw();
    feat_rxgate_update(RXGATE_EV_MODE10);
    done(r);
}
void cmd_noop(const Cmd *c, Cmd *r) {
    if (nargs(c) == 1 && arg(c, 0) == 1) {
        done(r);  // the audio request that changes nothing
    } else {
        bad(r);
    }
}

void cmd_dsp_debug(const Cmd *c, Cmd *r) {
    done(r);
    if (no_args(c)) {
        static const char *const kHelp[] = {
            "DSP_DEBUG_COMMAND", " 701 n1      -  OUTPUT_AUDIO_BOOST. n1 = Q2.13 scalar ",
            " 701 n1 n2   -  spkn_DspDebugCommand( n1, n2 ) "};
        cmdarg_lines_in(&r->body, kHelp, 3);
        return;
    }
    if (nargs(c) == 2) {
        dsp_send_cmd91(static_cast<u16>(arg(c, 0)), static_cast<u16>(arg(c, 1)));
    }
}

// 18 and 19: the audio section's test routing on and off.
void cmd_test_route_on(const Cmd *, Cmd *r) {
    audio_test_route_enter();
    done(r);
}
void cmd_test_route_off(const Cmd *, Cmd *r) {
    audio_test_route_leave();
    done(r);
}

// 74 (a 0..3 [, b 0..4]): the output configuration (a the output mode, b its event; 4, the
// event that changes nothing, when absent), posted to the CP task's output selection.
void cmd_out_config(const Cmd *c, Cmd *r) {
    const u32 n = nargs(c);
    const s32 a = n >= 1 ? arg(c, 0) : -1;
    const s32 b = n == 2 ? arg(c, 1) : 4;
    if (n < 1 || n > 2 || a < 0 || a > 3 || b < 0 || b > 4) {
        bad(r);
        return;
    }
    audio_out_post_mode_event(static_cast<u32>(a), static_cast<u32>(b));
    done(r);
}

// 110 (0..255): the loudspeaker level, which then no longer follows the level control.
void cmd_level(const Cmd *c, Cmd *r) {
    if (nargs(c) != 1 || arg(c, 0) < 0 || arg(c, 0) > 255) {
        bad(r);
        return;
    }
    audio_set_level1(static_cast<u8>(arg(c, 0)));
    hal_volume_suppress_tracking();
    done(r);
}

// 111: the level control read: whether it has settled (1 or 0), then its value 0..255.
void cmd_level_read(const Cmd *, Cmd *r) {
    u8 level = 0;
    const u32 settled = adc_light_level(&level);
    cmdarg_reply_int(ID_LEVEL_READ, settled != 0 ? 1 : 0);
    cmdarg_reply_int(ID_LEVEL_READ, level);
    done(r);
}

struct Row {
    u32 id;
    InstrHandler handler;
};
constexpr Row kRows[] = {
    {ID_TEST_BEGIN, cmd_test_begin}, {ID_TEST_END, cmd_test_end},   {ID_MATCH, cmd_match},
    {ID_GATE_CLOSED, cmd_gate_closed}, {ID_GATE_OPEN, cmd_gate_open},
    {ID_REQ_ADD, cmd_req_add},       {ID_REQ_REMOVE, cmd_req_remove}, {ID_SQL_OPEN, cmd_sql_open},
    {ID_PEAKS, cmd_peaks},           {ID_SQL_MODE, cmd_sql_mode},   {ID_SQL_LEVEL, cmd_sql_level},
    {ID_SQL_THRESHOLD, cmd_sql_threshold}, {ID_SQL_BAND_PAIR, cmd_sql_band_pair},
    {ID_DSP_TEST, cmd_dsp_test},     {ID_OUT_MODE, cmd_out_mode},   {ID_STATS, cmd_stats},
    {ID_145, cmd_145},               {ID_GEN_C, cmd_gen_c},         {ID_PATH_A, cmd_path_a},
    {ID_PATH_B, cmd_path_b},         {ID_EXT_ON, cmd_ext_on},       {ID_EXT_OFF, cmd_ext_off},
    {ID_23_ON, cmd_23_on},           {ID_23_OFF, cmd_23_off},       {ID_TX_TONE, cmd_tx_tone},
    {ID_TX_CODE, cmd_tx_code},       {ID_RX_TONE, cmd_rx_tone},     {ID_RX_CODE, cmd_rx_code},
    {ID_MATCH_REPORT, cmd_match_report}, {ID_RX_LOG, cmd_rx_log},   {ID_STREAMS, cmd_streams},
    {ID_FE, cmd_fe},                 {ID_GATE_CYCLE, cmd_gate_cycle}, {ID_VACT_RESET, cmd_vact_reset},
    {ID_NOOP, cmd_noop},             {ID_DSP_DEBUG, cmd_dsp_debug},
    {ID_DSP_LOG, cmd_dsp_log},       {ID_ROUTE_SWITCH, cmd_route_switch},
    {ID_SIDE_SWITCH, cmd_side_switch}, {ID_DSP_QUERY3, cmd_dsp_query3},
    {ID_GATE_WATCH, cmd_gate_watch}, {ID_DSP_QUERY2, cmd_dsp_query2},
    {ID_DSP_IDENT, cmd_dsp_ident},
    {ID_TEST_ROUTE_ON, cmd_test_route_on}, {ID_TEST_ROUTE_OFF, cmd_test_route_off},
    {ID_OUT_CONFIG, cmd_out_config}, {ID_LEVEL, cmd_level}, {ID_LEVEL_READ, cmd_level_read},
};

}  // namespace

s32 instr_tap_code(const char *name) {
    if (name == nullptr) {
        return INSTR_TAP_NONE;
    }
    for (const Tap &t : kTaps) {
        if (std::strcmp(t.name, name) == 0) {
            return t.code;
        }
    }
    return INSTR_TAP_NONE;
}

void instr_audtest_apply(void) {
    audio_post_gate_override(1, 0);
    testgen_b_stop();
    audio_post_gate_override(3, 0);
    testgen_a_stop();
    const InstrAudioTestPath &a = instr_audtest_path_a;
    const InstrAudioTestPath &b = instr_audtest_path_b;
    if (b.mode == MODE_E) {
        testgen_a_set(b.point, 0);
        testgen_b_set(b.point, 3);
        audio_post_gate_override(3, 1);
        audio_post_gate_override(1, 1);
        return;
    }
    bool b_runs = false;
    if (b.point != INSTR_AUDTEST_REST_POINT) {
        testgen_b_set(b.point, b.dsp_mode);
        b_runs = true;
    }
    if (a.point != INSTR_AUDTEST_REST_POINT) {
        testgen_a_set(a.point, a.dsp_mode);
        audio_post_gate_override(3, 1);
    }
    if (b_runs) {
        audio_post_gate_override(1, 1);
    }
}

void instr_on_dsp_test_response(u16, const u8 *record, u32 size) {
    const u16 v = size >= 2 ? be16_get(record) : u16{0};
    std::memcpy(msg_alloc_call(TASK_CP, dsp_test_reply, sizeof v), &v, sizeof v);
    msg_post(TASK_CP);
}

void instr_audio_register(void) {
    for (const Row &row : kRows) {
        instr_register_handler(row.id, row.handler);
    }
    dsp_opcode_set_handler(DSP_DIAG_OP_INSTR, instr_on_dsp_test_response);
}
