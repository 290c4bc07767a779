// features/feat_pers.cpp
#include "features/feat_pers.h"

#include "features/feat_inhibit.h"

namespace {
// The small services' words.
struct SmallServices {
    u32 pending = 0;
    u8 start_flag = 0;
    u8 started = 0;
    CpsvcBatteryHook previous = nullptr;  // the gauge's hook before the services' own
};
SmallServices g;
}  // namespace

// The battery gauge has no report slot in this radio, so no hook is put there and there is no
// previous hook to hand back.
CpsvcBatteryHook cpsvc_install_battery_hook(void) { return nullptr; }
void cpsvc_init_indications(CpsvcBatteryHook previous) {
    g = SmallServices{};
    g.previous = previous;
}
void cpsvc_clear_pending(void) { g.pending = 0; }
void cpsvc_set_start_flag(u8 flag) { g.start_flag = flag; }
void cpsvc_mark_started(void) { g.started = 1; }
u8 cpsvc_started(void) { return g.started; }
u8 cpsvc_start_flag(void) { return g.start_flag; }

u32 feat_read_inhibit_state(void) {
    u32 state = 0;
    feat_inhibit_state(&state);
    return state == FEAT_INHIBIT_TEMPORARY || state == FEAT_INHIBIT_PERMANENT ? state : 0;
}
// The packet-data subsystem's personality query carries no SUID for the small services to
// announce, so no notice follows it.
void feat_post_suid_notice(u32) {}
