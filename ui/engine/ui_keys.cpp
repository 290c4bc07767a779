// ui/engine/ui_keys.cpp
#include "ui/engine/ui_keys.h"

// MINIMAL BODY until the key-press slots are built: no slot, no event.
void ui_keys_init(void) {}
// MINIMAL BODY until the key-press slots are built: the report is dropped.
void ui_key_input_ext(u32, u32, u8, u8) {}
// MINIMAL BODY until the key-press slots are built: the report is dropped.
void ui_key_input(u32, u32, u8) {}
// MINIMAL BODY until the key-press slots are built: the report is dropped.
void ui_key_report(u32, u32, u8) {}
// MINIMAL BODY until the key-press slots are built: the message is dropped.
void ui_key_from_input(const TaskMessage *) {}
// MINIMAL BODY until the key-press slots are built: the message is dropped.
void ui_key_timer_message(const TaskMessage *) {}
// MINIMAL BODY until the key-press slots are built: the message is dropped.
void ui_progkey_override(const TaskMessage *) {}
// MINIMAL BODY until the key-press slots are built: the flag is not kept.
void ui_progkeys_set_configured(u8) {}
// MINIMAL BODY until the key-press slots are built: configured.
u8 ui_progkeys_configured(void) { return 1; }
// MINIMAL BODY until the key-press slots are built: nothing.
void ui_progkey_reevaluate(u32) {}
// MINIMAL BODY until the key-press slots are built: code 17 + index.
u32 ui_progkey_code(u32 index, u32 *code) {
    *code = index < UI_KEY_PROG_COUNT ? UI_KEY_PROG_FIRST + index : UI_KEY_PROG_FIRST;
    return index < UI_KEY_PROG_COUNT ? 1 : 0;
}
// MINIMAL BODY until the key-press slots are built: nothing.
void ui_key24_local_event(u32) {}
