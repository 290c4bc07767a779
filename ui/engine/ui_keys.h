// ui/engine/ui_keys.h: the key-press slots, which turn key reports into key events.
//
// Key codes: 1..16 the keypad and fixed keys, 17..22 the six programmable keys (code = 17 +
// index), 23..29 special keys. Ten fixed slots time the presses: slot 0 key 23, slot 1 key 24,
// slot 2 keys 1..16, 28, 29 and any code outside 17..27, slot 3 keys 25..27, slots 4..9 keys
// 17..22. A press whose slot is busy is ignored, so only one key of slot 2 (or of slot 3) is
// down at a time. By the key's behaviour flags a press gives key events (0x8401) press, short,
// hold or long hold and release, and the notices 0x8042 (pressed), 0x8043 (released), 0x8044
// (key 24 released) and 0x8400 (a key without behaviour).
//
// Every event and notice goes to task 8's own mailbox, so it is handled after the message being
// handled now, in the order sent. Slot timers expire in the timer context and only post 0x8049.
//
// Calls: the UIMMI_ENGINE task (8) only, except ui_key24_local_event (the key callback's task).
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UIENG_MSG_KEY_PRESSED = 0x8042;    // one byte 0
constexpr MessageId UIENG_MSG_KEY_RELEASED = 0x8043;   // one byte 0
constexpr MessageId UIENG_MSG_KEY24_RELEASED = 0x8044; // one byte 0
constexpr MessageId UIENG_MSG_KEY24_REMOTE = 0x8045;   // KeyEventMessage, key 24, action 0/1
constexpr MessageId UIENG_MSG_KEY_TIMER = 0x8049;      // u16 slot at 8
constexpr MessageId UIENG_MSG_INPUT_CHANGE = 0x804B;   // u32 input kind at 8, u8 active at 12
constexpr MessageId UIENG_MSG_PROGKEY_OVERRIDE = 0x804C;  // u32 programmable key index at 8
constexpr MessageId UIENG_MSG_KEY_NO_BEHAVIOUR = 0x8400;  // one byte 0
constexpr MessageId UIENG_MSG_KEY_EVENT = 0x8401;      // KeyEventMessage

constexpr u32 UI_KEY_SLOTS = 10;
constexpr u32 UI_KEY_CODE_MAX = 29;
constexpr u32 UI_KEY_PROG_FIRST = 17;  // programmable key index 0
constexpr u32 UI_KEY_PROG_COUNT = 6;
constexpr u32 UI_KEY_HOLD_MS = 750;
constexpr u32 UI_KEY_DELAY_MS = 20;          // flag 0x40 on a key that is not programmable
constexpr u32 UI_KEY_PROG_DELAY_UNIT_MS = 250;
constexpr u32 UI_KEY_WINDOW_MS = 2200;       // the start-up key window
constexpr u8 UI_KEY_NO_NODE = 12;            // key 23's latch without an owner

enum KeyEventKind : u32 {
    KEY_EVENT_PRESS = 0,
    KEY_EVENT_RELEASE = 1,
    KEY_EVENT_SHORT = 2,
    KEY_EVENT_HOLD = 3,
    KEY_EVENT_LONG_HOLD = 4,
};

// KeySlotFlags.
enum : u32 {
    KEY_FLAG_RELEASE = 0x01,   // a release event when the slot ends
    KEY_FLAG_PRESS = 0x02,     // a press event at the press
    KEY_FLAG_SHORT = 0x04,     // a short event at the short step
    KEY_FLAG_HOLD = 0x08,      // 750 ms hold timer
    KEY_FLAG_LONG = 0x10,      // 750 ms long-hold timer
    KEY_FLAG_DELAYED = 0x40,   // 20 ms timer, or the programmable delay
};

// The body of 0x8401 (and 0x8045), 16 bytes at offset 8 of a 24-byte message.
struct KeyEventBody {
    u32 code;
    u32 kind;     // KeyEventKind (0x8045: 0 press, 1 release)
    u8 node;      // the source node
    u8 extra;     // the pressed mark: 0, except the start-up window's key-18 release (1) and
                  // key 23's extra byte
    u8 reserved[2];
    u32 value;    // a spare value, 0; a key injected by the radio side carries one
};
static_assert(sizeof(KeyEventBody) == 16 && offsetof(KeyEventBody, value) == 12);
struct KeyEventMessage {
    TaskMessage head;  // length 24, id, kind MSG_KIND_BUILT
    KeyEventBody body;
};
static_assert(sizeof(KeyEventMessage) == 24 && offsetof(KeyEventMessage, body) == 8);

// Event lines (auxiliary words 0).
enum : s32 {
    UI_KEYS_EVLOG_KEY23_NODE12 = 480,  // key 23 reported from node 12
    UI_KEYS_EVLOG_CODE = 534,          // a key code above 29
    UI_KEYS_EVLOG_ACTION = 535,        // an action other than 0 and 1
    UI_KEYS_EVLOG_NOT_STARTED = 536,   // a key report before the key slots started (code, node)
    UI_KEYS_EVLOG_PRESS_CODE = 1131,   // a press of a code outside 1..29
};

// Once, from the engine's start: clears the slots and the overrides, creates the slot timers,
// starts the 2200 ms start-up key window, then uisvc_keys_init.
void ui_keys_init(void);
// Key reports of UI message 0x1CA5: action 0 press, 1 release; keys 23 and 24 are handled here,
// every other code goes to ui_key_input.
void ui_key_input_ext(u32 code, u32 action, u8 extra, u8 node);
void ui_key_input(u32 code, u32 action, u8 node);
// The slot machine's entry: pressed 1 a press, 0 a release.
void ui_key_slot_event(u32 code, u32 pressed, u8 node);
// 1 while the slot of code holds a press of code that has not ended.
u8 ui_key_code_held(u32 code);
// 1 while the slot of code is busy, whichever key of that slot holds it.
u8 ui_key_is_held(u32 code);
void ui_key_from_input(const TaskMessage *message);     // 0x804B
void ui_key_timer_message(const TaskMessage *message);  // 0x8049
void ui_progkey_override(const TaskMessage *message);   // 0x804C
void ui_progkeys_set_configured(u8 flag);
u8 ui_progkeys_configured(void);
void ui_progkey_reevaluate(u32 index);
// 1 and code 17 + index for index 0..5; otherwise 0 and code 17.
u32 ui_progkey_code(u32 index, u32 *code);
// On a unit in the remote-head role: key 24 straight to the own engine as 0x8045.
void ui_key24_local_event(u32 action);
