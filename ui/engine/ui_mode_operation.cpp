// ui/engine/ui_mode_operation.cpp
#include "ui/engine/ui_modes.h"

#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/screens/scr_display.h"

// MINIMAL BODY until the operation start and normal modes are built: the screens start with the
// home screen; nothing else of the operation start runs.
void ui_opstart_enter(void) { scr_mode_enter(UI_MODE_OPERATION_START); }

// MINIMAL BODY until the operation start and normal modes are built:
// keys go to the start-wait notify operation.
void ui_opstart_key(TaskMessage *key_event) { ui_startwait_key(key_event); }

// MINIMAL BODY until the operation start and normal modes are built: the screens start with the
// home screen; nothing else of the normal mode's entry runs.
void ui_normal_enter(void) { scr_mode_enter(UI_MODE_NORMAL); }

// MINIMAL BODY until the operation start and normal modes are built:
// keys go to the common notify operation.
void ui_normal_key(TaskMessage *key_event) { ui_mode_key_base(key_event); }

// MINIMAL BODY until the operation start and normal modes are built: no key repeats.
u8 ui_normal_auto_repeat_mark(void) { return 0; }

// MINIMAL BODY until the operation start and normal modes are built: no report is sent.
void ui_send_radio_event_report(void) {}

// MINIMAL BODY until the normal mode's key routing is built: nothing is reported.
void ui_key_report(const KeyEventBody *) {}
// MINIMAL BODY until the normal mode's key routing is built: every key passes.
u8 ui_key_filter(u32, u32, u32) { return 1; }
// MINIMAL BODY until the normal mode's key routing is built: no lock follow-up.
void ui_key_after_report(u32, u32) {}
// MINIMAL BODY until the normal mode's key routing is built: key 23 does nothing.
void ui_key23_handle(const KeyEventBody *) {}
// MINIMAL BODY until the normal mode's key routing is built: the key is dropped.
void ui_key_inject(const KeyEventBody *) {}
// MINIMAL BODY until the normal mode's key routing is built: the keys stay the engine's.
void ui_screen_keys_19_20_set(void) {}
// MINIMAL BODY until the normal mode's key routing is built: the keys stay the engine's.
void ui_screen_keys_19_20_clear(void) {}
