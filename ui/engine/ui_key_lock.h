// ui/engine/ui_key_lock.h: the key lock. The user's lock (bit value 4, kept in NV item 51) and
// the radio side's lock (bit value 2, from 0x1C0B) make one lock word; its mode decides which keys
// the normal mode's key filter refuses (ui_key_lock_blocks), which still latch
// (ui_key_lock_exempt), and the key-press service's two lock flags. Mode 0 off; 1 partial (the
// user's lock alone: the configuration decides key by key); 2 full (every key 1 to 29 refused).
// ui_key_lock_mode, ui_key_lock_blocks, ui_key_lock_exempt and ui_key_lock_load are declared with
// the engine's operations (ui/engine/ui_engine_ops.h).
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

constexpr u32 UI_KEY_LOCK_USER = 4;
constexpr u32 UI_KEY_LOCK_RADIO = 2;
constexpr u32 UI_KEY_LOCK_NV = 51;  // 1 byte: the user's lock, 0 or 1

void ui_key_lock_set_bits(u32 bits);
void ui_key_lock_clear_bits(u32 bits);
void ui_key_lock_apply(void);
// The user's lock on or off; with announce, a change of the mode in operation wakes the
// backlight and shows notice 284 with event 7 (locked) or 285 with event 8 (unlocked).
void ui_key_lock_user_set(u8 on, u8 announce);
void ui_key_lock_toggle(void);  // user function 16 and the screens' lock key
u32 ui_key_lock_word(void);
void ui_key_lock_reset_for_tests(void);

// Fields of database 2 (1 bit unless said).
enum : u32 {
    UI_KEY_LOCK_F_23_VALUE_0 = 0x2E100,
    UI_KEY_LOCK_F_23_VALUE_1_2 = 0x2E101,
    UI_KEY_LOCK_F_17 = 0x2E102,  // ... 0x2E107 key 22
    UI_KEY_LOCK_F_13_16_28_29 = 0x2E108,
    UI_KEY_LOCK_F_1_12 = 0x2E109,
    UI_KEY_LOCK_F_LOCK_A = 0x2E10A,
    UI_KEY_LOCK_F_LOCK_B = 0x2E10B,
    UI_KEY_LOCK_F_23_BUSY_CALL = 0x2E10C,
    UI_KEY_LOCK_F_13_LATCH = 0x25304,  // 32 bits: key 13 latches when 18
    UI_KEY_LOCK_F_14_LATCH = 0x22617,
};
