// tests/services/call_events.h: the user's call events (0x1C0F: the kind in bytes 12-15, the code
// in 16-19) that the PERS task was sent, for the tests of the services that report them.
#pragma once
#include <vector>

#include "platform/byteorder.h"
#include "runtime/message.h"

struct CallEvent {
    u32 kind;
    u32 code;
    bool operator==(const CallEvent &) const = default;
};

// The events seen, in order; a test clears them in its set-up.
inline std::vector<CallEvent> g_events;

// A PERS task handler that keeps the call events and ignores every other message.
inline void keep_call_events(TaskMessage *m) {
    if (m->id == 0x1C0F) {
        const u8 *b = reinterpret_cast<const u8 *>(m);
        g_events.push_back({be32_get(b + 12), be32_get(b + 16)});
    }
}
