// ui/engine/uisvc_keys.h: the front-panel keys and the keypad backlight.
//
// The HAL reports the panel's inputs by id 0..29 (state 0 pressed, 1 released). Each change
// becomes a key event 0x1CA5 that names the key by group and code bit, so keys of the own panel
// and of a remote head reach the engine's key input (ui/engine/ui_keys.h) in one form. Key 23's
// presses are spaced by a 400 ms guard; two key pairs swap while the screens' key-swap setting
// is taken; the key inventory is exchanged with a remote head (0x1CA3, 0x1CA4); the keypad
// backlight is set locally and, on a remote head, through 0x1CA6 and the table 0x1D8C.
//
// Calls: the UIMMI_ENGINE task (8). The HAL's input callback runs in the PERS task and the guard
// timer in the timer context: both only post a deferred call to task 8, which does the work, so
// the key-23 flags have one owner.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UIMSG_KEY_QUERY = 0x1CA3;        // head only, 12 bytes
constexpr MessageId UIMSG_KEY_REPORT = 0x1CA4;       // 20 bytes
constexpr MessageId UIMSG_KEY_EVENT = 0x1CA5;        // 24 bytes
constexpr MessageId UIMSG_KEYPAD_CONTROL = 0x1CA6;   // 16 bytes
constexpr MessageId UIMSG_KEYPAD_CURVE = 0x1D8C;     // 20 bytes

constexpr u32 UISVC_PANEL_KEYS = 30;                 // key ids 0..29
constexpr u32 UISVC_KEY23_GUARD_MS = 400;
constexpr u32 UISVC_KEYPAD_STEPS = 4;                // keypad backlight steps 0..3
constexpr u32 UISVC_KEY_ANSWER_HAS_KEYS = 3;         // 0x1CA4 byte 18

enum KeyGroup : u32 { KEY_GROUP_FIXED = 0, KEY_GROUP_KEYPAD = 1, KEY_GROUP_PROG = 2 };

// PanelKeyFlags.
enum : u32 {
    PANEL_KEY_LOCAL = 0x1,   // fitted on this board
    PANEL_KEY_REMOTE = 0x2,  // fitted on the remote head
};

// Offsets of the link's bodies.
enum : u32 {
    UIMSG_KEY_EVENT_PRESSED = 12,   // u8 1 pressed, 0 released
    UIMSG_KEY_EVENT_GROUP = 16,     // u32 KeyGroup
    UIMSG_KEY_EVENT_CODE = 20,      // u16 code bit
    UIMSG_KEY_EVENT_EXTRA = 22,     // u8
    UIMSG_KEY_REPORT_MASK2 = 12,    // u16 group-2 mask
    UIMSG_KEY_REPORT_MASK1 = 14,    // u16 group-1 mask
    UIMSG_KEY_REPORT_MASK0 = 16,    // u16 group-0 mask
    UIMSG_KEY_REPORT_HAS_KEYS = 18, // u8
    UIMSG_KEYPAD_OP = 12,           // u8
    UIMSG_KEYPAD_VALUE = 13,        // u8
    UIMSG_KEYPAD_CURVE_COUNT = 12,  // u8 4
    UIMSG_KEYPAD_CURVE_TABLE = 13,  // four u8
};
constexpr u32 UIMSG_KEY_EVENT_BYTES = 24;
constexpr u32 UIMSG_KEY_REPORT_BYTES = 20;
constexpr u32 UIMSG_KEYPAD_CONTROL_BYTES = 16;
constexpr u32 UIMSG_KEYPAD_CURVE_BYTES = 20;

enum : u32 { UISVC_KEYPAD_OP_BOOT_HANDOVER = 0, UISVC_KEYPAD_OP_BACKLIGHT = 1 };

// Event lines.
enum : s32 {
    UISVC_KEYS_EVLOG_BACKLIGHT_STEP = 5921,  // a keypad backlight step above 3 (the step): 3 used
};

// Engine start, from ui_keys_init.
void uisvc_keys_init(void);
// The HAL's input callback (key id, state 0 pressed / 1 released); any task: it posts the work to
// task 8.
void uisvc_on_key_change(u32 key, u32 state);
// Builds 0x1CA5 for the key and routes it (the engine while it shows the halt screen, else PERS);
// a key without a code is dropped.
void uisvc_send_key_event(u32 key, u32 pressed, u8 extra);
// 1 with the key's group and code bit; 0 for a key without a code (key 0, keys above 29).
u32 uisvc_key_to_code(u32 key, u32 *group, u32 *code);
// The key with code bit code in group, 0 when none.
u32 uisvc_key_from_code(u32 code, u32 group);
u32 uisvc_key_swap(u32 key, u32 state);
void uisvc_key_swap_taken(u8 flag);
u32 uisvc_key_state(u32 key);       // 0 pressed, 1 released, 4 not fitted
u32 uisvc_key_flags(u32 key);       // PanelKeyFlags, 0 for a key above 29
u32 uisvc_key10_available(void);
void uisvc_key10_force(void);
u32 uisvc_key20_available(void);
u32 uisvc_key21_available(void);
u32 uisvc_key22_available(void);
void uimsg_send_key_query(void);
void uisvc_on_key_query(const TaskMessage *message);
void uisvc_on_key_report(const TaskMessage *message);
void uimsg_send_keypad_control(u8 op, u8 value);
void uisvc_on_keypad_control(const TaskMessage *message);
// Step 0..3; a step above 3 is recorded and 3 used.
void uisvc_set_keypad_backlight(u32 step);
void uimsg_send_keypad_curve(const u8 table[UISVC_KEYPAD_STEPS]);
void uisvc_on_keypad_curve(const TaskMessage *message);
// The key-press service's two lock flags, set by the key lock for its mode.
void uisvc_key_lock_a_set(u8 on);
void uisvc_key_lock_b_set(u8 on);
u8 uisvc_key_lock_a(void);
u8 uisvc_key_lock_b(void);
