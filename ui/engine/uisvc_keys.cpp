// ui/engine/uisvc_keys.cpp
#include "ui/engine/uisvc_keys.h"

// MINIMAL BODY until the front-panel keys are built: no key is fitted.
void uisvc_keys_init(void) {}
// MINIMAL BODY until the front-panel keys are built: the change is dropped.
void uisvc_on_key_change(u32, u32) {}
// MINIMAL BODY until the front-panel keys are built: nothing is sent.
void uisvc_send_key_event(u32, u32, u8) {}
// MINIMAL BODY until the front-panel keys are built: no key has a code.
u32 uisvc_key_to_code(u32, u32 *group, u32 *code) {
    *group = 0;
    *code = 0;
    return 0;
}
// MINIMAL BODY until the front-panel keys are built: no key.
u32 uisvc_key_from_code(u32, u32) { return 0; }
// MINIMAL BODY until the front-panel keys are built: unchanged.
u32 uisvc_key_swap(u32 key, u32) { return key; }
// MINIMAL BODY until the front-panel keys are built: not kept.
void uisvc_key_swap_taken(u8) {}
// MINIMAL BODY until the front-panel keys are built: not fitted.
u32 uisvc_key_state(u32) { return 4; }
// MINIMAL BODY until the front-panel keys are built: not fitted.
u32 uisvc_key_flags(u32) { return 0; }
// MINIMAL BODY until the front-panel keys are built: not available.
u32 uisvc_key10_available(void) { return 0; }
// MINIMAL BODY until the front-panel keys are built: nothing.
void uisvc_key10_force(void) {}
// MINIMAL BODY until the front-panel keys are built: not available.
u32 uisvc_key20_available(void) { return 0; }
u32 uisvc_key21_available(void) { return 0; }
u32 uisvc_key22_available(void) { return 0; }
// MINIMAL BODY until the front-panel keys are built: nothing is sent or handled.
void uimsg_send_key_query(void) {}
void uisvc_on_key_query(const TaskMessage *) {}
void uisvc_on_key_report(const TaskMessage *) {}
void uimsg_send_keypad_control(u8, u8) {}
void uisvc_on_keypad_control(const TaskMessage *) {}
void uisvc_set_keypad_backlight(u32) {}
void uimsg_send_keypad_curve(const u8 *) {}
void uisvc_on_keypad_curve(const TaskMessage *) {}
