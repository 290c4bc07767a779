// callctl/instr_rf_test.cpp
#include "callctl/instr_rf_test.h"

#include <cstdio>

#include "board/gpio.h"
#include "callctl/rfctl.h"
#include "callctl/sess.h"
#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "instrumentation/instr.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_fe.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_lock.h"
#include "radio_hw/rf_ref.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_synth.h"
#include "radio_hw/rf_txchan.h"
#include "storage/config_db.h"

namespace {

using Cmd = ConsoleCommandMessage;

constexpr u32 ID_63 = 29, ID_64 = 30, ID_72 = 32, ID_335 = 101, ID_375 = 140, ID_382 = 147,
              ID_390 = 151, ID_391 = 152, ID_411 = 169, ID_73 = 33, ID_101 = 44, ID_371 = 136,
              ID_372 = 137, ID_406 = 165, ID_333 = 99, ID_340 = 105, ID_341 = 106, ID_376 = 141,
              ID_377 = 142, ID_379 = 144, ID_388 = 150;
constexpr u32 STATE_WIDTH = 3, STATE_LOCKING = 2;

u32 nargs(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) ? cmdarg_int_count(&c->body.arg) : 0;
}
bool no_args(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_EMPTY) != 0 ||
           (cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) != 0 && nargs(c) == 0);
}
// One value of 0 or 1, else -1.
s32 flag_arg(const Cmd *c) {
    if (nargs(c) != 1) {
        return -1;
    }
    const s32 v = cmdarg_int_get(&c->body.arg, 0);
    return v == 0 || v == 1 ? v : -1;
}

void answer_int(Cmd *r, s32 value) {
    cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&r->body.arg, value);
    r->body.code = CMDARG_STATUS_DONE;
}
void bad(Cmd *r) { r->body.code = CMDARG_STATUS_BAD_PARAMETERS; }
void done(Cmd *r) {
    cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
    r->body.code = CMDARG_STATUS_DONE;
}

void cmd_rssi(const Cmd *c, Cmd *r) {
    if (!no_args(c)) {
        bad(r);
        return;
    }
    answer_int(r, static_cast<s16>(rf_get_rssi_cached()));
}

void cmd_lock_detect(const Cmd *c, Cmd *r) {
    if (!no_args(c)) {
        bad(r);
        return;
    }
    char text[4] = {'0', '0', '0', 0};
    if (fpga_read_field(5, STATE_WIDTH, 0) == STATE_LOCKING) {
        for (u32 i = 0; i < 3; ++i) {
            if (fpga_read_field(5, 1, 5 + i) != 0) {
                text[i] = '1';
            }
        }
    }
    if (fpga_read_field(2, STATE_WIDTH, 0) == STATE_LOCKING) {
        for (u32 i = 0; i < 2; ++i) {
            if (fpga_read_field(2, 1, 5 + i) != 0) {
                text[i] = '1';
            }
        }
    }
    cmdarg_text_set(&r->body.arg, text);
    r->body.code = CMDARG_STATUS_DONE;
}

void cmd_reg0_bit(const Cmd *c, Cmd *r) {
    const s32 v = flag_arg(c);
    if (v < 0) {
        bad(r);
        return;
    }
    fpga_write_field(0, 1, v == 1 ? 30 : 31, 1);
    done(r);
}

void cmd_reg4_bit24(const Cmd *c, Cmd *r) {
    const s32 v = flag_arg(c);
    if (v < 0) {
        bad(r);
        return;
    }
    fpga_write_field(4, 1, 24, static_cast<u32>(v));
    done(r);
}

void cmd_reg4_bit15(const Cmd *c, Cmd *r) {
    if (!no_args(c)) {
        bad(r);
        return;
    }
    fpga_write_field(4, 1, 15, 0);
    done(r);
}

