// lines/ioline_out.h: the 66 output functions of the configurable accessory lines. Radio
// services and the user interface ask for outputs by function (for example output 24 on); each
// function drives its line (and an optional second line), latched functions toggle, and changes
// of functions 13..16, 48 and 49 are reported as 0x1C9B.
//
// Configuration: lines/ioline_config.h: record 0x38 gives each assigned function its line, mode
// and name; record 0x37 claims each output line with its owner value and gives the second lines.
//
// Calls: the PERS task (the setter takes the scheduler lock for its whole run and never blocks);
// ioline_output_request_cb from any task.
#pragma once
#include "lines/ioline_clients.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 IOLINE_OUTPUT_FUNCTIONS = 66;
constexpr u32 IOLINE_OUTPUT_NAME_BYTES = 33;

enum : MessageId {
    IOLINE_MSG_LINE_CONFIG = 0x1C9A,    // 28 bytes: u32 line id at 12, u32 level at 16, u32 1 at 24
    IOLINE_MSG_OUTPUT_STATE = 0x1C9B,   // 56 bytes
    IOLINE_MSG_OUTPUT_REQUEST = 0x1C9C, // 32 bytes: u8 origin at 12, u32 function at 16, u8 state at 20, u32 kind at 24, u8 flag at 28
    IOLINE_MSG_LINE_STATE = 0x1C9D,     // 20 bytes: u32 line id at 12, u8 state at 16
    IOLINE_MSG_PAIR_FLAG = 0x1CCA,      // 20 bytes
};

struct OutputFunction {
    u32 line;         // system line id 18..39; 0 none
    u32 mode;         // 0 plain, 1 latched
    u32 state;        // 0/1
    char name[IOLINE_OUTPUT_NAME_BYTES];
    u32 second_line;  // system line id; 0 none
};

// Clears the table, takes the output functions of the active configuration, claims its output
// lines, restores the latched lines and registers the feature callbacks. Part of
// ioline_functions_init.
void ioline_outputs_init(void);

void ioline_set_output_function(u32 function, u32 state, u32 report, u32 force);
void ioline_output_set(u32 function, u32 state);  // report and force flags 1
u32 ioline_output_line(u32 function, u32 *line);  // 1 when the function has a line
u32 ioline_output_latched(u32 function);          // 1 when its mode is 1
u32 ioline_output_state(u32 function);            // its state 0/1 (0 above 65)

void ioline_output_request_cb(const IolineOutputRequest *request);
void ioline_output_request_post_cb(const IolineOutputRequest *request);
// Sends 0x1C9C {origin 1, function, state, kind 3, flag 0} to the PERS task.
void ioline_post_output_request(u32 function, u32 state);

void ioline_pair_toggle(u32 argument);
void ioline_pair_want(u32 wanted, u32 argument);

void ioline_report_line_config(void);
void ioline_ext_line_state(u32 id, u32 state);

// The output side of the PERS message handler: output requests and the message mapping.
void ioline_output_handle_message(TaskMessage *message);

enum : s32 {
    IOLINE_EVLOG_OUT_FUNCTION = 721,   // a function above 65 (refused)
    IOLINE_EVLOG_OUT_MODE = 723,
    IOLINE_EVLOG_OUT_LINE = 1400,
    IOLINE_EVLOG_OUT_STATE = 1401,
    IOLINE_EVLOG_OUT_CFG_LINE = 465,
    IOLINE_EVLOG_REQUEST_FUNCTION = 450,
    IOLINE_EVLOG_MAP_KIND1 = 1274,     // a UI event of kind 1 with a value not 0 or 1 (value)
    IOLINE_EVLOG_MAP_KIND10 = 1291,    // likewise kind 10
    IOLINE_EVLOG_MAP_KIND20 = 1305,    // likewise kind 20
};

// ---------------------------------------------------------------------------------------------
// For tests: a copy of an output function's entry.
OutputFunction ioline_output_for_tests(u32 function);
