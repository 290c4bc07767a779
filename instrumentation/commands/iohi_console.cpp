// instrumentation/commands/iohi_console.cpp: the input test report on the command console.
#include "board/hal.h"
#include "board/iohi.h"
#include "hooks/evlog.h"
#include "console/console.h"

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

void iohi_console_command_27(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        evlog_record(IOHI_EVLOG_CONSOLE_RECORD, __builtin_return_address(0), 0, 0);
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
