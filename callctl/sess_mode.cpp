// callctl/sess_mode.cpp
#include "callctl/sess_mode.h"

// MINIMAL BODY until the mode manager is built: no mode registers, nothing is ever active.
u32 sess_register_mode(u32 index, const ModeOps *) { return index > 3 ? 2 : 0; }
const ModeOps *sess_get_mode_ops(u32) { return nullptr; }
u32 sess_get_active_mode(void) { return SESS_MODE_NONE; }
void sess_modes_reset(void) {}
u32 sess_set_mode_event_hook(SessModeEventHook) { return 0; }
u32 sess_modes_start(u32) { return 2; }
u32 sess_modes_activate(u32, ChannelRequest *, SessModeCompletion) { return 2; }
u32 sess_modes_deactivate(SessModeCompletion) { return 2; }
u32 sess_modes_stop(u32) { return 2; }
void sess_mode_event(u32, u32, u32) {}
void sess_mode_tx_start(const SessTxRecord *) {}
void sess_mode_tx_stop(const SessTxRecord *) {}
void sess_mode_tx_abort(void) {}
u8 sess_mode_is_busy(void) { return 0; }
void sess_modes_notify_active(u32) {}
void sess_modes_notify(u32, u32) {}
void sess_register_periodic_source(u32, SessPeriodicQuery) {}
SessPeriodicView sess_periodic_view_for_tests(void) { return {-1, 0}; }
void sess_modes_reset_for_tests(void) {}
