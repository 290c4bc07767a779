// lines/ioline_func.h: the configurable accessory lines' input functions. Each line, addressed
// by its system line id 18..39 (18..35 are logical lines 0..17; 36..39 are no board line), may be
// given one of 64 input functions with two parameters and a mirror line. A change on a line
// becomes message 0x2003 to the PERS task, whose handler runs the function's action from the
// action table, gated by the radio-inhibit state.
//
// Configuration: lines/ioline_config.h (database 1 records 0x36 to 0x38). A board line is
// claimed as a monitored input at start; a line this board cannot monitor, an id outside 18..39
// or a function above 63 is recorded and left unassigned.
//
// Clients above the module (radio features, call control, PERS radio state and others) are
// reached through lines/ioline_clients.h, which system/ fills at start.
//
// Calls: ioline_functions_init and ioline_start_reports from the PERS start; ioline_handle_message
// and the actions in the PERS task; ioline_line_event from the GPIO interrupt's deferred part
// (scheduler locked); the queries from any task.
#pragma once
#include "lines/ioline_config.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 IOLINE_SYS_ID_FIRST = 18;
constexpr u32 IOLINE_SYS_ID_LAST = 39;
constexpr u32 IOLINE_SYS_IDS = 22;
constexpr u32 IOLINE_INPUT_FUNCTIONS = 64;

// Messages of the input side.
enum : MessageId {
    IOLINE_MSG_LINE_EVENT = 0x2003,    // 20 bytes: u32 function at 8, u8 level at 12, u16 p1 at 14, u16 p2 at 16
    IOLINE_MSG_FORWARD = 0x280F,       // the same layout
    IOLINE_MSG_REPORT = 0x1C9E,        // 20 bytes: u32 function at 12, u8 level at 16, u16 p1 at 18
    IOLINE_MSG_SIMULATE = 0x1C9F,      // u32 system line id at 12, u32 level at 16
    IOLINE_MSG_SELECTOR_HOLD = 0x1C72, // u32 at 16: 0 release, 1 hold
    IOLINE_MSG_TIMED_INPUT = 0x1D5D,   // 20 bytes: u32 state at 12 (0 active, 1 released), u32 id at 16
    IOLINE_MSG_CALL_SIGNAL = 0x1C71,   // 28 bytes: the PTT input (features/feat_ptt.h)
    IOLINE_MSG_EMERGENCY = 0x1C88,     // 16 bytes: u32 reported state at 12
    IOLINE_MSG_STATUS_INPUT2 = 0x282D, // byte message: the level of input function 2
    IOLINE_MSG_CP_31 = 0x1831,         // function 31 to the CP task, 16 bytes: u8 level at 12
    IOLINE_MSG_CP_32 = 0x1830,         // function 32, the same layout
    IOLINE_MSG_CALL_STATE = 0x1CC2,    // 20 bytes: u32 1 (function 31) or 0 (32) at 12, u8 level at 16
    IOLINE_MSG_SELECTOR_NOTICE = 0x1C0B, // 24 bytes: u32 8 at 12, u32 value at 20
    IOLINE_MSG_SELECTOR_SELECT = 0x2810, // 12 bytes: u16 selection id at 8, u8 value at 10
};

// One line's entry, index = system line id - 18.
struct LineAssignment {
    u8 enabled;
    u32 function;  // 0..63; 0 none
    u16 p1;        // parameter 1 of the line's configuration
    u16 p2;        // parameter 2 likewise
    u32 mirror;    // a system line id that copies the level; 0 none
};

// The PERS start: clears the table, reads the configuration (database 1 records 0x36 and 0x38),
// sets up the outputs, the selector, function 24, the emergency input and functions 1 and 2,
// hands the flow-control lines to the UART channels and registers the receive-gate client.
void ioline_functions_init(void);
// The same with the configuration given (kept: it must live as long as the module).
void ioline_functions_init_from(const IolineConfig *config);
// The configuration the module started from.
const IolineConfig &ioline_active_config(void);
// After start-up: line configuration reports, the initial line reports, the line interrupts,
// and the alert cadences in start modes 1 and 2 when the stored setting is 1.
void ioline_start_reports(void);
void ioline_initial_reports(void);
void ioline_attach_line_irqs(void);

// 1 when an enabled entry has the function: the first in id order gives parameter 1 and its
// logical line (IOLINE_NONE for a line that is no board line).
u32 ioline_find_function(u32 function, u16 *p1, u32 *line);

// The interrupt callback of every enabled board line.
void ioline_line_event(u32 line, u32 level);
void ioline_mirror(u32 id, u32 level);
void ioline_report_line(u32 id, u32 level);
// Counts a change of id (18..39; any other id is fatal) and calls the change callback.
void ioline_note_change(u32 id);
u32 ioline_change_count(u32 id);
// Posts the storing of fn (called after every counted change) to the PERS task.
void ioline_set_change_callback(void (*fn)(void));

// The emergency input (function 4).
u32 ioline_emergency_state(void);      // the reported state 0..4 (2 at start)
u32 ioline_get_reported_state(void);   // 1 while a report is latched
u32 ioline_emergency_pending(void);    // 1 when the pending state is 1 or 4
void ioline_emergency_acknowledge(void);

// The selector (functions 25..29).
void ioline_selector_block(void);
void ioline_selector_unblock(void);
void ioline_selector_hold(u32 flag);
void ioline_selector_apply_now(void);
u32 ioline_restore_selection(void);
void ioline_report_function23(void);  // function 23 active in personality 1: message 0x280F

// The receive-audio gate's client: output function 5 follows the gate in start modes 1 and 2.
void ioline_gate_client(const u32 *state);

// The line module's PERS message handler (the PERS router calls it after cadence_handle_message).
void ioline_handle_message(TaskMessage *message);

// Event lines.
enum : s32 {
    IOLINE_EVLOG_FUNCTION = 323,      // a line event's function above 63
    IOLINE_EVLOG_EXT_STATUS = 152,    // the external status action for another function
    IOLINE_EVLOG_EMERGENCY_MODE = 219,
    IOLINE_EVLOG_EMERGENCY_STATE = 220,
    IOLINE_EVLOG_TIMED_ID = 930,
    IOLINE_EVLOG_STEP = 171,
    IOLINE_EVLOG_SELECTOR_FUNCTION = 198,
    IOLINE_EVLOG_SELECTOR_KIND = 326,
    IOLINE_EVLOG_MASK_FUNCTION = 781,
    IOLINE_EVLOG_SIMULATE_ID = 3260,  // 0x1C9F named a line id outside 18..39: dropped
    IOLINE_EVLOG_CFG_LINE = 3261,     // a configured line refused (id, reason)
};

// ---------------------------------------------------------------------------------------------
// For tests: a copy of the entry of a system line id (zeros outside 18..39).
LineAssignment ioline_assignment_for_tests(u32 id);
