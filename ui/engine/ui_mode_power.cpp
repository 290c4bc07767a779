// ui/engine/ui_mode_power.cpp
#include "ui/engine/ui_modes.h"

#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_mode_common.h"

// MINIMAL BODY until the power-down, shutdown and off modes are built: no power-down sequence runs.
void ui_powerdown_enter(void) {}

// MINIMAL BODY until the power-down, shutdown and off modes are built: nothing to stop.
void ui_powerdown_leave(void) {}

// MINIMAL BODY until the power-down, shutdown and off modes are built:
// messages go to the base operation.
void ui_powerdown_message(TaskMessage *message) { ui_mode_message_base(message); }

// MINIMAL BODY until the power-down, shutdown and off modes are built: no indicator is suppressed.
void ui_startwait_enter(void) {}

// MINIMAL BODY until the power-down, shutdown and off modes are built:
// keys go to the common notify operation.
void ui_startwait_key(TaskMessage *key_event) { ui_mode_key_base(key_event); }

// MINIMAL BODY until the power-down, shutdown and off modes are built: no shutdown display runs.
void ui_shutdown_enter(void) {}

// MINIMAL BODY until the power-down, shutdown and off modes are built: keys are ignored.
void ui_off_key(TaskMessage *) {}

// MINIMAL BODY until the power-down, shutdown and off modes are built: messages are ignored.
void ui_off_message(TaskMessage *) {}

// MINIMAL BODY until the power-down, shutdown and off modes are built: the engine enters mode 1.
void ui_enter_powerdown(void) { ui_set_mode(UI_MODE_POWER_DOWN, 0); }

// MINIMAL BODY until the power-down, shutdown and off modes are built: the engine enters mode 1.
void ui_enter_powerdown_by_radio(void) { ui_set_mode(UI_MODE_POWER_DOWN, 0); }

// MINIMAL BODY until the power-down, shutdown and off modes are built: the engine enters mode 10.
void ui_enter_shutdown(u32) { ui_set_mode(UI_MODE_SHUTDOWN, 0); }

// MINIMAL BODY until the power-down, shutdown and off modes are built: the engine enters mode 10.
void ui_shutdown_request(void) { ui_set_mode(UI_MODE_SHUTDOWN, 0); }

// MINIMAL BODY until the power-down, shutdown and off modes are built: the power key does nothing.
void ui_power_key_held(void) {}

// MINIMAL BODY until the power-down, shutdown and off modes are built: nothing waits for it.
void ui_powerdown_display_off_ack(void) {}

// MINIMAL BODY until the power-down, shutdown and off modes are built: nothing waits for it.
void ui_powerdown_finish(void) {}

// MINIMAL BODY until the power-down, shutdown and off modes are built: no timer runs.
void ui_power_key_timer_start(void) {}

// MINIMAL BODY until the power-down, shutdown and off modes are built:
// no key confirms a power-down.
u32 ui_power_confirm_check(u32) { return 0; }

// MINIMAL BODY until the power-down, shutdown and off modes are built: no timer runs.
void ui_power_key_timer_stop(void) {}

// MINIMAL BODY until the power-down, shutdown and off modes are built: no confirmation is set up.
void ui_power_confirm_load(void) {}
