// tests/support/task_call.h: a test's code run as a deferred call in one of the firmware's tasks
// (posted; the caller then lets the kernel run).
#pragma once
#include <cstring>
#include <functional>

#include "runtime/message.h"

inline void post_call_to_task(u32 task, std::function<void()> body) {
    auto *fn = new std::function<void()>(std::move(body));
    void *p = msg_alloc_call(task, [](void *payload) {
        std::function<void()> *f;
        std::memcpy(&f, payload, sizeof f);
        (*f)();
        delete f;
    }, sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    msg_post(task);
}
