// callctl/instr_fpga.cpp
#include "callctl/instr_fpga.h"

#include <cstdio>

#include "console/console.h"
#include "instrumentation/instr.h"
#include "platform/hw/regbus.h"
#include "platform/regs/fpga_rf.h"
#include "radio_hw/fpga.h"

namespace {

using Cmd = ConsoleCommandMessage;

constexpr u32 ID_READ = 170, ID_WRITE = 171, ID_REG11 = 177;
constexpr s32 DIRECT = -1;
constexpr u32 BANK_MAX = 16, REG_MAX = 16;
constexpr u32 REG11 = 11;
constexpr u32 LINE_CHARS = 100;

u32 nargs(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) ? cmdarg_int_count(&c->body.arg) : 0;
}
s32 arg(const Cmd *c, u32 i) { return cmdarg_int_get(&c->body.arg, i); }

void send_line(u32 id, s32 reg, s32 bank, u32 shown_address, u32 value, Cmd *r) {
    char line[LINE_CHARS];
    std::snprintf(line, sizeof line, "FPGA_REG[%2u:%2u] -> 0x%04X : 0x%08X", static_cast<u32>(reg),
                  static_cast<u32>(bank), shown_address, value);
    cmdarg_reply_text(id, line);
    cmdarg_text_set(&r->body.arg, "");
    r->body.code = CMDARG_STATUS_DONE;
}

void cmd_read(const Cmd *c, Cmd *r) {
    r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    const u32 n = nargs(c);
    if (n < 1 || n > 2) {
        return;
    }
    const s32 reg = arg(c, 0);
    const s32 bank = n == 2 ? arg(c, 1) : DIRECT;
    const u32 address = instr_fpga_reg_address(bank, reg);
    if ((address & 0xFFFF) == 0 || !regbus_present(address)) {
        return;
    }
    send_line(ID_READ, reg, bank, address & 0xFFFF, reg_read32(address), r);
}

void cmd_write(const Cmd *c, Cmd *r) {
    r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    const u32 n = nargs(c);
    if (n < 2 || n > 3) {
        return;
    }
    const s32 reg = arg(c, 0);
    const u32 value = static_cast<u32>(arg(c, 1));
    const s32 bank = n == 3 ? arg(c, 2) : DIRECT;
    const u32 address = instr_fpga_reg_address(bank, reg);
    if (address == 0 || !regbus_present(address)) {
        return;
    }
    reg_write32(address, value);
    send_line(ID_WRITE, reg, bank, address, value, r);
}

void cmd_reg11(const Cmd *c, Cmd *r) {
    const u32 n = nargs(c);
    if (n == 0) {
        cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&r->body.arg, static_cast<s32>(fpga_read_field(REG11, 8, 0)));
        r->body.code = CMDARG_STATUS_DONE;
        return;
    }
    if (n != 1 || arg(c, 0) < 0 || arg(c, 0) > 255) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    fpga_write_field(REG11, 1, 8, 1);
    fpga_write_field(REG11, 8, 0, static_cast<u32>(arg(c, 0)));
    r->body.code = CMDARG_STATUS_DONE;
}

}  // namespace

u32 instr_fpga_reg_address(s32 bank, s32 reg) {
    if (bank < DIRECT || bank > static_cast<s32>(BANK_MAX) || static_cast<u32>(reg) > REG_MAX) {
        return 0;
    }
    const u32 r = static_cast<u32>(reg);
    if (bank == DIRECT) {
        return FPGA_REG_BASE + 4 * r;
    }
    return FPGA_BANK_BASE + 64 * static_cast<u32>(bank) + 4 * r;
}

void instr_fpga_register(void) {
    instr_register_handler(ID_READ, cmd_read);
    instr_register_handler(ID_WRITE, cmd_write);
    instr_register_handler(ID_REG11, cmd_reg11);
}
