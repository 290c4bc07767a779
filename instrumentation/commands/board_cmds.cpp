// instrumentation/commands/board_cmds.cpp: the console commands of the board's drivers.
#include "instrumentation/commands/board_cmds.h"

#include "board/display.h"
#include "board/expander.h"
#include "board/frontpanel.h"
#include "board/gpio.h"
#include "board/hal.h"
#include "console/console.h"
#include "hooks/evlog.h"

namespace {

bool records_present(const ConsoleCommandMessage *command, const ConsoleCommandMessage *reply,
                     s32 line, const void *caller) {
    if (command == nullptr || reply == nullptr) {
        evlog_record(line, caller, 0, 0);
        return false;
    }
    return true;
}

// The one integer 0..3 of an expander command.
u32 expander_value(const ConsoleCommandMessage *command, s32 *value) {
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) < 1 ||
        cmdarg_int_in_range(arg, 0, 0, 3) == 0) {
        return CMDARG_STATUS_BAD_PARAMETERS;
    }
    *value = cmdarg_int_get(arg, 0);
    return CMDARG_STATUS_DONE;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The input test report.

void iohi_console_byte_reply(const u8 *record) {
    ConsoleCommandMessage *reply = cmdarg_reply_create(IOHI_CONSOLE_REPORT_CODE);
    if (reply == nullptr) {
        evlog_record(IOHI_EVLOG_CONSOLE_RECORD, __builtin_return_address(0), 0, 0);
        return;
    }
    cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
    const u32 count = record[2] < 2 ? record[2] : 2;
    for (u32 i = 0; i < count; ++i) {
        cmdarg_int_append(&reply->body.arg, record[i]);
    }
    con_post_reply(reply);
}

void iohi_console_input_report(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records_present(command, reply, IOHI_EVLOG_CONSOLE_RECORD,
                         __builtin_return_address(0))) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) != 1 ||
        cmdarg_int_in_range(arg, 0, 0, 1) == 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;  // refused without effect
        return;
    }
    if (cmdarg_int_get(arg, 0) == 1) {
        hal_input_attach_client(iohi_console_byte_reply);
    } else {
        hal_input_detach_client();
    }
    reply->body.code = CMDARG_STATUS_DONE;
}

// ---------------------------------------------------------------------------------------------
// The front panel.

void panel_console_revision(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records_present(command, reply, PANEL_EVLOG_CONSOLE_RECORD,
                         __builtin_return_address(0))) {
        return;
    }
    const BoardDescription *bd = board_description();
    const u32 code = board_hw_revision();
    CmdArg *out = &reply->body.arg;
    reply->body.code = CMDARG_STATUS_DONE;
    u32 name = 0;
    if (code >= 1 && code <= 6) {
        name = code - 1;
    } else if (code == BOARD_HW_REVISION_PANEL) {
        // "M3", "M1", "M2", "M0": both model bits, bit 1 only, bit 0 only, neither.
        const u32 bit0 = board_model_bit0();
        const u32 bit1 = board_model_bit1();
        name = 6 + (bit1 != 0 ? (bit0 != 0 ? 0 : 1) : (bit0 != 0 ? 2 : 3));
    } else {
        cmdarg_text_set(out, "?");
        return;
    }
    const unsigned long word = board_revision_word();
    cmdarg_text_set(out, bd->revision_name[name]);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    (void)cmdarg_text_appendf(out, bd->revision_format, word);
#pragma GCC diagnostic pop
}

void panel_console_176(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records_present(command, reply, PANEL_EVLOG_CONSOLE_RECORD,
                         __builtin_return_address(0))) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    const bool good = cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 && cmdarg_int_count(arg) >= 1 &&
                      cmdarg_int_in_range(arg, 0, 0, 0xFFFF) != 0;
    reply->body.code = good ? CMDARG_STATUS_DONE : CMDARG_STATUS_BAD_PARAMETERS;
}

// ---------------------------------------------------------------------------------------------
// The output expander.

void expander_console_bit0(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records_present(command, reply, PANEL_EVLOG_CONSOLE_RECORD,
                         __builtin_return_address(0))) {
        if (reply != nullptr) {
            reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        }
        return;
    }
    s32 value = 0;
    const u32 code = expander_value(command, &value);
    if (code == CMDARG_STATUS_DONE) {
        expander_port0_bit0(value != 0 ? 1 : 0);
    }
    reply->body.code = code;
}

void expander_console_bits12(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records_present(command, reply, PANEL_EVLOG_CONSOLE_RECORD,
                         __builtin_return_address(0))) {
        if (reply != nullptr) {
            reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        }
        return;
    }
    s32 value = 0;
    const u32 code = expander_value(command, &value);
    if (code == CMDARG_STATUS_DONE) {
        expander_write(0, static_cast<u32>(value & 3) << 1, 0x6);
    }
    reply->body.code = code;
}

// ---------------------------------------------------------------------------------------------
// The display.

void display_console_raw(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records_present(command, reply, DISPLAY_EVLOG_CONSOLE_RECORD,
                         __builtin_return_address(0))) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) < 2) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (!display_started()) {
        reply->body.code = CMDARG_STATUS_FAILED;  // no user interface has started the display
        return;
    }
    display_raw_command(static_cast<u8>(cmdarg_int_get(arg, 0)));
    reply->body.code = CMDARG_STATUS_DONE;
}

void display_console_contrast(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records_present(command, reply, DISPLAY_EVLOG_CONSOLE_RECORD,
                         __builtin_return_address(0))) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) < 1 ||
        cmdarg_int_in_range(arg, 0, DISPLAY_CONTRAST_MIN, DISPLAY_CONTRAST_MAX) == 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (!display_started()) {
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    display_set_contrast(static_cast<s8>(cmdarg_int_get(arg, 0)));
    reply->body.code = CMDARG_STATUS_DONE;
}
