// callctl/instr_rf_tx.cpp
#include "callctl/instr_rf_tx.h"

#include <cstring>

#include "board/gpio.h"
#include "callctl/rfctl.h"
#include "callctl/sess.h"
#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "instrumentation/instr.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_txchan.h"
#include "radio_hw/rf_txpower.h"
#include "runtime/bootargs.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

using Cmd = ConsoleCommandMessage;

constexpr u32 ID_30 = 15, ID_31 = 16, ID_114 = 47, ID_115 = 48, ID_304 = 78, ID_326 = 92;
constexpr u32 ID_330 = 96, ID_331 = 97, ID_332 = 98, ID_337 = 103, ID_714 = 213;
constexpr u32 ID_296 = 70, ID_373 = 138, ID_338 = 104;
constexpr u32 STATUS_UNSUPPORTED = 2;
constexpr u32 BOARD_WITH_LEVELS = 2;  // the board variant with level outputs 3 and 4
constexpr u32 LEVEL_MAX = 1023;

constexpr u32 FPGA_REG_SEQ = 1;
constexpr u32 TEST_FIELD_WIDTH = 2, TEST_FIELD_SHIFT = 30;
constexpr u32 TX_LEVEL_MAX = 6;
constexpr u16 DSP_TEST_NONE = 0xFFFF;
constexpr u32 DSP_TEST_MAX = 11;

u32 nargs(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) ? cmdarg_int_count(&c->body.arg) : 0;
}
s32 arg(const Cmd *c, u32 i) { return cmdarg_int_get(&c->body.arg, i); }
void done(Cmd *r) { r->body.code = CMDARG_STATUS_DONE; }
void bad(Cmd *r) { r->body.code = CMDARG_STATUS_BAD_PARAMETERS; }
void failed(Cmd *r) { r->body.code = CMDARG_STATUS_FAILED; }
void answer_int(Cmd *r, s32 v) {
    cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&r->body.arg, v);
    done(r);
}

// ---- the channel's adjustment values ----------------------------------------------------------

struct CalSet {
    u32 what;
    u32 value;
};

void cal_set_in_io_hi(void *payload) {
    CalSet s;
    std::memcpy(&s, payload, sizeof s);
    (void)rf_tx_cal_set(s.what, s.value);
}

// Reads the value, or hands a set to IO_HI. max: the range the console grammar checks too.
void adjust(const Cmd *c, Cmd *r, u32 what, u32 max) {
    u32 value = 0;
    if (rf_tx_cal_get(what, &value) == 0) {
        failed(r);  // no transmit channel
        return;
    }
    const u32 n = nargs(c);
    if (n == 0) {
        answer_int(r, static_cast<s32>(value));
        return;
    }
    if (n != 1 || arg(c, 0) < 0 || static_cast<u32>(arg(c, 0)) > max) {
        bad(r);
        return;
    }
    if (what == RF_TX_CAL_POWER_VALUE && rf_power_override_is_clear() != 0) {
        rf_power_override_set();
    }
    const CalSet s{what, static_cast<u32>(arg(c, 0))};
    std::memcpy(msg_alloc_call(TASK_IO_HI, cal_set_in_io_hi, sizeof s), &s, sizeof s);
    msg_post(TASK_IO_HI);
    done(r);
}

void cmd_power_value(const Cmd *c, Cmd *r) { adjust(c, r, RF_TX_CAL_POWER_VALUE, 1023); }
void cmd_row_value(const Cmd *c, Cmd *r) { adjust(c, r, RF_TX_CAL_ROW_VALUE, 255); }
void cmd_freq_value(const Cmd *c, Cmd *r) { adjust(c, r, RF_TX_CAL_FREQ_VALUE, 255); }
void cmd_row_a(const Cmd *c, Cmd *r) { adjust(c, r, RF_TX_CAL_ROW_A, 255); }
void cmd_row_b(const Cmd *c, Cmd *r) { adjust(c, r, RF_TX_CAL_ROW_B, 255); }

void cmd_tx_level(const Cmd *c, Cmd *r) {
    const u32 n = nargs(c);
    if (n == 0) {
        answer_int(r, static_cast<s32>(sess_get_tx_level()));
        return;
    }
    if (n != 1 || arg(c, 0) < 0 || static_cast<u32>(arg(c, 0)) > TX_LEVEL_MAX ||
        sess_set_tx_level(static_cast<u32>(arg(c, 0))) != 0) {
        bad(r);
        return;
    }
    done(r);
}

// ---- FPGA register 1 bits 30-31, the sequencer timers ------------------------------------------

