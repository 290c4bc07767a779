// features/feat_testlink.cpp
#include "features/feat_testlink.h"

#include <algorithm>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "instrumentation/eclient.h"
#include "platform/byteorder.h"
#include "runtime/task.h"

namespace {

struct State {
    u16 current = TESTLINK_NONE;
    u32 request = TESTLINK_IDLE;
};
State g;

void status(u16 session, u8 code) {
    alignas(4) u8 m[12] = {};
    const TaskMessage head{sizeof m, TESTLINK_MSG_STATUS, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    std::memcpy(m + 8, &session, sizeof session);
    m[10] = code;
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

TestlinkAccessOps g_access{};

u32 be32_at(const TaskMessage *m, u32 offset) {
    return offset + 4 <= m->length ? be32_get(reinterpret_cast<const u8 *>(m) + offset) : 0;
}

void on_open(const TaskMessage *m) {
    const u32 session = be32_at(m, 12);
    if (session >= TESTLINK_NONE ||
        eclient_register(static_cast<u16>(session), 0, feat_testlink_on_event) == ECLIENT_NONE) {
        evlog_record_input(TESTLINK_EV_REGISTER, SYS_HERE(), session, 0);
        return;
    }
    status(static_cast<u16>(session), TESTLINK_REGISTERED);
}

void on_close(const TaskMessage *m) {
    const u32 session = be32_at(m, 12);
    if (session != g.current) {
        status(static_cast<u16>(std::min<u32>(session, 0xFFFF)), TESTLINK_NOT_CURRENT);
        return;
    }
    eclient_stop(g.current);
}

void on_send(const TaskMessage *m) {
    constexpr u32 AT_LENGTH = 12 + TESTLINK_BLOCK_BYTES;
    if (m->length < AT_LENGTH + 4) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(m);
    const u32 length = std::min<u32>(be16_get(b + AT_LENGTH), TESTLINK_BLOCK_BYTES);
    const u16 session = be16_get(b + AT_LENGTH + 2);
    if (length == 0 || session != g.current) {
        status(session, TESTLINK_SEND_REFUSED);
        return;
    }
    if (length > TESTLINK_DATA_MAX) {
        evlog_record_input(TESTLINK_EV_CUT, SYS_HERE(), length, session);
    }
    u8 data[TESTLINK_DATA_MAX];
    const u32 n = std::min(length, TESTLINK_DATA_MAX);
    std::memcpy(data, b + 12, n);
    eclient_send(session, data, n);
}

}  // namespace

void feat_testlink_set_access(const TestlinkAccessOps &ops) { g_access = ops; }

void feat_testlink_granted(void) {
    status(g.current, TESTLINK_GRANTED);
    eclient_request(1);  // the session's engine client starts
}

void feat_testlink_ended(void) {
    status(g.current, TESTLINK_ENDED);
    eclient_request(TESTLINK_IDLE);
    g.request = TESTLINK_IDLE;
}

u32 feat_testlink_request(void) {
    if (g.request != TESTLINK_IDLE) {
        evlog_record(TESTLINK_EV_REQUEST_HELD, SYS_HERE(), g.request, 0);
    }
    if (g_access.request == nullptr || g_access.request(&g.request) != 0) {
        status(g.current, TESTLINK_ENDED);
        eclient_request(TESTLINK_IDLE);
        g.request = TESTLINK_IDLE;
        return TESTLINK_IDLE;
    }
    return 0;
}

void feat_testlink_release(void) {
    if (g.request == TESTLINK_IDLE) {
        evlog_record(TESTLINK_EV_NOT_HELD, SYS_HERE(), g.request, 0);
    } else if (g_access.release != nullptr && g_access.release(g.request) != 0) {
        g.request = TESTLINK_IDLE;
    } else {
        evlog_record(TESTLINK_EV_NO_RELEASE, SYS_HERE(), g.request, 0);
        g.request = TESTLINK_IDLE;
    }
    status(g.current, TESTLINK_RELEASED);
}

void feat_testlink_on_message(const TaskMessage *message) {
    switch (message->id) {
    case TESTLINK_MSG_OPEN: on_open(message); return;
    case TESTLINK_MSG_SEND: on_send(message); return;
    case TESTLINK_MSG_CLOSE: on_close(message); return;
    default: return;
    }
}

void feat_testlink_on_event(u32 slot, u32 event) {
    const u16 id = eclient_key_of_slot(slot);
    switch (event) {
    case 0:
        if (g.current != TESTLINK_NONE) {
            evlog_record(TESTLINK_EV_REPLACED, SYS_HERE(), g.current, id);
        }
        g.current = id;
        status(id, TESTLINK_OPENED);
        return;
    case 5:
        if (id != g.current) {
            evlog_record(TESTLINK_EV_STRAY_CLOSE, SYS_HERE(), id, g.current);
        }
        g.current = TESTLINK_NONE;
        status(id, TESTLINK_CLOSED);
        return;
    case 2: status(id, 2); return;
    case 6: status(id, 7); return;
    case 7: status(id, 10); return;
    case 8: status(id, 9); return;
    case 9: status(id, 8); return;
    default: return;
    }
}

u16 feat_testlink_current(void) { return g.current; }
void feat_testlink_reset(void) { g = State{}; }
