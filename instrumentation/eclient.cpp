// instrumentation/eclient.cpp: the engine client table.
#include "instrumentation/eclient.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"

namespace {

struct Entry {
    u8 used;
    u32 handle;
    u32 slot;
    u16 key;
    EclientCallback callback;
};

struct Table {
    Entry entries[ECLIENT_SLOTS];
    u32 current = ECLIENT_NONE;
    u32 owner;
    const EclientOwnerHooks *hooks;
};
Table g;
void (*g_cp_register)(const TaskMessage *) = nullptr;

template <class M>
M make(MessageId id) {
    M m{};
    m.head = TaskMessage{sizeof(M), id, MSG_KIND_INLINE};
    return m;
}

void send_handle(MessageId id, u32 handle) {
    EclientHandleMsg m = make<EclientHandleMsg>(id);
    m.handle = handle;
    msg_send_copy(TASK_CP, &m.head);
}

void call(u32 slot, u32 event) {
    if (slot < ECLIENT_SLOTS && g.entries[slot].callback != nullptr) {
        g.entries[slot].callback(slot, event);
    }
}

}  // namespace

u32 eclient_register(u16 key, u32 argument, EclientCallback callback) {
    for (u32 i = 0; i < ECLIENT_SLOTS; ++i) {
        Entry &e = g.entries[i];
        if (e.used != 0) {
            continue;
        }
        e = {1, 0, i, key, callback};
        EclientRegisterMsg m = make<EclientRegisterMsg>(ECLIENT_MSG_REGISTER);
        m.key = key;
        m.argument = argument;
        m.slot = i;
        msg_send_copy(TASK_CP, &m.head);
        return i;
    }
    return ECLIENT_NONE;
}

void eclient_send(u16 key, const u8 *data, u32 length) {
    const u32 slot = eclient_slot_of_key(key);
    if (slot == ECLIENT_NONE) {
        evlog_record(ECLIENT_EVLOG_KEY, SYS_HERE(), key, 0);
        return;
    }
    if (length > ECLIENT_DATA_MAX) {
        evlog_record(ECLIENT_EVLOG_LENGTH, SYS_HERE(), key, length);
        call(slot, ECLIENT_EV_NOT_SENT);
        return;
    }
    if (g.entries[slot].handle == 0) {
        call(slot, ECLIENT_EV_NOT_SENT);
        return;
    }
    EclientDataMsg m = make<EclientDataMsg>(ECLIENT_MSG_DATA);
    m.handle = g.entries[slot].handle;
    m.length = static_cast<u16>(length);
    std::memcpy(m.data, data, length);
    msg_send_copy(TASK_CP, &m.head);
    call(slot, ECLIENT_EV_SENT);
}

void eclient_request(u32 request) {
    if (request == 1) {
        if (g.current == ECLIENT_NONE) {
            evlog_record(ECLIENT_EVLOG_NO_CURRENT, SYS_HERE(), request, 0);
        }
        send_handle(ECLIENT_MSG_START, eclient_handle_of_slot(g.current));
    } else if (request == 5) {
        g.owner = 0;
    }
}

void eclient_stop(u16 key) {
    const u32 slot = eclient_slot_of_key(key);
    if (slot == ECLIENT_NONE) {
        evlog_record(ECLIENT_EVLOG_KEY, SYS_HERE(), key, 0);
    }
    send_handle(ECLIENT_MSG_STOP, eclient_handle_of_slot(slot));
}

void eclient_send_code(u32 code, u8 value) {
    if (g.current == ECLIENT_NONE || (code != 0x29 && code != 0x2B)) {
        return;
    }
    EclientCodeMsg m = make<EclientCodeMsg>(ECLIENT_MSG_CODE);
    m.code = code;
    m.value = value;
    m.handle = eclient_handle_of_slot(g.current);
    msg_send_copy(TASK_CP, &m.head);
}

void eclient_set_owner_hooks(const EclientOwnerHooks *hooks) { g.hooks = hooks; }

u32 eclient_slot_of_key(u16 key) {
    for (const Entry &e : g.entries) {
        if (e.used != 0 && e.key == key) {
            return e.slot;
        }
    }
    return ECLIENT_NONE;
}

u32 eclient_slot_of_handle(u32 handle) {
    for (const Entry &e : g.entries) {
        if (e.used != 0 && e.handle == handle && handle != 0) {
            return e.slot;
        }
    }
    return ECLIENT_NONE;
}