void cmd_reg4_bits28(const Cmd *c, Cmd *r) {
    const s32 v = flag_arg(c);
    if (v < 0) {
        bad(r);
        return;
    }
    fpga_write_field(4, 2, 28, v == 1 ? 1 : 2);
    done(r);
}

void cmd_dsp77(const Cmd *c, Cmd *r) {
    if (!no_args(c)) {
        bad(r);
        return;
    }
    answer_int(r, static_cast<s16>(dsp_send_cmd77()));
}

void cmd_dsp146(const Cmd *c, Cmd *r) {
    if (!no_args(c)) {
        bad(r);
        return;
    }
    answer_int(r, dsp_send_cmd146());
}

// --- 73: lock events as intermediate replies.

void lock_event(const u32 *code, const char *side) {
    static const char *const kTexts[] = {"LOCK", "0LOCK", "LD FAILED TO REGISTER",
                                         "LD ALREADY REGISTERED", "LD NOT YET REGISTERED"};
    const char *text = *code < 5 ? kTexts[*code] : "UNEXPECTED LOCK EVENT TYPE";
    char line[100];
    std::snprintf(line, sizeof line, "%s %s", text, side);
    cmdarg_reply_text(ID_73, line);
}
void lock_event_rx(const u32 *code) { lock_event(code, "(RX)"); }
void lock_event_tx(const u32 *code) { lock_event(code, "(TX)"); }

void cmd_lock_events(const Cmd *c, Cmd *r) {
    const s32 on = flag_arg(c);
    if (on < 0) {
        bad(r);
        return;
    }
    if (on == 1) {
        rf_post_rx_lock_subscribe(lock_event_rx);
        rf_post_tx_lock_subscribe(lock_event_tx);
    } else {
        rf_post_rx_lock_unsubscribe(lock_event_rx);
        rf_post_tx_lock_unsubscribe(lock_event_tx);
    }
    done(r);
}

// The channel takes new settings: the receiver retunes (recorded when it is busy).
void retune(u32 why) {
    if (rfctl_restart_rx() == 0) {
        evlog_record(INSTR_RF_TEST_EVLOG_RETUNE_BUSY, SYS_HERE(), why, 0);
    }
}

// --- 101: the transmit and receive frequencies.

