// callctl/instr_dio.cpp
#include "callctl/instr_dio.h"

#include <cstdio>

#include "board/gpio.h"
#include "board/ioline.h"
#include "console/console.h"
#include "instrumentation/instr.h"

namespace {

using Cmd = ConsoleCommandMessage;

constexpr u32 ID_REG_WRITE = 154, ID_REG37 = 155, ID_REG_READ = 156, ID_CLAIM = 157,
              ID_RELEASE = 158, ID_INFORM = INSTR_DIO_ID_CHANGE, ID_LINE = 160;

u32 nargs(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) ? cmdarg_int_count(&c->body.arg) : 0;
}
s32 arg(const Cmd *c, u32 i) { return cmdarg_int_get(&c->body.arg, i); }
u32 uarg(const Cmd *c, u32 i) { return static_cast<u32>(arg(c, i)); }

// A result text as an intermediate reply; the command's own answer stays code 0.
void say(u32 id, const char *text, Cmd *r) {
    cmdarg_reply_text(id, text);
    r->body.code = CMDARG_STATUS_DONE;
}
void fail(Cmd *r) { r->body.code = CMDARG_STATUS_FAILED; }

void cmd_reg_write(const Cmd *c, Cmd *r) {
    if (nargs(c) != 2 || arg(c, 0) < 0 || arg(c, 0) > static_cast<s32>(BOARD_IREG_37_MAX) ||
        arg(c, 1) < -32768 || arg(c, 1) > 32767) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    board_ireg_write(uarg(c, 0), static_cast<u16>(static_cast<s16>(arg(c, 1))));
    r->body.code = CMDARG_STATUS_DONE;
}

void cmd_reg37(const Cmd *c, Cmd *r) {
    if (nargs(c) != 1 || arg(c, 0) < 0 || board_ireg37_write(uarg(c, 0)) == 0) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    r->body.code = CMDARG_STATUS_DONE;
}

void cmd_reg_read(const Cmd *c, Cmd *r) {
    if (nargs(c) != 0) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&r->body.arg, board_ireg_read());
    r->body.code = CMDARG_STATUS_DONE;
}

const char *claim_text(u32 result, bool input) {
    switch (result) {
    case IOLINE_OK:
        return input ? "Digital I/O successfully assigned as INPUT"
                     : "Digital I/O successfully assigned as OUTPUT";
    case IOLINE_BUSY:
        return "Digital I/O ALREADY assigned";
    case IOLINE_NOT_PRESENT:
        return input ? nullptr : "Digital I/O CANNOT be assigned as OUTPUT as it is a FIXED INPUT";
    case IOLINE_OUTPUT_ONLY:
        return input ? "Digital I/O CANNOT be assigned as INPUT as it is a FIXED OUTPUT" : nullptr;
    case IOLINE_BAD_LINE:
        return "Digital I/O Line ID is UNKNOWN";
    case IOLINE_NO_INPUT:
        return input ? "Digital I/O Line ID does NOT have a PHYSICAL INPUT line mapped" : nullptr;
    case IOLINE_NO_OUTPUT:
        return "Digital I/O Line ID does NOT have a PHYSICAL OUTPUT line mapped";
    default:
        return nullptr;
    }
}

bool owner_ok(s32 owner) { return owner == 0 || owner == 1; }

void cmd_claim(const Cmd *c, Cmd *r) {
    const u32 n = nargs(c);
    const bool output = n == 3 && arg(c, 1) == 0 && owner_ok(arg(c, 2));
    const bool input = n == 4 && arg(c, 1) == 1 && owner_ok(arg(c, 2)) && arg(c, 3) >= 0 &&
                       arg(c, 3) <= 255;
    if (!output && !input) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    const u32 result = output ? ioline_claim_output(uarg(c, 0), uarg(c, 2))
                              : ioline_start_monitor(uarg(c, 0), uarg(c, 2),
                                                     static_cast<u8>(arg(c, 3)), 0);
    const char *text = claim_text(result, input);
    if (text == nullptr) {
        fail(r);
        return;
    }
    say(ID_CLAIM, text, r);
}

