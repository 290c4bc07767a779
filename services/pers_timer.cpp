// services/pers_timer.cpp
#include "services/pers_timer.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

namespace {

struct Expiry {
    PersTimer *timer;
    u32 gen;
};

void on_expiry(void *payload) {
    Expiry e;
    std::memcpy(&e, payload, sizeof e);
    if (e.gen == e.timer->gen.load()) {
        e.timer->fn();
    }
}

// The expiry goes to the PERS task with the generation of the moment.
void post_expiry(PersTimer *t) {
    const Expiry e{t, t->gen.load()};
    void *p = msg_alloc_call(TASK_PERS, on_expiry, sizeof e);
    std::memcpy(p, &e, sizeof e);
    msg_post(TASK_PERS);
}

// In the alarm's context.
void alarm(uintptr_t *arg) { post_expiry(reinterpret_cast<PersTimer *>(*arg)); }

}  // namespace

void pers_timer_start(PersTimer &t, u32 ms) {
    if (t.timer == nullptr) {
        t.timer = tmr_create_callback_arg(alarm, reinterpret_cast<uintptr_t>(&t));
    }
    ++t.gen;
    tmr_start(t.timer, ms);
}

void pers_timer_stop(PersTimer &t) {
    ++t.gen;
    if (t.timer != nullptr) {
        tmr_stop(t.timer);
    }
}

void pers_timer_expire_now(PersTimer &t) { post_expiry(&t); }

bool pers_timer_running(const PersTimer &t) {
    return t.timer != nullptr && tmr_is_running(t.timer) != 0;
}

void pers_timer_delete(PersTimer &t) {
    ++t.gen;
    if (t.timer != nullptr) {
        tmr_delete(&t.timer);
    }
}
