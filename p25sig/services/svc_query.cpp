// p25sig/services/svc_query.cpp: the supplementary-service status query is a link wait of mode 1
// (the radio on the control channel, or on a traffic channel of a group call) with the query's
// limit as its time-out. The answer (1 reached, 0 not reached in time) is always delivered as a
// deferred call of the PERS task, never inside the start.
//
// One link wait runs at a time: while another user (the emergency alarm) holds it, the query is
// answered 0 at once rather than starting a second wait.
#include "p25sig/services/svc_query.h"

#include "p25sig/services/svc_alert.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {
SvcQueryCallback g_callback = nullptr;  // the query's client, null once answered or withdrawn
u8 g_waiting = 0;                       // 1 while the running link wait is the query's
u32 g_query = 0;                        // number of the current query; older answers are dropped

struct Answer {
    u32 query;
    u8 result;
};

void deliver(u8 result) {
    auto *p = static_cast<Answer *>(msg_alloc_call(TASK_PERS, [](void *payload) {
        const Answer a = *static_cast<const Answer *>(payload);
        if (a.query != g_query) {
            return;
        }
        const SvcQueryCallback fn = g_callback;
        g_callback = nullptr;
        if (fn != nullptr) {
            fn(a.result);
        }
    }, sizeof(Answer)));
    *p = Answer{g_query, result};
    msg_post(TASK_PERS);
}

void on_wait_result(u32 reached) {
    g_waiting = 0;
    deliver(static_cast<u8>(reached != 0 ? 1 : 0));
}
}  // namespace

void svc_status_query_start(u32 kind, u32 limit_ms, SvcQueryCallback callback) {
    if (g_waiting != 0) {
        // A second query replaces the first: its wait ends silently.
        g_callback = nullptr;
        g_waiting = 0;
        svc_linkwait_cancel();
    }
    ++g_query;
    g_callback = callback;
    if (svc_linkwait_active() != 0 || limit_ms == 0) {
        deliver(0);
        return;
    }
    g_waiting = 1;
    svc_linkwait_start(kind, limit_ms, on_wait_result);
}

void svc_status_query_cancel(SvcQueryCallback callback) {
    if (g_callback != callback) {
        return;
    }
    g_callback = nullptr;
    if (g_waiting != 0) {
        g_waiting = 0;
        svc_linkwait_cancel();
    }
}

void svc_status_query_reset_for_tests(void) {
    g_callback = nullptr;
    g_waiting = 0;
    ++g_query;
}
