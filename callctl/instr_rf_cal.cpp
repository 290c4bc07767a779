// callctl/instr_rf_cal.cpp
#include "callctl/instr_rf_cal.h"

#include <cstring>

#include "callctl/rfctl.h"
#include "callctl/sess.h"
#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "instrumentation/instr.h"
#include "radio_hw/rf_fe.h"
#include "radio_hw/rf_ref.h"
#include "radio_hw/rf_refcal.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_synth.h"
#include "radio_hw/rf_txchan.h"
#include "radio_hw/rf_vco_cal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/nv_store.h"

namespace {

using Cmd = ConsoleCommandMessage;

constexpr u32 ID_297 = 71, ID_298 = 72, ID_299 = 73, ID_300 = 74, ID_407 = 166, ID_508 = 178;
constexpr u32 ID_301 = 75, ID_302 = 76;
constexpr u32 ID_HELP = 127;

u32 nargs(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) ? cmdarg_int_count(&c->body.arg) : 0;
}
s32 arg(const Cmd *c, u32 i) { return cmdarg_int_get(&c->body.arg, i); }
bool no_args(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_EMPTY) != 0 ||
           (cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) != 0 && nargs(c) == 0);
}

struct DevResult {
    u32 status;
    u32 value;
};

void vcodev_reply(void *payload) {
    DevResult d;
    std::memcpy(&d, payload, sizeof d);
    ConsoleCommandMessage *reply = cmdarg_reply_create(ID_298);
    cmdarg_reply_int(ID_298, static_cast<s32>(d.value));
    static const char *const kTexts[] = {
        nullptr,
        "IORF_TX_VCO_DEV_CAL_RSSI_TOO_LOW_ERROR",
        "IORF_TX_VCO_DEV_CAL_LOCK_CHECK_FAIL_ERROR",
        "IORF_TX_VCO_DEV_CAL_VERIFICATION_OF_RESULT_FAILED",
        "IORF_TX_VCO_DEV_CAL_DSP_REPLY_TIMEOUT_ERROR",
    };
    if (d.status == 0) {
        reply->body.code = CMDARG_STATUS_DONE;
    } else {
        if (d.status < 5) {
            cmdarg_reply_text(ID_298, kTexts[d.status]);
        }
        reply->body.code = CMDARG_STATUS_FAILED;
    }
    con_post_reply(reply);
}

void defer_final(Cmd *r) {
    r->body.code = CMDARG_STATUS_DONE;
    r->last_part = 0;
}

void cmd_vcodev(const Cmd *c, Cmd *r) {
    if (nargs(c) != 1 || arg(c, 0) < 0) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (rfctl_tx_keyed() != 0) {
        r->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
    defer_final(r);
    rf_tx_dev_cal(instr_vcodev_post_result, static_cast<u32>(arg(c, 0)));
}

void cmd_unsupported(const Cmd *, Cmd *r) {
    cmdarg_reply_text(ID_299, "Unsupported command for this platform.");
    r->body.code = CMDARG_STATUS_FAILED;
}

void cmd_vco_values(const Cmd *c, Cmd *r) {
    if (!no_args(c)) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    cmdarg_reply_text(ID_508, "vcxo values: NOT VALID");
    // The four VCXO values go out as an intermediate reply: the command's own answer is the
    // one final reply.
    ConsoleCommandMessage *zeros = cmdarg_reply_create(ID_508);
    cmdarg_init(&zeros->body.arg, CMDARG_TAG_INT);
    for (int i = 0; i < 4; ++i) {
        cmdarg_int_append(&zeros->body.arg, 0);
    }
    zeros->body.code = CMDARG_STATUS_DONE;
    zeros->last_part = 0;
    con_post_reply(zeros);
    u8 buffer[2 * RF_VCO_POINTS] = {};
    const bool stored = nv_read(RF_NV_VCO_SENS, buffer, sizeof buffer) == 1;
    cmdarg_reply_text(ID_508, stored ? "vco values: VALID" : "vco values: NOT VALID");
    cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        cmdarg_int_append(&r->body.arg, buffer[2 * i] << 8 | buffer[2 * i + 1]);  // big-endian
    }
    r->body.code = CMDARG_STATUS_DONE;
}

// The reference calibration (297) and its verification (300). The shape of the values report
// is chosen when it is sent, from what the last 297 set; it lasts for the whole run.
u32 g_refcal_form = 0;

void post_ints(u32 id, const u32 *values, u32 count, u32 code) {
    ConsoleCommandMessage *reply = cmdarg_reply_create(id);
    cmdarg_init(&reply->body.arg, count == 0 ? CMDARG_TAG_EMPTY : CMDARG_TAG_INT);
    for (u32 i = 0; i < count; ++i) {
        cmdarg_int_append(&reply->body.arg, static_cast<s32>(values[i]));
    }
    reply->body.code = code;
    con_post_reply(reply);
}