void cmd_frequencies(const Cmd *c, Cmd *r) {
    const u32 n = nargs(c);
    u32 tx = 0;
    u32 rx = 0;
    if (n == 1) {
        const s32 v = cmdarg_int_get(&c->body.arg, 0);
        if (v < 50) {
            bad(r);
            return;
        }
        tx = rx = v <= 1999 ? static_cast<u32>(v) * 1'000'000 : static_cast<u32>(v);
    } else if (n == 3) {
        const s32 t = cmdarg_int_get(&c->body.arg, 0);
        const s32 x = cmdarg_int_get(&c->body.arg, 1);
        const s32 flag = cmdarg_int_get(&c->body.arg, 2);
        if (t < 0 || x < 50'000'000 || x > 1'000'000'000 || flag < 0 || flag > 1 ||
            (flag == 1 && !db_is_open(0))) {
            bad(r);
            return;
        }
        tx = static_cast<u32>(t);
        rx = static_cast<u32>(x);
    } else {
        bad(r);
        return;
    }
    if (rfctl_tx_keyed() != 0) {
        r->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    sess_set_rx_frequency(rx);
    sess_set_tx_frequency(tx);
    rfctl_post_retune(sess_get_channel_mode(), rx);
    retune(101);
    done(r);
}

// --- 371: the band frequency offsets of the current channels.

constexpr s32 OFFSET_LIMIT = 600;

void cmd_band_offsets(const Cmd *c, Cmd *r) {
    if (no_args(c)) {
        cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&r->body.arg, rf_ref_get_rx_offset(sess_get_rx_frequency()));
        cmdarg_int_append(&r->body.arg, rf_ref_get_tx_offset(sess_get_tx_frequency()));
        r->body.code = CMDARG_STATUS_DONE;
        return;
    }
    const u32 n = nargs(c);
    if (n < 1 || n > 2) {
        bad(r);
        return;
    }
    const s32 rx = cmdarg_int_get(&c->body.arg, 0);
    const s32 tx = n == 2 ? cmdarg_int_get(&c->body.arg, 1) : rx;
    if (rfctl_tx_keyed() != 0) {
        r->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    if (rx < -OFFSET_LIMIT || rx > OFFSET_LIMIT || tx < -OFFSET_LIMIT || tx > OFFSET_LIMIT) {
        bad(r);
        return;
    }
    rf_ref_set_rx_offset(rx, sess_get_rx_frequency());
    rf_ref_set_tx_offset(tx, sess_get_tx_frequency());
    sess_set_tx_frequency(sess_get_tx_frequency());
    sess_set_rx_frequency(sess_get_rx_frequency());
    retune(371);
    done(r);
}

// --- 372: FPGA register 13's halves through the front end (refused while a calibration holds
// it).

void cmd_reg13(const Cmd *c, Cmd *r) {
    if (no_args(c)) {
        cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&r->body.arg, rf_fe_get_nco_hz());
        cmdarg_int_append(&r->body.arg, 0);
        cmdarg_int_append(&r->body.arg, rf_fe_get_word_b());
        r->body.code = CMDARG_STATUS_DONE;
        return;
    }
    const s32 selector = nargs(c) == 2 ? cmdarg_int_get(&c->body.arg, 0) : 0;
    const s32 value = nargs(c) == 2 ? cmdarg_int_get(&c->body.arg, 1) : -1;
    if (selector < 1 || selector > 3 || value < 0 || value > 32767) {
        bad(r);
        return;
    }
    u32 ok = 0;
    if (selector == 1) {
        ok = rf_fe_set_nco_hz(static_cast<u32>(value));
    } else if (selector == 2) {
        ok = rf_fe_not_held();
    } else {
        ok = rf_fe_set_word_b(static_cast<s16>(value));
    }
    cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
    r->body.code = ok != 0 ? CMDARG_STATUS_DONE : CMDARG_STATUS_FAILED;
}

// --- 406: FPGA registers 12 and 13 raw, on boards of RF band 2 only.

constexpr u32 REG_BAND = 2;

