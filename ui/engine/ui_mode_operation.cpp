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
