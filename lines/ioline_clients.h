// lines/ioline_clients.h: what the line module reaches above it, as one operation table: the
// radio features (inhibit state, user and UI requests, the hooks of some input and output
// functions, the keepers of the output-request callbacks), call control's receive-audio gate, the
// GPS input mask, the serial command interface's progress reports, the PERS task's radio state,
// the UI's list browse and the instrumentation input hook.
//
// Registration: system/ (sys_wire_lines) once at each start, before the PERS start runs the line
// module. A field left null means that client is absent: the call is skipped, and a query answers
// as an idle radio would (not inhibited, personality 0, start mode neither 1 nor 2, every
// radio-state word 0, no list browsed).
//
// Calls: the table is read from any task the line module runs in; it is written only by the
// registration.
#pragma once
#include "platform/types.h"

// An output request from a client: output function and state (lines/ioline_out.h serves it).
struct IolineOutputRequest {
    u32 function;
    u8 state;
};
using IolineOutputRequestFn = void (*)(const IolineOutputRequest *request);
// The receive-audio gate's client: called with a pointer to the gate state (1 = open).
using IolineGateClientFn = void (*)(const u32 *state);

struct IolineClientOps {
    // Radio features.
    bool (*inhibit_active)(void);     // the radio is inhibited
    bool (*inhibit_permanent)(void);  // the inhibit is permanent
    // Posts the user request 0x2800 (value, source, sub-address, flag, list item, context).
    void (*post_user_request)(u32 value, u8 source, u8 sub, u8 flag, u16 ref, u32 extra);
    // Posts the UI event 0x1C5C {kind, value, byte_a, byte_b}.
    void (*post_ui_event)(u32 kind, u32 value, u8 byte_a, u8 byte_b);
    // The action of input function 63: {level, parameter 1}.
    void (*post_input_event)(u8 level, u16 p1);
    // Called after the line of output function 26, 27 or 28 was driven (scheduler locked).
    void (*output_driven)(u8 requested, u32 function);
    // Keep the line module's output-request callbacks: a posting one and a direct one.
    void (*register_output_cb_a)(IolineOutputRequestFn callback);
    void (*register_output_cb_b)(IolineOutputRequestFn callback);

    // Call control: posts *client (borrowed) to the receive-audio gate's client table.
    void (*post_gate_client)(const IolineGateClientFn *client);

    // Location: the input mask of functions 51..62 changed (index, level, mask).
    void (*input_mask_update)(u32 index, u32 level, u16 mask);

    // Serial command interface: a progress report (event character, item, value).
    void (*progress_report)(u8 event, u32 item, u32 value);

    // The PERS task's radio state.
    u32 (*personality)(void);            // 0..6
    bool (*start_mode_is_1_or_2)(void);  // the start mode (NV item 72) is 1 or 2
    bool (*state_test)(void);            // a radio-state word is not 0
    void (*request_status_refresh)(u32 kind);
    void (*report_alert)(void);          // an alert cadence started a long run

    // User interface: the list item of the active browse (0xFFFF when none).
    u16 (*browsed_item)(void);

    // Instrumentation: the hook of input functions 41 to 43.
    void (*input_hook)(u32 function, u32 level, u32 p1, u32 p2);
};

// Takes a copy of ops; each null field stands for an absent client.
void ioline_set_client_ops(const IolineClientOps &ops);
// The table in force: every field set (absent clients by the module's stand-ins).
const IolineClientOps &ioline_clients(void);
