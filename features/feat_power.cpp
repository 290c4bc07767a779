// features/feat_power.cpp
#include "features/feat_power.h"

#include "runtime/message.h"
#include "system/powerdown.h"
#include "runtime/task.h"

namespace {
bool g_requested = false;

void feat_power_down(void *) { sys_power_down(false); }
}  // namespace

// MINIMAL BODY until features/ is built: the PERS task powers down at once, with no announcement
// and no wait for calls in progress.
void feat_request_shutdown(void) {
    if (g_requested) {
        return;
    }
    g_requested = true;
    msg_post_call(TASK_PERS, feat_power_down);
}
