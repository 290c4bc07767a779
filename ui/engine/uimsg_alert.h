// ui/engine/uimsg_alert.h: the alert hold and the alert messages: the radio side's alert requests
// (0x1D65) and finished plays (0x1CA2) become start, stop and played calls of the repeating alert
// machine (ui_alert_rep.h), and the alert hold, derived from the call state and three reported
// inputs, suspends the machine while it holds and resumes it when it ends.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uimsg_head.h"

// Layouts of the messages read here (offsets from the message's start).
namespace uimsg_1d65 {  // alert request
constexpr MessageId ID = 0x1D65;
constexpr u32 BYTES = 16;
constexpr u32 CODE = 12;  // u32: 1 stop all, 2..7 start alert code-2, 8..13 stop alert code-8
constexpr UimsgField FIELDS[] = {{CODE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d65
namespace uimsg_1ccb {  // the hold's mode word
constexpr MessageId ID = 0x1CCB;
constexpr u32 BYTES = 16;
constexpr u32 MODE = 12;  // u32
constexpr UimsgField FIELDS[] = {{MODE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1ccb
namespace uimsg_1c72_hold {  // input a
constexpr u32 BYTES = 20;
constexpr u32 VALUE = 16;  // u32: 1 sets the input
constexpr UimsgField FIELDS[] = {{VALUE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c72_hold
namespace uimsg_1c83_hold {  // input b
constexpr u32 BYTES = 40;
constexpr u32 PRESENT = 20;  // u8: 0 leaves the input as it is
constexpr u32 BITS = 39;     // u8: bits 0 and 1 both set set the input
constexpr UimsgField FIELDS[] = {{PRESENT, 1}, {BITS, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c83_hold
namespace uimsg_1c89_hold {  // input c
constexpr u32 BYTES = 16;
constexpr u32 VALUE = 12;  // u32: 0, 1, 3 set; 2 clears; others leave it
constexpr UimsgField FIELDS[] = {{VALUE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c89_hold

constexpr u32 UI_ALERT_HOLD_MODE_START = 3;

void uimsg_on_alert_hold_a(const TaskMessage *msg);  // 0x1CCB
void uimsg_on_alert_hold_b(const TaskMessage *msg);  // 0x1C72
void uimsg_on_alert_hold_c(const TaskMessage *msg);  // 0x1C83
void uimsg_on_alert_hold_d(const TaskMessage *msg);  // 0x1C89
void uimsg_on_alert_command(const TaskMessage *msg);  // 0x1D65
void uimsg_alert_play_done(u16 value);  // an alert's play ended (0x1CA2)
// Recomputes the hold and suspends or resumes the alert machine when it changes.
void ui_alert_hold_update(void);
// The call state changed: the hold is recomputed the same way (the state is not read).
void ui_call_output_update(u32 state);
// The alert index of a request code 2..13; 0 with an event for the codes 0 and 1.
u32 uimsg_alert_index(u32 code);

// For tests: the hold as last computed, and the record back to its start values.
u8 ui_alert_hold(void);
void ui_alert_hold_reset_for_tests(void);

enum : s32 {
    UIMSG_ALERT_EVLOG_INDEX = 268,    // an index asked of code 0 or 1 (code, 0)
    UIMSG_ALERT_EVLOG_BAD_CODE = 269,  // an alert request without a body or with code 0 (code,
                                       // length): ignored
};
