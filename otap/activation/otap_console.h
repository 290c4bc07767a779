// otap/activation/otap_console.h: the over-the-air programming console command (command id 195,
// console 594): "activate <sufi>" and "rollback <sufi>" (hexadecimal, forced), "log [0-3]" (the
// OTAP log's level, shown), "overlay" (the status letters of the two image areas). No word: the
// usage text. Bad parameters: result 3; a refused request: result 4.
//
// Calls: the system-command dispatcher (PERS task), through the handler registered for id 195.
#pragma once
#include "console/cmdarg.h"

constexpr u32 OTAP_CONSOLE_COMMAND = 195;
constexpr const char *OTAP_CONSOLE_USAGE =
    "OTAP commands: \ractivate <sufi>, rollback <sufi>\rlog [0-3] (0=Verbose, 3=None)\roverlay";

void otap_console_cmd(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// Event lines.
enum : s32 {
    OTAP_CONSOLE_EVLOG_RECORD = 17271,  // a missing command or reply record, or another id (id)
};
