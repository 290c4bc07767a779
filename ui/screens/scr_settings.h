// ui/screens/scr_settings.h: settings of the screens that the engine's services read.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"

// The screens' key-swap setting: 1 while keys 13/14 and 15/16 are exchanged.
u32 scr_key_swap(void);

constexpr u32 SCR_FIELD_ITEM_NUMBERS = 0x25308;  // u8: list items and home lines show numbers
// 1 when the item numbers are shown (field 0x25308 not 0; 0 while database 2 is closed).
u32 scr_item_numbers_enabled(void);
// 1 when the text holds no letter (digits, signs and spaces only).
u32 scr_text_has_no_letters(const char *text);

// The screens' configuration fields (database 2; read while it is open, as our start order
// ensures: a closed database stops the radio in the reader).
constexpr u32 SCR_FIELD_LIST_WRAP = 0x22600;    // u8: list moves wrap around
constexpr u32 SCR_FIELD_UNIT_SYSTEM = 0x22610;  // u8: 0 metric, 1 imperial
constexpr u32 SCR_FIELD_SEARCH_31 = 0x22614;    // u8: 1 lists of kind 31 take a search
u32 scr_list_wrap_enabled(void);   // field 0x22600 not 0
u32 scr_search_31_enabled(void);   // field 0x22614 equals 1
u32 scr_unit_system(void);         // field 0x22610, read once and kept

// The flag of the list of screen 175, kept in NV item 80 (one byte). load arms it with the NV
// value; clear (while armed) writes 0 and marks it pending; commit (while pending) writes 1 and
// disarms. The NV item is written only on a change, at most once a minute, and at power-down.
// A write whose NV session cannot open keeps the value held and records
// SCR_SETTINGS_EVLOG_NV_FAILED.
void scr_reposition_load(void);
u8 scr_reposition_get(void);
void scr_reposition_clear(void);
void scr_reposition_commit(void);
void scr_reposition_disarm(void);
// Power-down and tests: writes what the flag still holds.
void scr_reposition_flush(void);
constexpr u32 SCR_NV_REPOSITION = 80;
enum : s32 {
    SCR_SETTINGS_EVLOG_NV_FAILED = 1376,  // (NV item, value): the NV session did not open
};
