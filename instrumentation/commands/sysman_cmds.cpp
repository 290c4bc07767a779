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
#include "instrumentation/smlog.h"

#include <cstdio>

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

namespace {

const char *const kSmlogWords[] = {"autostarton", "autostartoff", "status", "setclientautostart",
                                   "ls",          "rm",           "cat"};

void smlog_line(const char *format, const char *a, const char *b) {
    char line[SYSMAN_SMLOG_LINE_BYTES];
    std::snprintf(line, sizeof line, format, a, b);
    cmdarg_reply_text(SYSMAN_CMD_SMLOG, line);
}

// "ls", "rm" and "cat" reach the file console under "SMLOG/" only.
char *smlog_file_command(const char *word, const char *path, const char *argument, u8 *last,
                         u32 *status) {
    if (path == nullptr || std::strncmp(path, "SMLOG/", 6) != 0) {
        *last = 1;
        *status = CMDARG_STATUS_BAD_PARAMETERS;
        return nullptr;
    }
    return fs_console(word, path, argument, last, status);
}

void smlog_status(void) {
    char line[SYSMAN_SMLOG_LINE_BYTES];
    std::snprintf(line, sizeof line, "Log Engine Auto-Start: %s",
                  smlog_read_autostart() != 0 ? "Enabled" : "Disabled");
    cmdarg_reply_text(SYSMAN_CMD_SMLOG, line);
    for (u32 i = 0; i < SMLOG_CATEGORIES; ++i) {
        const SmLogCategoryInfo *c = smlog_category_info(i);
        std::snprintf(line, sizeof line, " %d\t%s\t%s", static_cast<int>(c->number),
                      smlog_category_enabled(c->number) != 0 ? "E" : "D", c->name);
        cmdarg_reply_text(SYSMAN_CMD_SMLOG, line);
    }
}

void smlog_set_client(const char *number, const char *flag) {
    if (number == nullptr || flag == nullptr) {
        cmdarg_reply_text(SYSMAN_CMD_SMLOG, "Missing parameters");
        return;
    }
    const bool on = std::strcmp(flag, "E") == 0;
    if (!on && std::strcmp(flag, "D") != 0) {
        smlog_line("Invalid param %s", flag, "");
        return;
    }
    // Read as a decimal number (its digits up to the first other character), compared as 16 bits.
    u32 value = 0;
    for (const char *p = number; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<u32>(*p - '0');
    }
    const u16 wanted = static_cast<u16>(value);
    for (u32 i = 0; i < SMLOG_CATEGORIES; ++i) {
        const SmLogCategoryInfo *c = smlog_category_info(i);
        if (c->number == wanted) {
            smlog_set_category_enabled(c->number, on);
            smlog_line("%s %s Client", on ? "Enabled" : "Disabled", c->name);
            return;
        }
    }
    cmdarg_reply_text(SYSMAN_CMD_SMLOG, "Invalid Client ID");
}

}  // namespace

void sysman_eventlog_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!check_records(command, reply, SYSMAN_CMD_SMLOG, __builtin_return_address(0))) {
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    reply->last_part = 1;
    cmdarg_text_set(&reply->body.arg, "");
    const CmdArg *arg = command != nullptr ? &command->body.arg : nullptr;
    const u32 tokens =
        arg != nullptr && cmdarg_is_tag(arg, CMDARG_TAG_LINE) != 0 ? cmdarg_token_count(arg) : 0;
    if (tokens == 0) {
        char help[256];
        u32 used = static_cast<u32>(std::snprintf(help, sizeof help, "%s",
                                                  "SysMan Event Logging Commands:\n "));
        for (const char *w : kSmlogWords) {
            used += static_cast<u32>(std::snprintf(help + used, sizeof help - used, "  %s", w));
        }
        std::snprintf(help + used, sizeof help - used, "\n");
        if (std::strlen(help) >= sizeof help - 1) {
            evlog_record(SYSMAN_EVLOG_HELP_FULL, __builtin_return_address(0), sizeof help, 0);
        }
        cmdarg_text_set(&reply->body.arg, help);
        return;
    }
    const char *word = cmdarg_token_get(arg, 0);
    const char *a1 = cmdarg_token_get(arg, 1);
    const char *a2 = cmdarg_token_get(arg, 2);
    if (std::strcmp(word, "autostarton") == 0) {
        smlog_write_autostart(1);
        cmdarg_text_set(&reply->body.arg, "Logging is now Enabled (in user mode only)");
    } else if (std::strcmp(word, "autostartoff") == 0) {
        smlog_write_autostart(0);
        cmdarg_text_set(&reply->body.arg, "Logging is now Disabled");
    } else if (std::strcmp(word, "status") == 0) {
        smlog_status();
        cmdarg_text_set(&reply->body.arg, "End of list");
    } else if (std::strcmp(word, "setclientautostart") == 0) {
        smlog_set_client(a1, a2);
    } else if (std::strcmp(word, "ls") == 0) {
        char *text = fs_console("ls", "SMLOG/", nullptr, &reply->last_part, &reply->body.code);
        if (text != nullptr) {
            answer_text(reply, text);
        }
    } else if (std::strcmp(word, "rm") == 0 || std::strcmp(word, "cat") == 0) {
        char *text = smlog_file_command(word, a1, a2, &reply->last_part, &reply->body.code);
        if (text != nullptr) {
            answer_text(reply, text);
        }
    } else {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    }
}
