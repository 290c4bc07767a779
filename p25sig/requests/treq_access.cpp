// p25sig/requests/treq_access.cpp: the request queue's client of the data services' access
// arbiter.
#include <cstring>

#include "hooks/fatal.h"
#include "net/dsvc_access.h"
#include "p25sig/requests/treq.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

constexpr u32 kDataAccessFollows = 2;

struct Access {
    u32 state;
    u32 owner;
    u32 priority;
    TreqAccessCallback callback;
    u8 scan_resume;
};
Access g;

void on_granted(void);
void on_taken_away(void);
void on_released(void);
DsvcClient g_client{on_granted, on_taken_away, on_released, 0, 0xFF};

void release(void) {
    g.state = TREQ_ACC_IDLE;
    if (g.scan_resume != 0) {
        g.scan_resume = 0;
        treq_app_ops().scan_resume();
    }
    g.owner = 0;
    dsvc_post_client_release(&g_client);
    TreqAccessCallback cb = g.callback;
    if (cb != nullptr) {
        g.callback = nullptr;
        cb(0);
    }
}

void grant(void) {
    g.state = TREQ_ACC_GRANTED;
    TreqAccessCallback cb = g.callback;
    if (cb != nullptr) {
        g.callback = nullptr;
        cb(1);
    }
}

void on_data_access(u32 answer) {
    if (g.state != TREQ_ACC_DATA_WAIT) {
        return;
    }
    if (answer == 0) {
        g.scan_resume = 1;
        grant();
    } else {
        release();
    }
}

void data_access_answer(void *payload) {
    u32 answer;
    std::memcpy(&answer, payload, sizeof answer);
    on_data_access(answer);
}

// The service-request manager may answer from its own path: the answer is taken in the PERS task.
void post_data_access(u32 answer) {
    void *p = msg_alloc_call(TASK_PERS, data_access_answer, sizeof answer);
    std::memcpy(p, &answer, sizeof answer);
    msg_post(TASK_PERS);
}

// The arbiter's callbacks run in the PERS task; the arbiter serves one request of this client at
// a time, so its answers belong to the owner of the moment.
void on_granted(void) {
    if (g.state != TREQ_ACC_REQUESTED) {
        return;
    }
    if (treq_app_ops().trunk_link_ready() != 0) {
        grant();
        return;
    }
    g.state = TREQ_ACC_DATA_WAIT;
    const u32 r = treq_app_ops().data_access(post_data_access);
    if (r != kDataAccessFollows) {
        on_data_access(r);
    }
}
void on_taken_away(void) {
    if (g.state == TREQ_ACC_REQUESTED || g.state == TREQ_ACC_GRANTED) {
        release();
    }
}
void on_released(void) {
    if (g.state == TREQ_ACC_REQUESTED) {
        release();
    }
}

}  // namespace

void treq_access_request(TreqAccessCallback callback, u32 priority, u32 sequence) {
    switch (g.state) {
    case TREQ_ACC_IDLE:
        if (priority == 0) {
            fatal(TREQ_FATAL_ACCESS, 0, SYS_HERE());
        }
        g.callback = callback;
        g.priority = priority;
        g.owner = sequence;
        g.state = TREQ_ACC_REQUESTED;
        dsvc_post_client_request(&g_client, priority);
        return;
    case TREQ_ACC_GRANTED: callback(1); return;
    default:
        if (sequence != g.owner) {
            fatal(TREQ_FATAL_ACCESS, sequence, SYS_HERE());
        }
        return;
    }
}

void treq_access_release(void) {
    g.callback = nullptr;
    if (g.state != TREQ_ACC_IDLE) {
        release();
    }
}

u32 treq_access_state(void) { return g.state; }

void treq_access_reset_for_tests(void) {
    g = Access{};
    g_client.slot = 0xFF;
}
