// net/sndcp_post.h: SNDCP runs in the PERS task; a value handed over from another task is copied
// into a posted call there and read back by the call (the IP bearer posts to its link's task the
// same way).
// Calls: any task.
#pragma once
#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

template <typename T>
void sndcp_post_to(u32 task, const T &value, MsgCallFn fn) {
    void *p = msg_alloc_call(task, fn, sizeof(T));
    std::memcpy(p, &value, sizeof(T));
    msg_post(task);
}

template <typename T>
void sndcp_post_pers(const T &value, MsgCallFn fn) {
    sndcp_post_to(TASK_PERS, value, fn);
}

template <typename T>
T sndcp_posted(const void *payload) {
    T v;
    std::memcpy(&v, payload, sizeof v);
    return v;
}
