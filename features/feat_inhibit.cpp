// features/feat_inhibit.cpp
#include "features/feat_inhibit.h"

namespace {
bool g_active = false;
bool g_permanent = false;
}  // namespace

// MINIMAL BODY until the radio inhibit is built: the radio is inhibited only when a test says so.
u32 feat_inhibit_state(u32 *state) {
    const u32 s = g_permanent ? 2 : g_active ? 1 : 0;
    if (state != nullptr) {
        *state = s;
    }
    return s != 0 ? 1 : 0;
}
bool feat_inhibit_active(void) { return feat_inhibit_state(nullptr) != 0; }
bool feat_inhibit_permanent(void) { return g_permanent; }
// MINIMAL BODY until the radio inhibit is built: nothing is written.
u32 feat_inhibit_set(u32 state, u32) { return state; }
u32 feat_inhibit_retry(void) { return feat_inhibit_state(nullptr); }
bool feat_inhibit_pending(void) { return false; }
u32 feat_inhibit_clear_by_command(bool) { return FEAT_INHIBIT_NOT_WRITTEN; }
void feat_inhibit_add_listener(FeatInhibitListener) {}
void feat_inhibit_remove_listener(FeatInhibitListener) {}

void feat_inhibit_set_for_tests(bool active, bool permanent) {
    g_active = active;
    g_permanent = permanent;
}
u32 feat_inhibit_listener_capacity(void) { return 0; }
u32 feat_inhibit_listener_count(void) { return 0; }
