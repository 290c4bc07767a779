// features/feat_pers.h: what the PERS task asks of the radio features: the PERS listener list,
// the small services' indications and start flags, the inhibit state and the timer feature.
//
// Calls: the PERS task, except where said.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The small services: the battery gauge's report hook (answers the previous hook) and the
// indications started with it.
using CpsvcBatteryHook = void (*)(u32 level);
CpsvcBatteryHook cpsvc_install_battery_hook(void);
void cpsvc_init_indications(CpsvcBatteryHook previous);
void cpsvc_clear_pending(void);
void cpsvc_set_start_flag(u8 flag);
void cpsvc_mark_started(void);
u8 cpsvc_started(void);     // 1 once marked started
u8 cpsvc_start_flag(void);  // the stored start flag

// Radio inhibit as the start report gives it: 1 or 2, anything else 0.
u32 feat_read_inhibit_state(void);
// The notice of the packet-data subsystem's personality query.
void feat_post_suid_notice(u32 value);
void feat_timer_feature_event(u32 event);
// Starts the configured timer feature.
void feat_timer_feature_init(void);


// Restarts the timer feature when it is enabled.
void feat_timer_feature_restart(u32 zero);
