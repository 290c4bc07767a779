// instrumentation/instr.h: the instrumentation and system command tables, their two dispatchers,
// the command gate, the default answers, and the hooks the base layer calls.
//
// Every console command enters through instr_sys_dispatch in the PERS task. Table A (system
// commands) runs there, in the calling task; a command table A does not know (or whose row has no
// handler) is copied into a deferred call to the CP task, where instr_dispatch runs it from table
// B (instrumentation commands), or answers it with table B's default answer when no row holds it.
//
// The command record is the console's 612-byte ParsedCommand: u32 command id (0 to 270), then
// the typed arguments (CmdArg). A handler gets the command as a ConsoleCommandMessage whose body
// holds that id and those arguments, and the reply record that the dispatcher posts after it
// returns: the reply's body code is the result, its argument the answer, and its last-part flag,
// continuation and reply_to fields the rest of the reply (cmdarg.h). The dispatcher presets the
// result to CON_STATUS_UNSET (1), which the console refuses to print: every handler sets the
// result on every path.
//
// Results: 0 done (the reply argument is the answer), 2 not supported on this build ("{C01}"),
// 3 bad parameters ("{C02}"), 4 failed or refused in the present state ("{C03}"), 5 to 7 a
// command's own meanings ("{C04}" to "{C06}").
//
// Handler contract: check the records and the own id (an event each, then go on as far as the
// records allow), then the argument's tag, count and ranges (result 3), then the state needed
// (result 4), then act, fill the answer and set result 0. Longer answers: intermediate replies of
// their own (cmdarg_reply_text, cmdarg_reply_int, cmdarg_reply_lines; last part 0), a deferred
// final reply (clear the reply's last-part flag; a completion later posts a reply of its own for
// the same id with cmdarg_reply_create and con_post_reply), or a continuation
// (cmdarg_set_continuation; pieces of at most 340 characters).
//
// Calls: instr_sys_dispatch from the PERS task (the console transport, the serial command
// interface); instr_dispatch from the CP task only (the deferred call of instr_post_to_cp);
// instr_set_gate from task context. Table A handlers run in the PERS task, table B handlers in the
// CP task, one command at a time in each.
#pragma once
#include "console/cmdarg.h"
#include "platform/types.h"
#include "console/console.h"

// A command handler: command (borrowed, never null when the dispatcher calls), reply (borrowed;
// posted by the dispatcher after the handler returns).
using InstrHandler = void (*)(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// A table row: the command id and its handler; a null handler sends the command on to table B.
struct InstrCommandEntry {
    u32 id;
    InstrHandler handler;
};

// A board output the instrumentation switches on and off and reads back.
struct InstrOutputEntry {
    u32 number;
    void (*on)(void);
    void (*off)(void);
    u32 (*read)(void);
};

constexpr u32 INSTR_COMMAND_ID_MAX = 270;
constexpr u32 INSTR_TABLE_A_ROWS = 44;
constexpr u32 INSTR_TABLE_B_ROWS = 194;
constexpr u32 INSTR_ID_STAR = 161;  // a typed line that begins with "*"

// The default answer's text, before the arguments.
constexpr const char *INSTR_TEXT_NOT_IMPLEMENTED = "Command Not Implemented; Parameters: ";

// Both tables are constant, searched from the first row (the first match wins).
extern const InstrCommandEntry kInstrTableA[INSTR_TABLE_A_ROWS];
extern const InstrCommandEntry kInstrTableB[INSTR_TABLE_B_ROWS];

// The row of id in table, or null.
const InstrCommandEntry *instr_find(const InstrCommandEntry *table, u32 rows, u32 id);

// The entry point (PERS task), for every parsed console line. command is borrowed: table A runs
// it at once; any other command is copied for the CP task. Returns nothing; every command is
// answered through con_post_reply. A null command is recorded and dropped.
void instr_sys_dispatch(const ParsedCommand *command);
// The same for another requester (CON_ORIGIN_*): the replies the handler makes while it runs
// name that requester, so the console hands them to it (con_route_replies). A completion that
// answers later, in a call of its own, answers the console.
void instr_sys_dispatch_from(const ParsedCommand *command, u8 origin);
// Copies the 612-byte record (borrowed) and its requester into a deferred call of instr_dispatch
// in the CP task.
void instr_post_to_cp(const ParsedCommand *command, u8 origin = CON_ORIGIN_CONSOLE);
// Runs a command from table B (CP task) and posts its reply.
void instr_dispatch(const ParsedCommand *command);
void instr_dispatch_from(const ParsedCommand *command, u8 origin);

// Handlers of table-A and table-B rows that live in the subsystems above the instrumentation
// (the row itself has none), registered once by the start-up wiring before any task runs; at most
// INSTR_UPPER_HANDLERS. A table-A row without a handler and without a registered one goes on to
// table B; a table-B row answers the default answer. The audio, squelch and DSP test commands of
// table B (call control's instr_audio) and the GPS receiver's commands are most of them.
constexpr u32 INSTR_UPPER_HANDLERS = 200;
void instr_register_handler(u32 id, InstrHandler handler);

// The command gate: while installed, table A's dispatcher answers every command whose id the
// predicate answers 0 for with result 4. Null removes it; replacing an installed predicate by a
// different one records an event and replaces it all the same.
using InstrGate = u32 (*)(u32 command_id);
void instr_set_gate(InstrGate gate);
InstrGate instr_gate(void);

// The default answers of tables A and B: result 0 and the text INSTR_TEXT_NOT_IMPLEMENTED followed
// by the arguments, as far as 340 characters allow: "<none>"; integers "%ld " (a negative value
// as "-" and its magnitude); words "%lu " (A) or as signed "%ld " (B); bytes "%02hhu " (A) or
// "%02lx " (B); a text as it stands; the names of the keyed-list, pair and command-line forms.
void instr_sys_not_implemented(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void instr_not_implemented(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// The action of line input functions 41 to 43 (PERS task): while an engine client is current
// (instrumentation/eclient.h), functions 41 and 43 send 0x1853 {u32 function, u8 level, u32 the
// client's handle} to the CP task; otherwise nothing.
void instr_input_hook(u32 function, u32 level, u32 p1, u32 p2);

// Event lines.
enum : s32 {
    INSTR_EVLOG_NO_COMMAND = 1801,    // a dispatcher called without a command record
    INSTR_EVLOG_RECORD = 1802,        // a handler without its command or reply record
    INSTR_EVLOG_WRONG_ID = 1803,      // a handler called with another command's id (id)
    INSTR_EVLOG_GATE_REPLACED = 1804, // a gate replaced by a different one
    INSTR_EVLOG_DEFAULT_TAG = 1805,   // a default answer for a tag it does not expect (tag)
};
