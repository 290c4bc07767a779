// instrumentation/commands/sysman_lines.h: table A's power-line command (374) and P25 application
// query command (513).
//
// 374 without an argument sends its 18 help lines; with a line code it answers the line's state
// [0 or 1] (or the line "Read State Not Available." when the line has no read operation); with a
// line code and a state it switches the line on (state not 0) or off. A code that is not in the
// table, a missing switch operation or another argument count: result 3. The lines belong to the
// RF section, the transmitter control and the board; each owner registers the operations of the
// lines it drives, and a line nobody registered has none.
//
// 513 starts the P25 application query of its id (0..999) through the registered starter; query
// 78's completion is sysman_p25_query_done, which hands the radio services' own completion to
// the registered operation. Without a starter the command answers result 4.
//
// Calls: the PERS task (table A's dispatcher); the registrations from the start-up wiring.
#pragma once
#include "console/cmdarg.h"

constexpr u32 SYSMAN_CMD_POWER_LINE = 139;
constexpr u32 SYSMAN_CMD_P25_QUERY = 183;
constexpr u32 SYSMAN_QUERY_WITH_COMPLETION = 78;
constexpr const char *SYSMAN_READ_STATE_NA = "Read State Not Available.";

struct SysmanPowerLineOps {
    void (*on)(void);
    void (*off)(void);
    u32 (*read)(void);  // 0 or 1
};
// Registers the operations of line code (borrowed for good); a code not in the table is fatal
// (a wiring mistake).
void sysman_set_power_line_ops(u32 code, const SysmanPowerLineOps *ops);
void sysman_cmd_power_line(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

using SysmanQueryDone = void (*)(u32 code, u32 type, u16 user);
using SysmanQueryStart = void (*)(u32 id, SysmanQueryDone done, u16 user);
void sysman_set_query_ops(SysmanQueryStart start, SysmanQueryDone completion);
void sysman_cmd_p25_query(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_p25_query_done(u32 code, u32 type, u16 user);

// Event lines (aux1, aux2).
enum : s32 {
    SYSMAN_EVLOG_LINES_RECORD = 18431,  // a missing record or another id (command, own id)
};
