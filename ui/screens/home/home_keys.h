// ui/screens/home/home_keys.h: the keys the home screen receives (every key no screen above it
// takes): the digit keys start a direct entry, the soft keys act on their targets or on the home
// state, up and down follow the screen's up/down function, the remaining keys end a browse.
//
// Key codes: 1..10 digits, 11 and 12 the symbol keys, 13 left soft key, 14 right soft key,
// 15 up, 16 down, 17..24 the remaining keys.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"

struct HomeRecord;

void home_on_key(HomeRecord *record, PwWindow *window, u32 word);
void home_digit_key(HomeRecord *record, PwWindow *window, u32 word);
void home_left_key(HomeRecord *record, PwWindow *window);
u32 home_state7_right_key(void);
u32 home_message_right_key(void);

constexpr u32 HOME_KEY_ENTRY_BIT = 0x80000000u;  // tells the entry that a key started it

enum : s32 {
    HOME_KEYS_EVLOG_428 = 2739,
};
