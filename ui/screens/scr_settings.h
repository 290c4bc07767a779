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