void cmd_field_1(const Cmd *, Cmd *r) {
    fpga_write_field(FPGA_REG_SEQ, TEST_FIELD_WIDTH, TEST_FIELD_SHIFT, 1);
    done(r);
}
void cmd_field_2(const Cmd *, Cmd *r) {
    fpga_write_field(FPGA_REG_SEQ, TEST_FIELD_WIDTH, TEST_FIELD_SHIFT, 2);
    done(r);
}

void cmd_timers(const Cmd *c, Cmd *r) {
    bad(r);
    const u32 n = nargs(c);
    if (n == 0) {
        cmdarg_lines_in(&r->body, kInstrRfTxTimerLines, INSTR_RF_TX_TIMER_LINES);
        done(r);
        return;
    }
    const u32 id = static_cast<u32>(arg(c, 0)) & 0xFF;
    if (n == 1) {
        u32 us = 0;
        if (fpga_timing_get(id, &us) == FPGA_TIMING_OK) {
            answer_int(r, static_cast<s32>(us));
        }
        return;
    }
    if (n == 2 &&
        fpga_timing_set_by_id(id, static_cast<u32>(arg(c, 1)) & 0xFFFF) == FPGA_TIMING_OK) {
        done(r);
    }
}

// ---- the power control step test ----------------------------------------------------------------

void pulse_reply(void *payload) {
    u32 result;
    std::memcpy(&result, payload, sizeof result);
    cmdarg_reply_int(ID_296, result != 0 ? 1 : 0);
}

// IO_HI: the 60 ms pulse ended; the answer is built in the CP task.
void pulse_done(u32 result) {
    std::memcpy(msg_alloc_call(TASK_CP, pulse_reply, sizeof result), &result, sizeof result);
    msg_post(TASK_CP);
}

void pulse_start(void *payload) {
    u32 value;
    std::memcpy(&value, payload, sizeof value);
    if (rf_level_pulse_test(value, pulse_done) == 0) {
        // The value and the board were checked before: a refused level write is our own fault.
        fatal(value, LEVEL_MAX, SYS_HERE());
    }
}

void cmd_pulse_test(const Cmd *c, Cmd *r) {
    if (board_is_vrxl_model() != BOARD_WITH_LEVELS) {
        r->body.code = STATUS_UNSUPPORTED;
        return;
    }
    if (nargs(c) != 1 || arg(c, 0) < 0 || static_cast<u32>(arg(c, 0)) > LEVEL_MAX) {
        bad(r);
        return;
    }
    cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
    const u32 value = static_cast<u32>(arg(c, 0));
    std::memcpy(msg_alloc_call(TASK_IO_HI, pulse_start, sizeof value), &value, sizeof value);
    msg_post(TASK_IO_HI);
    done(r);
    r->last_part = 0;  // the pulse's outcome follows as the final reply
}

// ---- the transmit ramp coefficients -------------------------------------------------------------

void ramp_write(void *payload) {
    (void)rf_tx_cal_ramp_set(rf_chan_get_power_row(nullptr), static_cast<const u8 *>(payload));
}

void cmd_ramp(const Cmd *c, Cmd *r) {
    if (rfctl_tx_keyed() != 0) {
        failed(r);
        return;
    }
    u8 profile[RF_TX_RAMP_BYTES];
    if (!cmdarg_is_tag(&c->body.arg, CMDARG_TAG_BYTE) ||
        cmdarg_byte_count(&c->body.arg) != sizeof profile) {
        bad(r);
        return;
    }
    for (u32 i = 0; i < sizeof profile; ++i) {
        profile[i] = cmdarg_byte_get(&c->body.arg, i);
    }
    cmdarg_text_set(&r->body.arg, "Writing TX ramp coefficients to FPGA\r");
    std::memcpy(msg_alloc_call(TASK_IO_HI, ramp_write, sizeof profile), profile, sizeof profile);
    msg_post(TASK_IO_HI);
    done(r);
}

// ---- the synthesizer's registers ----------------------------------------------------------------

constexpr u32 SYNTH_HELP_LINES = 6;
const char *const kSynthHelp[SYNTH_HELP_LINES] = {
    "SYNTH REG UPDATES",
    "Take care, very little protection on this command!",
    "P1: Decimal register address",
    "P2: Hex     register value",
    "One param, read. Two params, write",
    "Address 0 -> 125 are base register values",
};
constexpr char TEST_PERSONALITY = '%';

struct SynthWrite {
    u32 reg;
    u32 value;
};
void synth_write_in_io_hi(void *payload) {
    SynthWrite w;
    std::memcpy(&w, payload, sizeof w);
    rf_chip_reg_set(w.reg, w.value);
}

bool is_space(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
int hex_digit(char ch) {
    return ch >= '0' && ch <= '9'   ? ch - '0'
           : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
           : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                    : -1;
}

}  // namespace

