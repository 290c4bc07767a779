// callctl/instr_rf_test.cpp
#include "callctl/instr_rf_test.h"

#include "console/console.h"
#include "instrumentation/instr.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_level.h"

namespace {

using Cmd = ConsoleCommandMessage;

constexpr u32 ID_63 = 29, ID_64 = 30, ID_72 = 32, ID_335 = 101, ID_375 = 140, ID_382 = 147,
              ID_390 = 151, ID_391 = 152, ID_411 = 169;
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
}
