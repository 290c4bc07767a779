// callctl/instr_rf_rx.cpp
#include "callctl/instr_rf_rx.h"

#include "callctl/cp_chansel.h"
#include "callctl/cp_chanstate.h"
#include "callctl/rfctl.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "radio_hw/rf_rxchan.h"

namespace {

using Cmd = ConsoleCommandMessage;

constexpr u32 ID_70 = 31, ID_84 = 35, ID_85 = 36, ID_86 = 37, ID_303 = 77, ID_386 = 148,
             ID_700 = 199;
constexpr s32 OPTION_FROM_RASTER = 2;

u32 nargs(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) ? cmdarg_int_count(&c->body.arg) : 0;
}
s32 arg(const Cmd *c, u32 i) { return cmdarg_int_get(&c->body.arg, i); }

void cmd_option_a(const Cmd *c, Cmd *r) {
    r->body.code = CMDARG_STATUS_DONE;
    if (nargs(c) != 1 || arg(c, 0) < 0 || arg(c, 0) > OPTION_FROM_RASTER) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    const u32 done = arg(c, 0) == OPTION_FROM_RASTER
                         ? rf_chan_set_harmonic_from_raster()
                         : sess_set_rx_option1(static_cast<u32>(arg(c, 0)));
    if (done == 0) {
        r->body.code = CMDARG_STATUS_FAILED;
    }
}

void cmd_option_b(const Cmd *c, Cmd *r) {
    r->body.code = CMDARG_STATUS_DONE;
    if (nargs(c) != 1) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (sess_set_rx_option2(arg(c, 0) != 0 ? 1 : 0) == 0) {
        r->body.code = CMDARG_STATUS_FAILED;
    }
}

void retune_or_refuse(const Cmd *c, Cmd *r, u32 mode) {
    if (nargs(c) != 0) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    instr_rx_retune(mode);
    r->body.code = CMDARG_STATUS_DONE;
}
void cmd_retune2(const Cmd *c, Cmd *r) { retune_or_refuse(c, r, 2); }
void cmd_retune1(const Cmd *c, Cmd *r) { retune_or_refuse(c, r, 1); }
void cmd_retune0(const Cmd *c, Cmd *r) { retune_or_refuse(c, r, 0); }

void cmd_retune_by_value(const Cmd *c, Cmd *r) {
    if (nargs(c) != 1 || arg(c, 0) < 1 || arg(c, 0) > 3) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    instr_rx_retune(static_cast<u32>(arg(c, 0) - 1));
    r->body.code = CMDARG_STATUS_DONE;
}

// The P25 operating mode: the word call control sets when it applies a mode request.
void cmd_p25_mode(const Cmd *c, Cmd *r) {
    r->body.code = CMDARG_STATUS_DONE;
    if (nargs(c) == 0) {
        const u32 word = cp_chanstate_get()->dsp_activity;
        cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&r->body.arg, word == 2 ? 1 : word == 3 ? 3 : 0);
        return;
    }
    if (nargs(c) != 1 || arg(c, 0) < 0 || arg(c, 0) > 3) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (sess_mode_is_busy() != 0) {
        r->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    if (arg(c, 0) == 3) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;  // no request takes mode 3
        return;
    }
    (void)cp_request_p25_mode(static_cast<u32>(arg(c, 0)));
}

}  // namespace

void instr_rx_retune(u32 mode) {
    rf_set_rx_subindex(0);
    rfctl_post_retune(mode, sess_get_rx_frequency());
}

void instr_rf_rx_register(void) {
    instr_register_handler(ID_70, cmd_option_a);
    instr_register_handler(ID_386, cmd_option_b);
    instr_register_handler(ID_84, cmd_retune2);
    instr_register_handler(ID_85, cmd_retune1);
    instr_register_handler(ID_86, cmd_retune0);
    instr_register_handler(ID_303, cmd_retune_by_value);
    instr_register_handler(ID_700, cmd_p25_mode);
}
