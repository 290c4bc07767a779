// instrumentation/commands/sysman_cmds.h: handlers of table A (system commands) that hand a
// command line to a console of another subsystem and send back what it answers.
//
// Calls: the PERS task, from instr_sys_dispatch; the handler contract of instrumentation/instr.h.
#pragma once
#include "console/cmdarg.h"

// Command id 193 (console 590): the file-system status. Without a command line, or with an empty
// first word, the free-space and quota report; "eraseOnMount" marks the volume for a format at
// the next start (the file system answers later); another word answers result 3. A text longer
// than one reply goes out in parts. "No file system mounted" when the file system answers nothing.
void sysman_cmd_fs_status(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// Command id 194 (console 591): the file console. Words 0 to 2 of the command line go to
// fs_console ("ls", "cat", "rm", "alloc", "error"; none gives the help text); its text is the
// answer, and its later answers come as replies of their own.
void sysman_cmd_file_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// Command id 197 (console 596): the RAM client store console. The tokenized line goes to
// persist_console, which fills the reply (and arms its continuation for a dump). Any other
// argument form answers result 3.
void sysman_cmd_client_store(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// Command id 196 (console 595): the system-management event log's console. No keyword: the help
// text; "autostarton" and "autostartoff" write the auto-start item (the running log is not
// changed); "status" lists the auto-start and each category's enable bit as intermediate lines,
// then "End of list"; "setclientautostart <number> <E|D>" sets or clears a category's enable bit
// (taking effect at the next start); "ls", "rm <path>" and "cat <path> [b]" reach the file console
// for paths under "SMLOG/" only. An unknown keyword, or "rm"/"cat" elsewhere: result 3.
constexpr u32 SYSMAN_CMD_SMLOG = 196;
constexpr u32 SYSMAN_SMLOG_LINE_BYTES = 45;
void sysman_eventlog_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// Event lines.
enum : s32 {
    SYSMAN_EVLOG_HELP_FULL = 18401,  // the help text filled its buffer (bytes, 0)
};
