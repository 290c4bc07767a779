// keys/kfl_link.cpp: the key-fill text link.
#include "keys/kfl_link.h"

namespace {
u32 g_events;
u32 g_last;
}  // namespace

// MINIMAL BODY until the key-fill text link is built: the event is noted, nothing is sent.
void kfl_link_event(u32 code) {
    ++g_events;
    g_last = code;
}

u32 kfl_link_events_for_tests(u32 *last) {
    if (last != nullptr) {
        *last = g_last;
    }
    return g_events;
}
void kfl_link_reset_for_tests(void) {
    g_events = 0;
    g_last = 0;
}
