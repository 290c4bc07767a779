// features/feat_persinit.cpp
#include "features/feat_persinit.h"

#include "platform/kernel/kernel.h"

namespace {

// The list is changed and read by the PERS task; the lock keeps a change from another task (a
// start hook registering early) from tearing a notification's copy.
KMutex g_lock;
bool g_ready = false;
FeatPersinitListener g_listeners[FEAT_PERSINIT_LISTENERS];

KMutex &lock(void) {
    KSchedGuard guard;
    if (!g_ready) {
        kmutex_init(&g_lock);
        for (FeatPersinitListener &l : g_listeners) {
            l = nullptr;
        }
        g_ready = true;
    }
    return g_lock;
}

bool listed(FeatPersinitListener listener) {
    KMutexGuard guard(lock());
    for (FeatPersinitListener l : g_listeners) {
        if (l == listener) {
            return true;
        }
    }
    return false;
}

}  // namespace

void feat_persinit_list_init(void) { (void)lock(); }

u32 feat_persinit_add_listener(FeatPersinitListener listener) {
    if (listener == nullptr) {
        return 0;
    }
    KMutexGuard guard(lock());
    for (FeatPersinitListener l : g_listeners) {
        if (l == listener) {
            return 1;
        }
    }
    for (FeatPersinitListener &l : g_listeners) {
        if (l == nullptr) {
            l = listener;
            return 1;
        }
    }
    return 0;
}

void feat_persinit_remove_listener(FeatPersinitListener listener) {
    KMutexGuard guard(lock());
    for (FeatPersinitListener &l : g_listeners) {
        if (l == listener) {
            l = nullptr;
        }
    }
}

void feat_persinit_notify(u32 value) {
    // The listeners run outside the lock, on the list as the notice found it: one may add or
    // remove listeners; one removed meanwhile is not called.
    FeatPersinitListener copy[FEAT_PERSINIT_LISTENERS];
    {
        KMutexGuard guard(lock());
        for (u32 i = 0; i < FEAT_PERSINIT_LISTENERS; ++i) {
            copy[i] = g_listeners[i];
        }
    }
    for (FeatPersinitListener l : copy) {
        if (l != nullptr && listed(l)) {
            l(value);
        }
    }
}

void feat_persinit_reset_for_tests(void) {
    KMutexGuard guard(lock());
    for (FeatPersinitListener &l : g_listeners) {
        l = nullptr;
    }
}
