// net/pdnet_link.cpp: the users of the packet-data link.
#include "net/pdnet_link.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

namespace {

struct User {
    PdnetLinkEventFn on_event;
    PdnetLinkOpenFn on_open_result;
    PdnetLinkClosedFn on_closed;
};
struct Links {
    User users[2];
    u32 current;  // 0 none
    u8 held;
    PdnetLinkTraceEntry trace[PDNET_LINK_TRACE];
    u32 count;
};
Links g;

void trace(u8 operation, u32 user, u32 argument) {
    if (g.count == PDNET_LINK_TRACE) {
        std::memmove(&g.trace[0], &g.trace[1], sizeof g.trace[0] * (PDNET_LINK_TRACE - 1));
        --g.count;
    }
    g.trace[g.count++] = PdnetLinkTraceEntry{operation, static_cast<u8>(user),
                                             static_cast<u8>(argument)};
}
User *user_of(u32 user) { return user == 1 || user == 2 ? &g.users[user - 1] : nullptr; }

void opened(void *payload) {
    u32 user;
    std::memcpy(&user, payload, sizeof user);
    User *u = user_of(user);
    if (u != nullptr && u->on_open_result != nullptr) {
        u->on_open_result(0);
    }
}
void closed(void *payload) {
    u32 user;
    std::memcpy(&user, payload, sizeof user);
    User *u = user_of(user);
    if (u != nullptr && u->on_closed != nullptr) {
        u->on_closed();
    }
}
void post(MsgCallFn fn, u32 user) {
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof user);
    std::memcpy(p, &user, sizeof user);
    msg_post(TASK_PERS);
}

}  // namespace

u8 pdnet_link_user_register(u32 user, PdnetLinkEventFn on_event, PdnetLinkOpenFn on_open_result,
                            PdnetLinkClosedFn on_closed) {
    trace(1, user, 0);
    User *u = user_of(user);
    if (u == nullptr) {
        return 0;
    }
    *u = User{on_event, on_open_result, on_closed};
    return 1;
}

void pdnet_link_user_unregister(u32 user) {
    trace(2, user, 0);
    User *u = user_of(user);
    if (u != nullptr) {
        *u = User{};
    }
    if (g.current == user) {
        g.current = 0;
    }
}

// MINIMAL BODY until the packet-data link is built: the link opens at once for the user, as a
// call of the PERS task.
void pdnet_link_user_open(u32 user) {
    trace(3, user, 0);
    if (user_of(user) == nullptr) {
        return;
    }
    g.current = user;
    if (g.held == 0) {
        post(opened, user);
    }
}

// MINIMAL BODY until the packet-data link is built: the link closes at once.
void pdnet_link_user_stop(u32 user) {
    trace(4, user, 0);
    if (user_of(user) == nullptr) {
        return;
    }
    if (g.current == user) {
        g.current = 0;
    }
    if (g.held == 0) {
        post(closed, user);
    }
}

// MINIMAL BODY until the packet-data link is built: commands reach no link.
void pdnet_link_user_command(u32 user, u32 command) { trace(5, user, command); }

u32 pdnet_link_trace_for_tests(PdnetLinkTraceEntry *out, u32 max) {
    const u32 n = g.count < max ? g.count : max;
    std::memcpy(out, &g.trace[g.count - n], sizeof out[0] * n);
    return n;
}
void pdnet_link_hold_for_tests(u8 held) { g.held = held; }
void pdnet_link_reset_for_tests(void) { g = Links{}; }
