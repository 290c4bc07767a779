// ui/engine/ui_head.h: the control-head registry. The radio is operated from one or two control
// heads; each is named on the message paths by its node code (byte 10 of a UI message, the
// source node). The radio side announces a head with UI message 0x1C6A; the engine registers it
// in the first free of two places, gives a head of type 0, 1 or 2 a UI state record
// (ui/engine/ui_head_state.h) and a function-key table, and makes one head the current head:
// the one whose display and keys the engine serves.
//
// Node codes and slots: node codes 8, 7, 9, 10, 11 are slots 1 to 5 (board/platform_table.h);
// any other code is slot 6, which maps back to code 12. The own unit is node 8, slot 1.
//
// Heads are never removed. A head announced while both places are taken is refused: recorded
// (UI_HEAD_EVLOG_NO_ROOM) and left out; the registry and both heads stay as they were. The
// announcement comes from outside the radio (a head on the wire), so it never ends the radio.
//
// Calls: the engine task only, except the head-settle timer's alarm, which only sets a flag and
// posts a deferred call, and ui_head_node_registered, which any task may call. Indexes are 0 or 1.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct UiHeadState;
struct UiMessage;

constexpr u32 UI_HEAD_MAX = 2;
constexpr u8 UI_HEAD_INDEX_NONE = 2;        // ui_head_from_node: no such head
constexpr u32 UI_HEAD_TYPE_NONE = 11;       // ui_head_type_expected before the first head
constexpr u32 UI_HEAD_NAME_BYTES = 10;      // UTF-8, NUL-terminated: at most 9 bytes of text
constexpr u8 UI_HEAD_SLOT_DESIGNATED_NONE = 99;
constexpr u32 UI_HEAD_SETTLE_MS = 1500;
constexpr u32 UI_HEAD_KEY_ENTRIES = 16;      // function-key table: 16 entries
constexpr u32 UI_HEAD_KEY_LABEL_BYTES = 81;  // each beginning with an 81-byte label

// NV items of the registry.
constexpr u32 UI_HEAD_NV_SLOT = 96;         // u8: the current head's slot, on every switch
constexpr u32 UI_HEAD_NV_ARRANGEMENT = 98;  // u32: the head arrangement, on every change
constexpr u32 UI_HEAD_NV_COUNT = 101;       // u32: 0, or the number of heads

// UI messages of the registry, all to the PERS task.
constexpr MessageId UIMSG_HEAD_STATE = 0x1C7E;        // 20 bytes: u32 1 at 12, u16 value at 16
constexpr MessageId UIMSG_HEAD_ITEM_REQUEST = 0x1C7C;  // 16 bytes: u32 item at 12 (11 = name)
constexpr MessageId UIMSG_HEAD_SELECTED = 0x1C8F;     // 20 bytes: u32 2 at 12, byte 0 at 16
constexpr MessageId UIMSG_HEAD_ARRANGEMENT = 0x1CF9;  // 16 bytes: the flag at 12
constexpr MessageId UIMSG_HEAD_ACTIVITY = 0x1CC1;     // the activity request (2, on)
constexpr u32 UI_HEAD_ITEM_NAME = 11;

// Engine-internal messages the registry sends to task 8 (one byte 0).
constexpr MessageId UI_MSG_HEAD_SCREENS = 0x8026;
constexpr MessageId UI_MSG_HEAD_ARRANGE_2 = 0x8030;
constexpr MessageId UI_MSG_HEAD_ARRANGE_OFF = 0x8031;
constexpr MessageId UI_MSG_HEAD_SWITCH_KEY = 0x8032;
constexpr MessageId UI_MSG_HEAD_ARRANGE_1 = 0x8033;
constexpr MessageId UI_MSG_HEAD_ARRANGE_RESET = 0x8034;

// Head types, from the attach kind (u32 at 12 of 0x1C6A): 0 -> 0, 1 -> 1, 2 -> 0, 3 -> 3,
// 4 -> 9, 5 -> 4; any other kind gives 0 with an event.
struct UiHeadRecord {
    u32 type;
    UiHeadState *state;  // types 0, 1 and 2; else null
    u8 *key_table;       // types 0, 1 and 2: UI_HEAD_KEY_ENTRIES entries; else null
    u32 node;
    u8 slot;
    u8 current;
    char name[UI_HEAD_NAME_BYTES];
    u8 attach_flag;
};

