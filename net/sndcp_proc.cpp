// net/sndcp_proc.cpp: SNDCP context procedures (PERS task).
#include "net/sndcp_proc.h"

#include <cstring>

#include "net/sndcp_mm.h"
#include "net/sndcp_s1.h"
#include "runtime/message.h"
#include "runtime/task.h"

// MINIMAL BODY until the context procedures are built: no activation can be negotiated, so an
// activation outside CLOSED ends (in a later call of the PERS task) without an answer from the
// network.
u32 sndcp_queue_activation(const SndcpActivationBody *body) {
    if (sndcp_mm_get_state() == SNDCP_MM_CLOSED) {
        return 0;
    }
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            SndcpActivationBody b;
            std::memcpy(&b, payload, sizeof b);
            b.completion(b.pending, 1, SNDCP_REASON_NO_RESPONSE, 0, 0);
        },
        sizeof *body);
    std::memcpy(p, body, sizeof *body);
    msg_post(TASK_PERS);
    return 1;
}

// MINIMAL BODY until the context procedures are built: there is no guard timer.
bool sndcp_guard_running(void) { return false; }

// MINIMAL BODY until the context procedures are built: there is no guard timer.
void sndcp_guard_delete(void) {}

// MINIMAL BODY until the context procedures are built: nothing is ever busy or queued.
bool sndcp_proc_or_data_busy(void) { return false; }

namespace {
u8 g_hold[2];
}  // namespace

// MINIMAL BODY until the context procedures are built: the flags are kept; nothing is scheduled.
void sndcp_hold(u32 which) {
    if (which < 2) {
        g_hold[which] = 1;
    }
}

// MINIMAL BODY until the context procedures are built: the flag is cleared; nothing waits to be
// scheduled.
void sndcp_release_hold(u32 which) {
    if (which < 2) {
        g_hold[which] = 0;
    }
}

// MINIMAL BODY until the context procedures are built: the flag as the last call left it.
bool sndcp_held(u32 which) { return which < 2 && g_hold[which] != 0; }
