// ui/engine/ui_key_table.h: the programmable-key table of a control head and the key lamps.
//
// Each head of type 0, 1 or 2 has sixteen keys; each key has four slots that carry a function
// (the function code, 0..99): configured slots (type 2) are filled from the programmed
// configuration when the head attaches, radio-assigned slots (type 1) by UI message 0x1C77.
// Three code spaces meet here: feature numbers (1..54, the radio side's), action codes (1..54,
// the configuration's) and function codes; table A maps features, table B actions to functions.
//
// Key lamps: keys 0 to 3 have lamps (UI events 126 to 129). A feature's lamp change for a head
// whose table the radio side has not completed yet is queued (32 entries, one per function and
// head, the last state kept) and replayed when 0x1C77 arrives for the current head.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 UI_KEY_SLOT_COUNT = 4;
constexpr u32 UI_KEY_LABEL_BYTES = 81;  // 80 bytes of text and the terminator
constexpr u32 UI_KEY_TEXT_BYTES = 17;   // 16 bytes of text and the terminator
constexpr u32 UI_KEY_NONE = 16;         // ui_key_find_function: no key carries the function
constexpr u32 UI_LAMP_QUEUE_MAX = 32;

struct UiKeySlot {
    u16 assignment_id;
    u32 assignment_type;  // 1 radio-assigned, 2 configured, other: empty
    u32 function;         // function code
    u16 param1;
    u16 param2;
};
// One key; the slots are kept in the order slot 3, 2, 0, 1 (the order of preference).
struct UiKeyEntry {
    char label[UI_KEY_LABEL_BYTES];
    UiKeySlot slots[UI_KEY_SLOT_COUNT];
    char text[UI_KEY_TEXT_BYTES];
    u32 value_a;
    u32 value_b;
};

// Slot flags: slot 0 gives 4, slot 1 gives 8, slot 2 gives 1, slot 3 gives 2.
constexpr u32 UI_KEY_FLAG_SLOT0 = 4;
constexpr u32 UI_KEY_FLAG_SLOT1 = 8;
constexpr u32 UI_KEY_FLAG_SLOT2 = 1;
constexpr u32 UI_KEY_FLAG_SLOT3 = 2;

// The tables.
u32 ui_feature_function(u32 feature);  // table A: feature number to function code (else 0)
u32 ui_position_function(u32 action);  // table B: action code to function code (else 0)
u8 ui_lamp_function_has_state(u32 function);

// The table.
void ui_key_table_alloc(void **out);  // sixteen zeroed entries from the heap
// Builds head index's table (zeroed by the caller) for the head's attach kind: kind 1 loads the
// keys of head type 2, any other kind those of head type 1.
void ui_key_table_load(u8 *table, u32 kind, u8 index);
// Key key (0..15) of head index's table; null when the head or its table is missing.
UiKeyEntry *ui_key_entry(u8 index, u32 key);
// The slot of a key by slot number (0..3).
UiKeySlot *ui_key_slot(UiKeyEntry *entry, u32 slot);
// At engine start: both heads' tables not ready, the key-text marks and the pending key text
// cleared, the lamp queue emptied.
void ui_keys_reset_flags(void);
// The head type of the current head's keys: 2 while the radio kind is 1, else 1 (as loading).
u32 ui_key_head_type(void);

// Messages.
void ui_key_functions_request(u8 node);                      // a head announced itself (0x1C6B)
void ui_key_functions_message(const TaskMessage *message);  // 0x1C77
void ui_key_set_label(const TaskMessage *message);          // 0x1D89
void ui_key_state_message(const TaskMessage *message);      // 0x1C9B

// Lamps.
void ui_lamp_on(u32 feature, u8 node);
void ui_lamp_off(u32 feature, u8 node);
// The last state asked for a feature number (1..54) of a node (0..31), shown or queued.
u8 ui_lamp_is_on(u32 feature, u8 node);
void ui_lamp_on_by_position(u32 action);
void ui_lamp_off_by_position(u32 action);
void ui_lamp_apply(u32 function, u8 on);
void ui_lamp_queue(u32 function, u8 on, u8 head);
void ui_lamp_replay(u8 head);
u32 ui_lamp_queue_count(void);
void ui_key_lamp_on(u32 key);
void ui_key_lamp_off(u32 key);
void ui_key_lamp_on_alert(u32 key, u8 quiet);
void ui_key_lamp_off_alert(u32 key, u8 quiet);

// Queries on the current head's table.
u8 ui_key_has_function(u32 key, u32 function, u32 *flags);
// 1 when one of the key's slots carries {type, function}.
u8 ui_key_slot_has_entry(u32 key, u32 type, u32 function);
u8 ui_key_find_function(u32 function, u8 *key, u32 *flags);
u16 ui_key_slot_param1(u32 key, u32 flags);
u16 ui_key_slot_param2(u32 key, u32 flags);
// The selector key: the first key of the current head carrying function 16 whose chosen slot has
// param2 1 to 3. Its param1 is the selector's value; without one, the running selection's value.
u8 ui_key_find_selector(u8 *key, u16 *param1);
u8 ui_key_selector_value(u16 *out);
u8 ui_key_selector_present(void);
// Writes param1 of every function-16 slot of the head's selector key; without a selector key the
// value goes to the selection.
void ui_key_selector_set(u16 value, u8 head);
u32 ui_key_slot_function0(u8 head, u32 key);
u32 ui_key_slot_function1(u8 head, u32 key);
u32 ui_key_slot_function2(u8 head, u32 key);
u32 ui_key_slot_function3(u8 head, u32 key);
void ui_key_copy_label(u8 head, u32 key, char *out, u32 size);
u32 ui_key_label_value(u8 head, u32 key, u32 which);
u8 ui_key_copy_name(u8 flag, u32 key, char *out, u32 size);
u8 ui_head_has_key_table(u8 head);
u8 ui_head_keys_ready(u8 head);

// What 0x1C77 remembered for the key actions: the confirm-key id (slot 2 with function 25), the
// text key (slot 3 with function 24) and the pending key text of 0x1C9B.
u8 ui_key_confirm_id(u16 *id);
u8 ui_key_text_pending(u32 *key, const char **text);

enum : s32 {
    UI_KEY_EVLOG_LAMP_QUEUE_FULL = 2791,  // a lamp change was lost (function, head)
    UI_KEY_EVLOG_REQUEST_CUT = 2792,      // more than 64 radio-assigned slots (count, head type)
    UI_KEY_EVLOG_NO_SLOT = 2793,          // a slot's param1 asked without a flag (key)
};
