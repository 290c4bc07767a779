// features/feat_power.cpp
#include "features/feat_power.h"

#include "hooks/evlog.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {
bool g_requested = false;
constinit FeatPowerDownLoopFn g_power_down_loop = nullptr;

void feat_power_down(void *) {
    if (g_power_down_loop == nullptr) {
        evlog_record(FEAT_POWER_EVLOG_NO_LOOP, __builtin_return_address(0), 0, 0);
        return;
    }
    g_power_down_loop(false);
}
}  // namespace

void feat_set_power_down_loop(FeatPowerDownLoopFn fn) { g_power_down_loop = fn; }

// MINIMAL BODY until features/ is built: the PERS task powers down at once, with no announcement
// and no wait for calls in progress.
void feat_request_shutdown(void) {
    if (g_requested) {
        return;
    }
    g_requested = true;
    msg_post_call(TASK_PERS, feat_power_down);
}