void cmd_release(const Cmd *c, Cmd *r) {
    if (nargs(c) != 1) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    switch (ioline_release(uarg(c, 0))) {
    case IOLINE_OK:
        say(ID_RELEASE, "Digital I/O successfully UNASSIGNED", r);
        return;
    case IOLINE_BAD_LINE:
        say(ID_RELEASE, "Digital I/O line ID UNKNOWN", r);
        return;
    case IOLINE_NO_INPUT:
        say(ID_RELEASE, "Digital I/O Line ID does NOT have a PHYSICAL INPUT line mapped", r);
        return;
    case IOLINE_NO_OUTPUT:
        say(ID_RELEASE, "Digital I/O Line ID does NOT have a PHYSICAL OUTPUT line mapped", r);
        return;
    default:
        fail(r);
        return;
    }
}

void cmd_inform(const Cmd *c, Cmd *r) {
    if (nargs(c) != 2 || (arg(c, 1) != 0 && arg(c, 1) != 1)) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    const u32 line = uarg(c, 0);
    char text[50];
    if (arg(c, 1) == 0) {
        if (ioline_detach_irq(line) == IOLINE_OK) {
            std::snprintf(text, sizeof text, "Inform on digital input[%d] change STOPPED",
                          arg(c, 0));
            say(ID_INFORM, text, r);
        } else {
            say(ID_INFORM, "Error stopping inform on digital input", r);
            fail(r);
        }
        return;
    }
    switch (ioline_attach_irq(line, instr_dio_report_change)) {
    case IOLINE_OK:
        std::snprintf(text, sizeof text, "Inform on digital input[%d] change STARTED", arg(c, 0));
        say(ID_INFORM, text, r);
        return;
    case IOLINE_NOT_MONITORED:
        say(ID_INFORM, "Unsuccessful - digital I/O NOT an INPUT", r);
        return;
    case IOLINE_BAD_LINE:
        say(ID_INFORM, "Unsuccessful - digital I/O line ID UNKNOWN", r);
        return;
    case IOLINE_NO_INPUT:
        say(ID_INFORM, "Digital I/O Line ID does NOT have a PHYSICAL INPUT line mapped", r);
        return;
    case IOLINE_NO_CALLBACK:
        say(ID_INFORM, "Unsuccessful - callback NULL", r);
        return;
    default:
        fail(r);
        return;
    }
}

void cmd_line(const Cmd *c, Cmd *r) {
    const u32 n = nargs(c);
    const bool read = n == 2 && arg(c, 1) == 0;
    const bool write = n == 3 && arg(c, 1) == 1 && (arg(c, 2) == 0 || arg(c, 2) == 1);
    if (!read && !write) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    const s32 line = arg(c, 0);
    if (read) {
        char text[30];
        const u32 level = ioline_read(static_cast<u32>(line));
        if (level > 1) {
            fail(r);
            return;
        }
        std::snprintf(text, sizeof text, level == 0 ? "Input %d = LOW" : "Input %d = HIGH", line);
        say(ID_LINE, text, r);
        return;
    }
    char text[50];
    switch (ioline_set_output(static_cast<u32>(line), uarg(c, 2))) {
    case IOLINE_OK:
        std::snprintf(text, 25, "Output %d %s", line, arg(c, 2) == 1 ? "SET" : "CLEARED");
        break;
    case IOLINE_BAD_LINE:
        std::snprintf(text, 25, "Invalid line ID %d", line);
        break;
    case IOLINE_NOT_OUTPUT:
        std::snprintf(text, sizeof text, "Digital I/O %d NOT assigned as an OUTPUT", line);
        break;
    default:
        fail(r);
        return;
    }
    say(ID_LINE, text, r);
}

}  // namespace

void instr_dio_report_change(u32 line, u32 level) {
    ConsoleCommandMessage *reply = cmdarg_reply_create(ID_INFORM);
    cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&reply->body.arg, static_cast<s32>(line));
    cmdarg_int_append(&reply->body.arg, static_cast<s32>(level));
    reply->body.code = CMDARG_STATUS_DONE;
    con_post_reply(reply);
}

void instr_dio_register(void) {
    instr_register_handler(ID_REG_WRITE, cmd_reg_write);
    instr_register_handler(ID_REG37, cmd_reg37);
    instr_register_handler(ID_REG_READ, cmd_reg_read);
    instr_register_handler(ID_CLAIM, cmd_claim);
    instr_register_handler(ID_RELEASE, cmd_release);
    instr_register_handler(ID_INFORM, cmd_inform);
    instr_register_handler(ID_LINE, cmd_line);
}