void cmd_reg12_13(const Cmd *c, Cmd *r) {
    if (board_rf_band() != REG_BAND) {
        r->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
    r->body.code = CMDARG_STATUS_DONE;
    if (no_args(c)) {
        cmdarg_int_append(&r->body.arg, static_cast<s32>(rf_fe_get_word12()));
        cmdarg_int_append(&r->body.arg, rf_fe_get_nco_word());
        return;
    }
    const u32 n = nargs(c);
    const s32 which = n >= 1 ? cmdarg_int_get(&c->body.arg, 0) : 0;
    if (n > 2 || (which != 1 && which != 2)) {
        bad(r);
        return;
    }
    if (n == 1) {
        cmdarg_int_append(&r->body.arg, which == 1 ? static_cast<s32>(rf_fe_get_word12())
                                                   : s32{rf_fe_get_nco_word()});
        return;
    }
    const s32 value = cmdarg_int_get(&c->body.arg, 1);
    const u32 ok = which == 1 ? rf_fe_set_word12(static_cast<u32>(value))
                              : rf_fe_set_nco_word(static_cast<u16>(value));
    cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
    if (ok == 0) {
        cmdarg_reply_text(ID_406, "Unsupported command for this platform.");
        r->body.code = CMDARG_STATUS_FAILED;
    }
}

// --- 333: the synthesizer's test parameters by key, receive (0) or transmit (1) side. A setter
// records the value for the next tune (101 or a channel selection tunes again).

using ParamSet = u32 (*)(u32 value);
using ParamGet = u32 (*)(void);
struct RfParamRow {
    u32 key;
    ParamSet set[2];
    ParamGet get[2];
};
constexpr RfParamRow kRfParams[] = {
    {0, {rf_synth_set_rx_r, rf_synth_set_tx_r}, {rf_synth_get_rx_r, rf_synth_get_tx_r}},
    {1,
     {[](u32 v) { return rf_synth_set_rx_w7(v, nullptr); },
      [](u32 v) { return rf_synth_set_tx_w7(v, nullptr); }},
     {rf_synth_get_rx_w7, rf_synth_get_tx_w7}},
    {2,
     {[](u32 v) { return rf_synth_set_rx_w13(v, nullptr); },
      [](u32 v) { return rf_synth_set_tx_w13(v, nullptr); }},
     {rf_synth_get_rx_w13, rf_synth_get_tx_w13}},
    {3,
     {[](u32 v) { return rf_synth_set_rx_w13_high(v, nullptr); },
      [](u32 v) { return rf_synth_set_tx_w13_high(v, nullptr); }},
     {rf_synth_get_rx_w13_high, rf_synth_get_tx_w13_high}},
    {4, {rf_synth_set_den, rf_synth_set_den}, {rf_synth_get_den, rf_synth_get_den}},
    {5,
     {rf_synth_set_pd_delay, rf_synth_set_pd_delay},
     {rf_synth_get_pd_delay, rf_synth_get_pd_delay}},
};

void cmd_rf_param(const Cmd *c, Cmd *r) {
    bad(r);
    const u32 n = nargs(c);
    if (n != 2 && n != 3) {
        return;
    }
    const s32 side = cmdarg_int_get(&c->body.arg, 0);
    const s32 key = cmdarg_int_get(&c->body.arg, 1);
    if (side < 0 || side > 1) {
        return;
    }
    const u32 dir = static_cast<u32>(side);
    for (const RfParamRow &row : kRfParams) {
        if (key < 0 || static_cast<u32>(key) != row.key) {
            continue;
        }
        if (n == 2) {
            answer_int(r, static_cast<s32>(row.get[dir]()));
            return;
        }
        const s32 value = cmdarg_int_get(&c->body.arg, 2);
        if (value >= 0 && row.set[dir](static_cast<u32>(value)) != 0) {
            done(r);
        }
        return;
    }
}

// --- 340, 341, 377: the receive calibration's offset curves and stored adjust, the plan values.

void cmd_cal_offsets_reset(const Cmd *c, Cmd *r) {
    if (!no_args(c)) {
        bad(r);
        return;
    }
    rf_cal_reset_offsets();
    done(r);
}

void cmd_cal_plan_a_clear(const Cmd *c, Cmd *r) {
    if (!no_args(c)) {
        bad(r);
        return;
    }
    rf_cal_reset_plan_a();
    done(r);
}

void cmd_cal_adjust(const Cmd *c, Cmd *r) {
    if (!no_args(c)) {
        bad(r);
        return;
    }
    answer_int(r, rf_cal_get_adjust());
}

// --- 376: the receive channel's gain byte (or the transmit channel's byte at the same place) in
// millivolts of level output 1; 379: level output 2 in millivolts.

constexpr u32 LEVEL_GAIN = 1, LEVEL_RX = 2;
constexpr s32 LEVEL_MV_MAX = 3000;

void answer_gain_mv(Cmd *r, u32 raw) {
    answer_int(r, static_cast<s32>(fpga_level_raw_to_mv(LEVEL_GAIN, static_cast<u8>(raw))));
}

void cmd_gain_level(const Cmd *c, Cmd *r) {
    const u32 n = nargs(c);
    const s32 level = n >= 1 ? cmdarg_int_get(&c->body.arg, 0) : 0;
    const s32 mode = n == 2 ? cmdarg_int_get(&c->body.arg, 1) : (n == 1 ? 1 : 0);
    if (n > 2 || level < 0 || level > LEVEL_MV_MAX || mode < 0 || mode > 3) {
        bad(r);
        return;
    }
    u32 raw = 0;
    const u8 v = static_cast<u8>(fpga_level_mv_to_raw(LEVEL_GAIN, static_cast<u32>(level)));
    switch (mode) {
    case 0:
        if (rfctl_tx_keyed() == 0) {
            (void)rf_chan_get_fpga_value(&raw);
        }
        answer_gain_mv(r, raw);
        return;
    case 1:
        cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
        r->body.code = rf_chan_set_fpga_value(v) != 0 ? CMDARG_STATUS_DONE : CMDARG_STATUS_FAILED;
        return;
    case 2:
        (void)rf_chan_get_fpga_value_of(sess_get_tx_handle(), &raw);
        answer_gain_mv(r, raw);
        return;
    default:
        (void)rf_chan_set_fpga_value_of(v, sess_get_tx_handle());
        done(r);
        return;
    }
}

void cmd_rx_level(const Cmd *c, Cmd *r) {
    if (no_args(c)) {
        answer_int(r, static_cast<s32>(fpga_level_get_mv(LEVEL_RX)));
        return;
    }
    const s32 mv = nargs(c) == 1 ? cmdarg_int_get(&c->body.arg, 0) : -1;
    if (mv < 0 || mv > LEVEL_MV_MAX) {
        bad(r);
        return;
    }
    cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
    r->body.code = fpga_level_set_mv(LEVEL_RX, static_cast<u32>(mv)) == FPGA_LEVEL_OK
                       ? CMDARG_STATUS_DONE
                       : CMDARG_STATUS_FAILED;
}

// --- 388: the front-end gain table of the receive frequency's band: five control levels (mV)
// and five values.

void cmd_gain_table(const Cmd *c, Cmd *r) {
    if (nargs(c) != 2 * RF_CAL_POINTS) {
        bad(r);
        return;
    }
    u16 levels[RF_CAL_POINTS];
    u16 values[RF_CAL_POINTS];
    for (u32 k = 0; k < 2 * RF_CAL_POINTS; ++k) {
        const s32 v = cmdarg_int_get(&c->body.arg, k);
        if (v < 0 || v > 0xFFFF) {
            bad(r);
            return;
        }
        (k < RF_CAL_POINTS ? levels[k] : values[k - RF_CAL_POINTS]) = static_cast<u16>(v);
    }
    cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
    r->body.code = rf_gain_table_set(levels, values, sess_get_rx_frequency()) != 0
                       ? CMDARG_STATUS_DONE
                       : CMDARG_STATUS_FAILED;
}

}  // namespace

