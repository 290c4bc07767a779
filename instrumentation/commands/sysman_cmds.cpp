// instrumentation/commands/sysman_cmds.cpp
#include "instrumentation/commands/sysman_cmds.h"

#include <cstring>

#include "console/cmdarg_cont.h"
#include "instrumentation/instr.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "instrumentation/commands/persist_console.h"
#include "runtime/persist.h"
#include "instrumentation/commands/fs_console.h"

namespace {

// The records and the own id; an event each. False when the reply cannot be filled.
bool check_records(const ConsoleCommandMessage *command, const ConsoleCommandMessage *reply,
                   u32 id, const void *caller) {
    if (command == nullptr || reply == nullptr) {
        evlog_record(INSTR_EVLOG_RECORD, caller, command == nullptr ? 1 : 0,
                     reply == nullptr ? 1 : 0);
    } else if (command->body.code != id) {
        evlog_record(INSTR_EVLOG_WRONG_ID, caller, command->body.code, id);
    }
    return reply != nullptr;
}

// A command line, or no argument at all; the words of a line go to words[0..2] (null when absent).
bool line_words(const CmdArg *arg, const char *words[3]) {
    words[0] = words[1] = words[2] = nullptr;
    if (cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0) {
        return true;
    }
    if (cmdarg_is_tag(arg, CMDARG_TAG_LINE) == 0) {
        return false;
    }
    const u32 count = cmdarg_token_count(arg);
    for (u32 i = 0; i < 3 && i < count; ++i) {
        words[i] = cmdarg_token_get(arg, i);
    }
    return true;
}

// The start of a command that takes a line of words: the records checked (caller: the handler's
// caller), an empty answer with status done, and the words of the line in words. False when the
// handler has nothing more to do: no reply to fill, or arguments refused (the reply says so).
bool start_line_command(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply, u32 id,
                        const void *caller, const char *words[3]) {
    if (!check_records(command, reply, id, caller)) {
        return false;
    }
    cmdarg_text_set(&reply->body.arg, "");
    if (command == nullptr || !line_words(&command->body.arg, words)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return false;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    return true;
}

// The file system's long report, sent in parts; one answer at a time (the console runs one
// command at a time).
CmdargSendBuffer g_long_text;

// Makes text (taken, from the checked heap) the answer: at once when it fits one reply, else in
// parts through the continuation.
void answer_text(ConsoleCommandMessage *reply, char *text) {
    const size_t length = std::strlen(text);
    if (length <= CMDARG_TEXT_MAX) {
        cmdarg_text_set(&reply->body.arg, text);
        mem_free(text);
        return;
    }
    if (g_long_text.text != nullptr && g_long_text.owned != 0) {
        mem_free(g_long_text.text);  // a long answer the console never asked to finish
    }
    g_long_text = {text, 0, static_cast<u32>(length), 1};
    cmdarg_cont_send_buffer(&reply->body, &g_long_text);
}

}  // namespace

void sysman_cmd_fs_status(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const char *words[3];
    if (!start_line_command(command, reply, FSCON_CMD_ERASE, __builtin_return_address(0), words)) {
        return;
    }
    char *text = fscon_erase_command(words[0], &reply->last_part, &reply->body.code);
    if (text != nullptr) {
        answer_text(reply, text);
    } else if (reply->last_part != 0 && reply->body.code == CMDARG_STATUS_DONE) {
        cmdarg_text_set(&reply->body.arg, "No file system mounted");
    }
}

void sysman_cmd_file_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const char *words[3];
    if (!start_line_command(command, reply, FSCON_CMD_FILES, __builtin_return_address(0), words)) {
        return;
    }
    char *text = fs_console(words[0], words[1], words[2], &reply->last_part, &reply->body.code);
    if (text != nullptr) {
        answer_text(reply, text);
    }
}

void sysman_cmd_client_store(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!check_records(command, reply, PERSIST_CONSOLE_COMMAND, __builtin_return_address(0))) {
        return;
    }
    // The store's console stops the radio on any other request, so nothing else reaches it.
    if (command == nullptr || command->body.code != PERSIST_CONSOLE_COMMAND ||
        cmdarg_is_tag(&command->body.arg, CMDARG_TAG_LINE) == 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    persist_console(&command->body, &reply->body);
}
