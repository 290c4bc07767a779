// features/feat_persinit.cpp
#include "features/feat_persinit.h"

namespace {
constexpr u32 LISTENERS = 8;
FeatPersinitListener g_listeners[LISTENERS];
}  // namespace

// MINIMAL BODY until the PERS start-up listener list is built: a fixed table of eight listeners
// without its lock; a ninth is not kept.
void feat_persinit_add_listener(FeatPersinitListener listener) {
    for (FeatPersinitListener &l : g_listeners) {
        if (l == listener) {
            return;
        }
    }
    for (FeatPersinitListener &l : g_listeners) {
        if (l == nullptr) {
            l = listener;
            return;
        }
    }
}

// MINIMAL BODY until the PERS start-up listener list is built (see feat_persinit_add_listener).
void feat_persinit_remove_listener(FeatPersinitListener listener) {
    for (FeatPersinitListener &l : g_listeners) {
        if (l == listener) {
            l = nullptr;
        }
    }
}

// MINIMAL BODY until the PERS start-up listener list is built (see feat_persinit_add_listener).
void feat_persinit_notify(u32 value) {
    for (FeatPersinitListener l : g_listeners) {
        if (l != nullptr) {
            l(value);
        }
    }
}

void feat_persinit_reset_for_tests(void) {
    for (FeatPersinitListener &l : g_listeners) {
        l = nullptr;
    }
}
