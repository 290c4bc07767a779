// features/feat_pers.cpp
#include "features/feat_pers.h"

#include "features/feat_inhibit.h"

// MINIMAL BODY until the radio features are built: no hook is installed.
CpsvcBatteryHook cpsvc_install_battery_hook(void) { return nullptr; }
// MINIMAL BODY until the radio features are built: no indications.
void cpsvc_init_indications(CpsvcBatteryHook) {}
// MINIMAL BODY until the radio features are built: nothing is pending.
void cpsvc_clear_pending(void) {}
// MINIMAL BODY until the radio features are built: the flag is not kept.
void cpsvc_set_start_flag(u8) {}
// MINIMAL BODY until the radio features are built: nothing is started.
void cpsvc_mark_started(void) {}

u32 feat_read_inhibit_state(void) {
    u32 state = 0;
    feat_inhibit_state(&state);
    return state == FEAT_INHIBIT_TEMPORARY || state == FEAT_INHIBIT_PERMANENT ? state : 0;
}
// MINIMAL BODY until the radio features are built: no notice.
void feat_post_suid_notice(u32) {}
