// ui/engine/ui_indicator.h: the indicator outputs that UI events light. Seven outputs, each a list
// of claims ordered by event code; the lowest code drives the output's blink pattern for its
// configured time. A 100 ms tick in the engine task counts the time down, drives the outputs
// through the indicator service and reports each change to the radio side (0x1CE6) while
// reporting is on.
//
// Configuration (database 2, record 3, instance = the event's indicator instance): field 0 the
// pattern 0..3, field 1 the duration v (the claim lasts 5 v ticks at the head and the service is
// given 250 v ms; 0 = until stopped), field 2 the output 0..6. A claim with a duration thus
// darkens its LED halfway through its time at the head: the LED's own duration ends the pattern
// while the claim still holds the output, which is released (and reported off) at its last tick.
// Outputs 0..6 drive the LEDs 8, 7, 6, 0, 1, 2, 3 (uisvc_led_on, uisvc_led_off).
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 UI_IND_OUTPUTS = 7;
constexpr u32 UI_IND_CODES = 205;       // event codes 0..204
constexpr u32 UI_IND_NONE = 205;        // an output's current code when nothing drives it
constexpr u32 UI_IND_TICK_MS = 100;
constexpr MessageId UI_IND_MSG_REPORT = 0x1CE6;  // 28 bytes to the PERS task
constexpr u32 UI_IND_REPORT_BYTES = 28;
constexpr u32 UI_IND_REPORT_KIND = 9;            // u32 at 12

// The engine's start of events and indicators: outputs cleared, alerts disabled, the group of
// codes 54..61 open, the 100 ms tick started.
void ui_events_start(void);
void ui_ind_reset(void);
void ui_ind_start(u32 code);  // an event of table kind 1 claims its output
void ui_ind_stop(u32 code);
bool ui_ind_holds_event(u32 code);  // some output still holds a claim of the code
void ui_ind_all_off(void);          // every output dark and every claim of codes 0..204 gone
void ui_ind_clear_all(void);
// Sets (on) or clears suppression bits. Bit UI_IND_SUPPRESS_OUTPUT2 keeps output 2 alone dark
// (the configuration's indicator flag); any other bit keeps every output dark.
u8 ui_ind_suppress(u8 on, u32 bits);
constexpr u32 UI_IND_SUPPRESS_OUTPUT2 = 0x2;
constexpr u32 UI_IND_OUTPUT2 = 2;
u8 ui_ind_suppressed(u32 output);  // 1 while the output is not driven
void ui_ind_report_all(void);
void ui_ind_set_reporting(u8 on);
u8 ui_ind_reporting(void);
void ui_ind_tick(void);  // one 100 ms step (the timer's deferred call runs it)

// The claim lists: insert a claim of code on output out with duration v and pattern (a claim of
// the code already there keeps its values; at the head its time starts again).
void ui_ind_list_insert(u32 out, u32 code, u32 v, u32 pattern);
// The code that drives an output now (UI_IND_NONE when none).
u32 ui_ind_current(u32 output);
