// instrumentation/commands/persist_console.h: system command 197, the RAM client store on the
// command console.
//
// Calls: the system-command dispatcher (PERS) only.
#pragma once
#include "console/cmdarg.h"

constexpr u32 PERSIST_CONSOLE_COMMAND = 197;  // system command of persist_console
constexpr u32 PERSIST_DUMP_BYTES = 128;       // data bytes per hexdump part

// request holds the command id and a tokenized line (CMDARG_TAG_LINE), else fatal; reply is the
// body of the reply record the dispatcher sends. Words: "invalidate <client>|all", "asciidump
// <client>", "hexdump <client>"; the dumps go on in further parts through the reply's
// continuation. One dump of each kind at a time.
void persist_console(const ConsoleCommandBody *request, ConsoleCommandBody *reply);
