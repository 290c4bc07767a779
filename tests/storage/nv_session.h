// tests/storage/nv_session.h: NV sessions from a scenario in a booted radio (tests and the NV
// benchmark).
#pragma once
#include "platform/kernel/kernel.h"
#include "storage/nv_store.h"

namespace nvsession {

// Opens a session as soon as the DATABASE init hook has loaded the store.
inline void session_when_loaded() {
    while (!nv_begin()) {
        kthread_delay(1);
    }
}

inline KSem g_saved;
inline NvCompletion g_completion;
inline void saved(NvCompletion *, void *) { ksem_post(&g_saved); }

// Closes the session and waits until the save that holds its changes is on flash.
inline void end_and_wait_for_flash() {
    ksem_init(&g_saved, 0);
    g_completion = {nullptr, nullptr, saved};
    nv_end(&g_completion);
    ksem_wait(&g_saved);
}

}  // namespace nvsession