u32 eclient_handle_of_slot(u32 slot) { return slot < ECLIENT_SLOTS ? g.entries[slot].handle : 0; }
EclientCallback eclient_callback_of_slot(u32 slot) {
    return slot < ECLIENT_SLOTS ? g.entries[slot].callback : nullptr;
}
u16 eclient_key_of_slot(u32 slot) {
    return slot < ECLIENT_SLOTS && g.entries[slot].used != 0 ? g.entries[slot].key : 0;
}

u8 eclient_free_slot(u32 slot) {
    if (slot >= ECLIENT_SLOTS) {
        return 0;
    }
    const u8 was = g.entries[slot].used;
    g.entries[slot] = Entry{};
    return was;
}

void eclient_on_event(const TaskMessage *message) {
    if (message->length < sizeof(EclientEventMsg)) {
        return;
    }
    EclientEventMsg m;
    std::memcpy(&m, message, sizeof m);
    switch (m.event) {
    case ECLIENT_EV_OPENED:
        if (m.slot >= ECLIENT_SLOTS) {
            return;
        }
        call(m.slot, ECLIENT_EV_OPENED);
        g.entries[m.slot].handle = m.handle;
        g.current = m.slot;
        return;
    case ECLIENT_EV_ACQUIRED: {
        if (g.owner != 0) {
            return;
        }
        g.owner = m.handle;
        if (g.hooks != nullptr && g.hooks->on_acquire != nullptr) {
            g.hooks->on_acquire();
        }
        const u32 s = eclient_slot_of_handle(m.handle);
        if (s != ECLIENT_NONE) {
            call(s, ECLIENT_EV_ACQUIRED);
        }
        return;
    }
    case ECLIENT_EV_CLOSED:
        if (m.slot >= ECLIENT_SLOTS) {
            return;
        }
        call(m.slot, ECLIENT_EV_CLOSED);
        eclient_free_slot(m.slot);
        return;
    case ECLIENT_EV_RELEASED: {
        if (g.owner != m.handle) {
            return;
        }
        g.owner = 0;
        if (g.hooks != nullptr && g.hooks->on_release != nullptr) {
            g.hooks->on_release();
        }
        const u32 s = eclient_slot_of_handle(m.handle);
        if (s != ECLIENT_NONE) {
            call(s, ECLIENT_EV_RELEASED);
        }
        return;
    }
    case ECLIENT_EV_ABORTED: {
        const u32 s = eclient_slot_of_handle(m.handle);
        if (s != ECLIENT_NONE) {
            call(s, ECLIENT_EV_ABORTED);
            if (eclient_free_slot(s) == 0) {
                evlog_record(ECLIENT_EVLOG_FREE, SYS_HERE(), s, m.handle);
            }
        }
        g.current = ECLIENT_NONE;
        return;
    }
    case 8:
    case 9: {
        const u32 s = eclient_slot_of_handle(m.handle);
        if (s != ECLIENT_NONE) {
            call(s, m.event);
        }
        return;
    }
    default:
        evlog_record(ECLIENT_EVLOG_EVENT, SYS_HERE(), m.event, m.handle);
        return;
    }
}

void eclient_forward_data(const TaskMessage *message) {
    if (message->length < sizeof(EclientDataNote)) {
        return;
    }
    EclientDataNote in;
    std::memcpy(&in, message, sizeof in);
    const u32 n = in.length & 0xFFFF;
    u8 *copy = static_cast<u8 *>(mem_alloc(n != 0 ? n : 1));
    if (n != 0 && in.buffer != nullptr) {
        std::memcpy(copy, in.buffer, n);
    }
    if (in.buffer != nullptr) {
        mem_free(in.buffer);
    }
    auto *out = static_cast<EclientDataNote *>(mem_calloc(1, sizeof(EclientDataNote)));
    out->head.length = sizeof(EclientDataNote);
    out->head.kind = MSG_KIND_BUILT;
    out->buffer = copy;
    out->length = n;
    msg_send(TASK_PERS, ECLIENT_MSG_FORWARD, &out->head);
}

u32 eclient_current_slot(void) { return g.current; }
u32 eclient_owner(void) { return g.owner; }

void eclient_set_cp_side(void (*on_register)(const TaskMessage *message)) {
    g_cp_register = on_register;
}

void instr_on_msg_184e(const TaskMessage *message) {
    if (g_cp_register != nullptr) {
        g_cp_register(message);
    }
}

void eclient_test_reset(void) { g = Table{}; }