void instr_rf_test_register(void) {
    instr_register_handler(ID_63, cmd_rssi);
    instr_register_handler(ID_64, cmd_rssi);
    instr_register_handler(ID_72, cmd_lock_detect);
    instr_register_handler(ID_335, cmd_reg0_bit);
    instr_register_handler(ID_375, cmd_reg4_bit24);
    instr_register_handler(ID_382, cmd_reg4_bit15);
    instr_register_handler(ID_390, cmd_reg4_bits28);
    instr_register_handler(ID_391, cmd_dsp77);
    instr_register_handler(ID_411, cmd_dsp146);
    instr_register_handler(ID_73, cmd_lock_events);
    instr_register_handler(ID_101, cmd_frequencies);
    instr_register_handler(ID_371, cmd_band_offsets);
    instr_register_handler(ID_372, cmd_reg13);
    instr_register_handler(ID_406, cmd_reg12_13);
    instr_register_handler(ID_333, cmd_rf_param);
    instr_register_handler(ID_340, cmd_cal_offsets_reset);
    instr_register_handler(ID_341, cmd_cal_plan_a_clear);
    instr_register_handler(ID_376, cmd_gain_level);
    instr_register_handler(ID_377, cmd_cal_adjust);
    instr_register_handler(ID_379, cmd_rx_level);
    instr_register_handler(ID_388, cmd_gain_table);
}