void refcal_report_values(const RfRefCalReport *report) {
    const u32 v[10] = {report->r,         report->n,    report->num,        report->den,
                       report->frequency, report->sum2, report->zero,       report->oscillator,
                       report->divider,   report->offset};
    if (g_refcal_form == 0) {
        post_ints(ID_297, v, 8, CMDARG_STATUS_DONE);
    } else if (g_refcal_form == 1) {
        const u32 two[2] = {v[9], v[5]};
        post_ints(ID_297, two, 2, CMDARG_STATUS_DONE);
    } else {
        post_ints(ID_297, v, 10, CMDARG_STATUS_DONE);
    }
}

void refcal_report_single(s32 value) {
    const u32 v = static_cast<u32>(value);
    post_ints(ID_300, &v, 1, CMDARG_STATUS_DONE);
}

// The verdict: a failure answers 4; a pass answers the offsets and the sum, and puts the offsets
// into effect on the current channels, which are tuned again.
void refcal_finish(u32 ok, s32 tx_offset, s32 rx_offset, s32 third) {
    if (ok == 0) {
        post_ints(ID_300, nullptr, 0, CMDARG_STATUS_FAILED);
        return;
    }
    const u32 v[3] = {static_cast<u32>(tx_offset), static_cast<u32>(rx_offset),
                      static_cast<u32>(third)};
    post_ints(ID_300, v, 3, CMDARG_STATUS_DONE);
    rf_ref_set_rx_offset(rx_offset, sess_get_rx_frequency());
    rf_ref_set_tx_offset(tx_offset, sess_get_tx_frequency());
    sess_set_tx_frequency(sess_get_tx_frequency());
    sess_set_rx_frequency(sess_get_rx_frequency());
    if (rfctl_restart_rx() == 0) {
        evlog_record(INSTR_RF_CAL_EVLOG_RETUNE_BUSY, SYS_HERE(), 0, 0);
    }
}

void cmd_refcal(const Cmd *c, Cmd *r) {
    r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    const u32 n = nargs(c);
    if (n < 1 || n > 2) {
        return;
    }
    const s32 mode = arg(c, 0);
    if (mode == 0) {
        rf_refcal_measure(refcal_report_single);
    } else {
        g_refcal_form = n == 2 ? static_cast<u32>(arg(c, 1)) : 0;
        rf_refcal_request(refcal_report_values, refcal_finish, static_cast<u32>(mode));
    }
    cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
    defer_final(r);
}

