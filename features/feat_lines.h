// features/feat_lines.h: what the radio features offer the configurable accessory lines: the
// output-request callbacks they call, the hooks of some input and output functions, the UI event
// and the user request.
//
// Calls: any task (the posting operations post to the PERS task).
#pragma once
#include "lines/ioline_clients.h"
#include "platform/types.h"

constexpr u16 FEAT_MSG_UI_EVENT = 0x1C5C;      // 24 bytes: u32 kind at 12, u32 value at 16, bytes 20, 21

// The line module's output-request callbacks, kept by two feature modules.
void feat_register_output_cb_a(IolineOutputRequestFn callback);
void feat_register_output_cb_b(IolineOutputRequestFn callback);

// The action of input function 63: posts {level, parameter 1} to the PERS task.
struct FeatInputEvent {
    u8 level;
    u16 p1;
};
void feat_post_input_event(const FeatInputEvent *event);

// Posts the UI event 0x1C5C {kind, value, byte_a, byte_b} to the PERS task.
void feat_post_ui_event(u32 kind, u32 value, u8 byte_a, u8 byte_b);
// The same, from a deferred call in the PERS task with a copy of the record.
struct FeatUiEventRecord {
    u32 kind;
    u32 value;
    u8 byte_a;
    u8 byte_b;
};
static_assert(sizeof(FeatUiEventRecord) == 12);
void feat_post_ui_event_deferred(const FeatUiEventRecord *record);

// ---------------------------------------------------------------------------------------------
// For tests: the callbacks registered last (null when none).
IolineOutputRequestFn feat_output_cb_a_for_tests(void);
IolineOutputRequestFn feat_output_cb_b_for_tests(void);