// Lookups.
void ui_heads_reset_for_tests(void);  // forgets the records (a test that lays a new heap)
u8 ui_current_head(void);
u8 ui_head_is_current(u8 index);
u8 ui_current_head_slot(void);
u8 ui_head_count_get(void);
u8 ui_has_two_heads(void);
u8 ui_has_two_heads_b(void);
u8 ui_head_valid(u8 index);
// 1 and *index when a registered head has that node code; 0 and *index = 2 when none.
u8 ui_head_from_node(u8 node, u8 *index);
u8 ui_head_node(u8 index);  // fatal for an index above 1 or a missing record
// 1 when a head with that node code has been registered; heads are never removed, so once 1 it
// stays 1. The one lookup any task may call (a single word, published when a head registers).
u8 ui_head_node_registered(u8 node);
u8 ui_current_head_node(u8 *node);
u8 ui_msg_from_known_head(const UiMessage *msg);
u8 ui_msg_from_current_head(const UiMessage *msg);
u8 ui_first_noncurrent_head(void);
u32 ui_head_kind(u8 index);   // the head record's type when 0, 1 or 2; else (and no head) 0
u8 ui_no_current_head(void);
UiHeadRecord *ui_head_record(u8 index);  // null when not registered
// The head's announce byte: its attach flag (byte 32 of its 0x1C6A); 0 without a record.
u8 ui_head_announce_byte(u8 index);
void ui_head_name(char *dst, u8 index, u32 size);
// Copies src into the name of the first head with that node code, cut at the last whole UTF-8
// character that fits in 9 bytes, always terminated.
void ui_head_set_name(const char *src, u32 node);
void ui_designated_slot_init(void);
u8 ui_slot_is_designated(u8 code);
void ui_designated_slot_update(const UiMessage *msg);

// Changing the registry.
void ui_head_attach(u8 slot, u32 kind, u8 attach_flag);
void ui_select_head(u8 index);
void ui_switch_head(void);
void ui_switch_head_to(u8 index);
u8 ui_head_activate(u8 index);
void ui_head_tell_others(u16 value);
void ui_head_tell_current(void);
void ui_store_head_count(u32 on);

// Activity requests and fixed answers.
void ui_head_activity_off_request(void);
void ui_head_activity_on_request(void);
u8 ui_head_arrangement_flag_get(void);
u8 ui_head_arrangement_switched(void);
u8 ui_head_flag_off_a(void);
u8 ui_head_flag_off_b(void);
u8 ui_head_flag_off_c(void);
u8 ui_head_flag_on(void);
// The current head's mode for the feature-8 alert: 1 and *mode when the head reports one; this
// radio's heads report none, so it answers 0 like the fixed answers above.
u8 ui_head_mode_query(u32 *mode);
const UiMessage *ui_head_msg_ignore(const UiMessage *msg);

// Head arrangement (user functions 10, 13 and 14).
void ui_head_function_query(void);
void ui_head_arrangement_step(void);
void ui_head_arrangement_reset(void);
void ui_head_arrangement_restore(void);
void ui_head_arrangement_ensure(void);
u8 ui_head_arrangement_active(void);
u8 ui_head_arrangement_is_2(void);
u32 ui_head_arrangement_get(void);

// The power-down request a restart of the registry ends in (the radio features' one-shot request,
// wired at start by system/).
using UiShutdownRequestFn = void (*)(void);
void ui_head_set_shutdown_request(UiShutdownRequestFn fn);

// Event lines recorded by the registry.
enum : s32 {
    UI_HEAD_EVLOG_DUPLICATE_SLOT = 4141,  // a slot already registered: nothing changes
    UI_HEAD_EVLOG_NO_ROOM = 4147,         // a third head: refused
    UI_HEAD_EVLOG_KIND = 4082,            // an attach kind outside 0..5: type 0
    UI_HEAD_EVLOG_TYPE = 4150,            // a type without state record
    UI_HEAD_EVLOG_TYPE_MISMATCH = 4148,   // a second head of another type: restart
    UI_HEAD_EVLOG_NOT_READY = 4100,       // a lookup before the first head
    UI_HEAD_EVLOG_LAYOUT = 4170,          // a head type without a layout class
    UI_HEAD_EVLOG_NO_SHUTDOWN = 4171,     // a restart while no power-down request is wired
};