void cmd_refcal_verify(const Cmd *c, Cmd *r) {
    r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (no_args(c)) {
        cmdarg_reply_text(ID_HELP, "Verify TCXO cal\r300 RxOffset\r300 RxOffset TxOffset");
        return;
    }
    const u32 n = nargs(c);
    if (n < 1 || n > 2) {
        return;
    }
    if (rfctl_tx_keyed() != 0) {
        r->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    rf_refcal_verify(refcal_report_values, refcal_finish, arg(c, 0), n == 2 ? arg(c, 1) : 0);
    cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
    defer_final(r);
}

// The calibration values: 301 the four (this board cannot calibrate them), 302 the eight VCO
// sensitivities, read ([1]) or calibrated with a tolerance ([0, v]).
enum class ValuesForm { BAD, READ, CALIBRATE };
ValuesForm values_form(const Cmd *c) {
    if (nargs(c) == 1 && arg(c, 0) == 1) {
        return ValuesForm::READ;
    }
    if (nargs(c) == 2 && arg(c, 0) == 0 && arg(c, 1) >= 0 && arg(c, 1) <= 255) {
        return ValuesForm::CALIBRATE;
    }
    return ValuesForm::BAD;
}

void answer_values(Cmd *r, const u16 *values, u32 count) {
    cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
    for (u32 i = 0; i < count; ++i) {
        cmdarg_int_append(&r->body.arg, values[i]);
    }
    r->body.code = CMDARG_STATUS_DONE;
}

void cmd_values4(const Cmd *c, Cmd *r) {
    r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    const ValuesForm form = values_form(c);
    if (form == ValuesForm::READ) {
        u16 values[RF_CALVALUES_FOUR];
        rf_calvalues_read4(values);
        answer_values(r, values, RF_CALVALUES_FOUR);
    } else if (form == ValuesForm::CALIBRATE) {
        if (rfctl_tx_keyed() == 0) {
            cmdarg_reply_text(ID_301, "Cal failed: not supported");
        }
        r->body.code = CMDARG_STATUS_FAILED;
    }
}

void calvalues_finish(u32 status, u8 ok, const RfCalValuesRecord *record) {
    ConsoleCommandMessage *answer = cmdarg_reply_create(ID_302);
    answer->body.code = CMDARG_STATUS_DONE;
    const char *text = nullptr;
    if (status == RF_CALVALUES_OK) {
        const u32 v[RF_VCO_POINTS] = {record->values[0], record->values[1], record->values[2],
                                      record->values[3], record->values[4], record->values[5],
                                      record->values[6], record->values[7]};
        post_ints(ID_302, v, RF_VCO_POINTS, CMDARG_STATUS_DONE);
        if (ok != 0) {
            text = "passed sanity check. Cal'd values put into effect";
            rf_calvalues_apply(record->block, record->values);
        } else {
            text = "failed sanity check. Cal'd values not in effect";
        }
    } else {
        answer->body.code = CMDARG_STATUS_FAILED;
        text = status == RF_CALVALUES_DB_ERROR     ? "Cal failed: database error"
               : status == RF_CALVALUES_LOCK_ERROR ? "Cal failed: lock error"
                                                   : nullptr;
    }
    if (text != nullptr) {
        cmdarg_init(&answer->body.arg, CMDARG_TAG_TEXT);
        cmdarg_text_set(&answer->body.arg, text);
    }
    rf_fe_hold_end();
    con_post_reply(answer);
}

void cmd_values8(const Cmd *c, Cmd *r) {
    r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    const ValuesForm form = values_form(c);
    if (form == ValuesForm::READ) {
        u16 values[RF_VCO_POINTS];
        rf_calvalues_read8(values);
        answer_values(r, values, RF_VCO_POINTS);
    } else if (form == ValuesForm::CALIBRATE) {
        if (rfctl_tx_keyed() != 0) {
            r->body.code = CMDARG_STATUS_FAILED;
            return;
        }
        rf_fe_hold_begin();
        rf_calvalues_cal_start(calvalues_finish, static_cast<u8>(arg(c, 1)));
        cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
        defer_final(r);
    }
}

const char *const kOffsetHelp[] = {
    "   *** RAVERA_CMD_ID_OVERRIDE_SYNTH_REF_OFFSET ***",
    "   Force an override for, or read the reference of",
    "   the offset the main synth requests when setting",
    "   a VCO frequency. Rx/Tx can have different offsets",
    ("   set by the Frac N Spurs removal algorithm when   no override has been set. Setting an "
     "override"),
    "   still applies to both Rx/Tx channels, disabling",
    "   Frac N Spurs removal algorithm while in effect.",
    " ",
    "   -407 ?        - Show help text",
    "   -407          - Read the current offset values",
    "                   returns Tx followed by Rx   -407 <number> - Force override and set offset",
    "                   to <number> ",
    "                 - A new frequency request is",
    "                   required to use this value",
    "                   (101 or select channel) ",
    "   -407 R        - Release the override",
    " ",
};
constexpr u32 OFFSET_HELP_LINES = sizeof kOffsetHelp / sizeof kOffsetHelp[0];
static_assert(OFFSET_HELP_LINES == 17);

void cmd_ref_offset(const Cmd *c, Cmd *r) {
    r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (no_args(c)) {
        cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&r->body.arg, rf_chan_get_ref_offset(sess_get_tx_handle()));
        cmdarg_int_append(&r->body.arg, rf_rxchan_get_ref_offset(sess_get_rx_handle()));
        r->body.code = CMDARG_STATUS_DONE;
        return;
    }
    if (nargs(c) == 1) {
        if (rf_ref_offset_override(arg(c, 0)) == 0) {
            cmdarg_reply_text(ID_407, "INVALID INPUT");
        }
        cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
        r->body.code = CMDARG_STATUS_DONE;
        return;
    }
    if (cmdarg_is_tag(&c->body.arg, CMDARG_TAG_TEXT) == 0) {
        return;
    }
    const char *text = cmdarg_text_get(&c->body.arg);
    if (std::strlen(text) != 1) {
        return;
    }
    if (text[0] == 'R' || text[0] == 'r') {
        rf_ref_offset_release();
        cmdarg_reply_text(ID_407, "Override Released");
        cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
        r->body.code = CMDARG_STATUS_DONE;
    } else if (text[0] == '?') {
        r->body.code = CMDARG_STATUS_DONE;
        cmdarg_lines_in(&r->body, kOffsetHelp, OFFSET_HELP_LINES);
    }
}

}  // namespace

void instr_vcodev_post_result(u32 status, u32 value) {
    const DevResult d{status, value};
    void *p = msg_alloc_call(TASK_CP, vcodev_reply, sizeof d);
    std::memcpy(p, &d, sizeof d);
    msg_post(TASK_CP);
}

void instr_rf_cal_register(void) {
    instr_register_handler(ID_297, cmd_refcal);
    instr_register_handler(ID_300, cmd_refcal_verify);
    instr_register_handler(ID_301, cmd_values4);
    instr_register_handler(ID_302, cmd_values8);
    instr_register_handler(ID_298, cmd_vcodev);
    instr_register_handler(ID_299, cmd_unsupported);
    instr_register_handler(ID_407, cmd_ref_offset);
    instr_register_handler(ID_508, cmd_vco_values);
}