int instr_synth_scan(const char *p, unsigned *reg, unsigned *value) {
    while (is_space(*p)) {
        ++p;
    }
    u32 n = 0;
    for (; n < 3 && *p >= '0' && *p <= '9'; ++n, ++p) {
        *reg = *reg * 10 + static_cast<unsigned>(*p - '0');
    }
    if (n == 0) {
        return 0;
    }
    while (is_space(*p)) {
        ++p;
    }
    u32 width = 4;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) {
        p += 2;
        width -= 2;
    }
    u32 digits = 0;
    for (; digits < width && hex_digit(*p) >= 0; ++digits, ++p) {
        *value = *value * 16 + static_cast<unsigned>(hex_digit(*p));
    }
    return digits == 0 ? 1 : 2;
}

namespace {

void cmd_synth(const Cmd *c, Cmd *r) {
    bad(r);
    if (!cmdarg_is_tag(&c->body.arg, CMDARG_TAG_TEXT)) {
        cmdarg_lines_in(&r->body, kSynthHelp, SYNTH_HELP_LINES);
        done(r);
        return;
    }
    unsigned reg = 0, value = 0;
    const int items = instr_synth_scan(cmdarg_text_get(&c->body.arg), &reg, &value);
    if (items <= 0) {
        done(r);  // nothing to read or write: an empty answer
        return;
    }
    if (reg >= RF_CHIP_REGS) {
        return;
    }
    if (items == 1) {
        const u32 v = rf_chip_image()[RF_CHIP_REGS - 1 - reg].value;
        cmdarg_text_printf(&r->body.arg, "r%u (0x%x) = %04X", reg, reg, static_cast<unsigned>(v));
        done(r);
        return;
    }
    // A write changes the synthesizer behind the radio's back: only the test personality, whose
    // console is the one way in, may do it.
    if (sys_boot_mode_char() != TEST_PERSONALITY) {
        evlog_record_input(INSTR_RF_TX_EVLOG_NOT_TEST, SYS_HERE(), ID_338, reg);
        failed(r);
        return;
    }
    evlog_record(INSTR_RF_TX_EVLOG_SYNTH_WRITE, SYS_HERE(), reg, value);
    const SynthWrite w{reg, value};
    std::memcpy(msg_alloc_call(TASK_IO_HI, synth_write_in_io_hi, sizeof w), &w, sizeof w);
    msg_post(TASK_IO_HI);
    cmdarg_text_printf(&r->body.arg, "Set r%u (0x%x) = %04X", reg, reg, value);
    done(r);
}

// ---- the DSP test selection ---------------------------------------------------------------------

void cmd_dsp_test_select(const Cmd *c, Cmd *r) {
    const u32 n = nargs(c);
    if (n > 1 || (n == 1 && (arg(c, 0) < 0 || static_cast<u32>(arg(c, 0)) > DSP_TEST_MAX))) {
        bad(r);
        return;
    }
    if (rfctl_tx_keyed() != 0) {
        failed(r);
        return;
    }
    dsp_send_cmd102(n == 0 ? DSP_TEST_NONE : static_cast<u16>(arg(c, 0)));
    done(r);
}

struct Row {
    u32 id;
    InstrHandler handler;
};
constexpr Row kRows[] = {
    {ID_30, cmd_field_1},        {ID_31, cmd_field_2},      {ID_114, cmd_power_value},
    {ID_115, cmd_row_value},     {ID_337, cmd_row_value},   {ID_304, cmd_freq_value},
    {ID_331, cmd_row_a},         {ID_332, cmd_row_b},       {ID_326, cmd_tx_level},
    {ID_330, cmd_timers},        {ID_714, cmd_dsp_test_select}, {ID_296, cmd_pulse_test},
    {ID_373, cmd_ramp},          {ID_338, cmd_synth},
};

}  // namespace

const char *const kInstrRfTxTimerLines[INSTR_RF_TX_TIMER_LINES] = {
    "TXRX_HARDWARE_TIMER",
    "  104 FAST_SETTLE_TIMER",
    "  105 SLOW_SETTLE_TIMER",
    "  204 TX_ENABLE_ASSERT_DELAY",
    "  205 TX_HV_ENABLE_ASSERT_DELAY",
    "  206 GATE_BIAS_SETTLE_DELAY",
    "  207 TX_RAMP_UP_START_DELAY",
    "  208 TX_RAMP_UP_BOOST_DELAY",
    "  209 TX_RAMP_DOWN_BOOST_DELAY",
    "  210 TX_INHIBIT_ASSERT_DELAY",
    "  211 TX_ENABLE_CLEAR_DELAY",
    "  212 TX_HV_ENABLE_ON_SETTLE_DELAY",
    "  213 TX_HV_ENABLE_OFF_SETTLE_DELAY",
};

void instr_rf_tx_register(void) {
    for (const Row &row : kRows) {
        instr_register_handler(row.id, row.handler);
    }
}
