// p25sig/services/svc_query.cpp
#include "p25sig/services/svc_query.h"

#include "runtime/message.h"
#include "runtime/task.h"

namespace {
SvcQueryCallback g_callback = nullptr;
}  // namespace

// MINIMAL BODY until the supplementary-service query is built: answered at once with 0 (a
// deferred call of the PERS task), unless withdrawn before.
void svc_status_query_start(u32, u32, SvcQueryCallback callback) {
    g_callback = callback;
    msg_post_call(TASK_PERS, [](void *) {
        const SvcQueryCallback fn = g_callback;
        g_callback = nullptr;
        if (fn != nullptr) {
            fn(0);
        }
    });
}

// MINIMAL BODY until the supplementary-service query is built: the callback is forgotten.
void svc_status_query_cancel(SvcQueryCallback callback) {
    if (g_callback == callback) {
        g_callback = nullptr;
    }
}
