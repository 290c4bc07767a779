// ui/engine/ui_event.h: UI events, the engine's way to alert the user: a tone asked of the
// radio side (UI message 0x1CA0 to the PERS task) and a pattern on an indicator output.
//
// Kind 1, the alert event: code 0..204 of the UI event table (ui/engine/ui_event_table.h) is
// started or stopped and walks into the following codes by their step types. Kind 2, the
// parameterised tone: a tone class 1..12 with up to three parameters, forwarded as a tone
// request.
//
// Calls: the posting operations from any task (each posts a deferred call to the engine task,
// where events are handled one at a time in posting order); everything else in the engine task
// only, unlocked. Posting while the engine is in mode 0 (start-up) does nothing.
//
// The exclusive group keeps at most one member running through ui_event_exclusive. Its running
// member is one word: a stop of ANY member forgets it, even when another member is the one
// running, so a later start of a member no longer silences the earlier one. Callers that stop a
// member they did not start rely on this; it is kept as it is.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UIMSG_TONE_REQUEST = 0x1CA0;  // 28 bytes, to the PERS task
constexpr u32 UIMSG_TONE_REQUEST_BYTES = 28;
constexpr MessageId UI_MSG_EVENT_ENDED = 0x8046;  // to task 8: u32 event code at 8
constexpr u32 UI_MSG_EVENT_ENDED_BYTES = 12;
constexpr MessageId UI_MSG_EVENT14_ENDED = 0x8404;  // to task 8: one byte 0

enum : u32 {
    UI_EVENT_KIND_ALERT = 1,
    UI_EVENT_KIND_TONE = 2,
};
enum : u32 {
    UI_TONE_CLASS_EVENT = 1,  // word 12 of 0x1CA0: the event's tone
    UI_TONE_CLASS_PARAM = 2,  // word 12 of 0x1CA0: a parameterised tone
};
constexpr u32 UI_EVENT_VALUE_SILENT = 1;  // kind 1: start without a tone

// The 24-byte event record, copied whole into the deferred call.
struct UiEvent {
    u32 kind;     // UI_EVENT_KIND_...
    u32 subtype;  // kind 1: 0; kind 2: tone class 1..12
    u32 word3;    // kind 1: event code; kind 2: param1 (low half), param2 (high half)
    u32 word4;    // kind 1: 0; kind 2: param3 in the low byte
    u8 start;     // 1 start, 0 stop
    u32 value;    // kind 1: UI_EVENT_VALUE_SILENT or other; kind 2: must be 0 for a start
};
static_assert(sizeof(UiEvent) == 24 && offsetof(UiEvent, start) == 16 &&
              offsetof(UiEvent, value) == 20);

inline u16 ui_event_param1(const UiEvent &e) { return static_cast<u16>(e.word3 & 0xFFFF); }
inline u16 ui_event_param2(const UiEvent &e) { return static_cast<u16>(e.word3 >> 16); }
inline u8 ui_event_param3(const UiEvent &e) { return static_cast<u8>(e.word4 & 0xFF); }

// Posting (any task).
void UiPostEvent(u8 start, u32 code, u32 value);
void ui_post_event_record(const UiEvent *event);  // borrowed: copied into the call
void ui_post_event_code5(void);                   // the acceptance beep
void ui_post_event_code6(void);                   // the refusal beep
void ui_post_event_start(u32 code);
void ui_post_event_stop(u32 code);
u8 ui_event_exclusive(u8 start, u32 code, u32 value);  // returns start as 0 or 1
void ui_post_event_ended(u32 code);                    // 0x8046 to task 8

// Gates (engine task). The open/close operations return their argument unchanged.
void ui_events_enable(void);
void ui_events_disable(void);
u8 ui_events_enabled(void);
u8 ui_events_group_open(u8 arg);
u8 ui_events_group_close(u8 arg);
u8 ui_events_group_is_open(void);

// Handling (engine task).
void ui_handle_event(const UiEvent *event);
void ui_event_run(const UiEvent *event);
void ui_event_step(u32 code, u8 start, u32 value);
void ui_event_start(u32 code, u32 value);
void ui_event_stop(u32 code, u32 value);
void ui_event_finished(u32 code);  // an indicator's time ran out, or 0x8046
void ui_event_tone_kind2(const UiEvent *event);
void ui_event_tone_start(u32 code);
void ui_event_tone_stop(u32 code);
void ui_tone_request(u16 tone, u32 stop);
void ui_tone_request_ex(u16 param1, u16 param2, u32 tone_class, u32 stop);

// The running member of the exclusive group, UI_EVENT_NONE when none (for tests and status).
u32 ui_event_exclusive_current(void);
