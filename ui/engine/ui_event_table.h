// ui/engine/ui_event_table.h: the UI event table, one constant entry per alert event code 0 to
// 204: whether the event drives an indicator and with which instance of the indicator
// configuration, which tone the radio side plays, and how a start or stop chains into the
// following codes. The board's hardware byte picks one of two variants, which differ in codes 15
// and 98 only.
//
// Calls: any task (the table is constant; the variant is read from the board on each lookup).
#pragma once
#include "platform/types.h"

constexpr u32 UI_EVENT_CODES = 205;     // codes 0..204
constexpr u32 UI_EVENT_NONE = 205;      // "no event" where a code is kept
constexpr u16 UI_EVENT_NO_INDICATOR = 127;

// How a start or stop of a code carries on to code + 1.
enum : u32 {
    UI_EVENT_STEP_END = 0,      // the walk ends here
    UI_EVENT_STEP_SAME = 1,     // code + 1 follows with the same action
    UI_EVENT_STEP_STOP = 2,     // code + 1 follows as a stop
    UI_EVENT_STEP_INVERSE = 3,  // code + 1 follows with the inverse of the requested action
};

struct KeyMapEntry {
    u32 kind;      // 1: drives an indicator; 0: tone only
    u16 code;      // indicator instance; UI_EVENT_NO_INDICATOR = none
    u32 function;  // tone id of the tone request; 0 = no tone
    u32 step;      // UI_EVENT_STEP_...
};

// The entry of code 0..204 in the board's variant. A larger code records
// UI_EVENT_TABLE_EVLOG_CODE and answers the default entry {0, 0xFFFF, 0, 0}.
const KeyMapEntry *key_map_entry(u32 code);
u32 key_map_kind(u32 code);
u16 key_map_char(u32 code);
u32 key_map_function(u32 code);
u32 key_map_step_type(u32 code);

// 1 for the members of the exclusive group (at most one runs at a time, ui_event_exclusive).
u32 ui_event_is_exclusive(u32 code);

enum : s32 {
    UI_EVENT_TABLE_EVLOG_CODE = 3046,  // a code above 204 looked up
};
