// instrumentation/commands/sysman_diag.h: table A's service diagnostics: 203 the error dump
// ("err/1") and the event log's erase, 204 the debug menu, 205 the NV items' reset, 206 and 207 the
// threads' stack report and its reset, 208 and 209 the default answer. Long answers go out in
// pieces of at most 340 characters.
//
// The destructive commands (205, 204 51 and 203 1 or 2) record an event when they run. The fault
// injections of 204 (7, 8, 9, 14, 15, 24, 25) provoke nothing in this build: the crash paths have
// tests of their own.
//
// Calls: the PERS task (table A's dispatcher).
#pragma once
#include "console/cmdarg.h"

constexpr u32 SYSMAN_CMD_ERROR_DUMP = 63;
constexpr u32 SYSMAN_CMD_DEBUG = 64;
constexpr u32 SYSMAN_CMD_ERASE_NV = 65;
constexpr u32 SYSMAN_CMD_STACK_REPORT = 66;
constexpr u32 SYSMAN_CMD_STACK_RESET = 67;
constexpr u32 SYSMAN_NV_RESET_ON_ERROR = 36;
constexpr u32 SYSMAN_DEBUG_HELP_BYTES = 723;

void sysman_cmd_save_error_dump(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_debug(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_erase_nv(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_stack_report(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_stack_reset(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_error_dump_part(ConsoleCommandBody *body, void *offset);
const char *sysman_debug_help(void);

// Event lines (aux1, aux2).
enum : s32 {
    SYSMAN_EVLOG_RECORD = 18403,       // a missing record or another id (command, id)
    SYSMAN_EVLOG_EVLOG_ERASED = 18404, // 203 erased the event log (argument, 0)
    SYSMAN_EVLOG_NV_RESET = 18405,     // 205 reset the NV items (0, 0)
    SYSMAN_EVLOG_NO_REPLY = 18406,     // a deferred reply could not be created (command, 0)
};
