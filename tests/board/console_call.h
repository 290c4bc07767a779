// tests/board/console_call.h: calls a console command handler directly, as the console task
// would, with whole-number arguments. The reply's code starts at 0xFF, so a handler that sets
// no code is seen.
#pragma once
#include <vector>

#include "console/cmdarg.h"

inline ConsoleCommandMessage g_command;
inline ConsoleCommandMessage g_reply;  // the last call's reply

// Returns the reply's code.
inline u32 console(void (*handler)(const ConsoleCommandMessage *, ConsoleCommandMessage *),
                   std::vector<s32> args) {
    cmdarg_init(&g_command.body.arg, CMDARG_TAG_INT);
    for (s32 a : args) {
        cmdarg_int_append(&g_command.body.arg, a);
    }
    cmdarg_reply_init(&g_reply.body, 0);
    g_reply.body.code = 0xFF;
    handler(&g_command, &g_reply);
    return g_reply.body.code;
}
