// net/pdnet_sap.cpp
#include "net/pdnet_sap.h"

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "instrumentation/smlog.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 kCpTask = 6;
constexpr u32 kIdSlotBits = 4;  // the slot (1..10) in the low bits of a handler id

struct SapClientSlot {
    u8 in_use;
    u32 sap;
    u32 mfid;
    SapEventHandler on_event;
    SapReceiveHandler on_receive;
    u32 task;
    u32 state;
    u32 serial;  // of the registration, in the handler ids
};

struct Registry {
    SapClientSlot slots[PDNET_SAP_SLOTS];
    u8 gate_closed;
    u32 next_serial;
};
Registry g_reg = [] {
    Registry r{};
    for (SapClientSlot &s : r.slots) {
        s.task = PDNET_SAP_FREE_TASK;
    }
    r.next_serial = 1;
    return r;
}();

// Under the scheduler lock.
SapClientSlot *find_locked(u32 sap, u32 mfid, u16 *index) {
    for (u16 i = 0; i < PDNET_SAP_SLOTS; ++i) {
        SapClientSlot &s = g_reg.slots[i];
        if (s.in_use != 0 && s.sap == sap && s.mfid == mfid) {
            if (index != nullptr) {
                *index = i;
            }
            return &s;
        }
    }
    return nullptr;
}

u32 handler_id(const SapClientSlot &s, u16 index) { return s.serial << kIdSlotBits | (index + 1u); }

void check_unit(const ByteBuffer *unit) {
    if (unit == nullptr || unit->chain == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
}

u32 unit_length(const ByteBuffer *unit) { return unit->chain->chain_len; }

template <typename M>
M *new_message(u32 bytes = sizeof(M)) {
    auto *m = static_cast<M *>(mem_calloc(1, bytes));
    m->head.length = static_cast<u16>(bytes);
    m->head.kind = MSG_KIND_BUILT;
    return m;
}

}  // namespace

u8 pdnet_sap_find(u32 sap, u32 mfid, u16 *index) {
    KSchedGuard lock;
    const SapClientSlot *s = find_locked(sap, mfid, index);
    return s != nullptr ? s->in_use : 0;
}

u8 pdnet_sap_open(u32 sap, u32 mfid, u32 task, SapEventHandler on_event,
                  SapReceiveHandler on_receive) {
    KSchedGuard lock;
    if (find_locked(sap, mfid, nullptr) != nullptr) {
        return 0;
    }
    for (SapClientSlot &s : g_reg.slots) {
        if (s.in_use == 0) {
            s = {1, sap, mfid, on_event, on_receive, task, 0, g_reg.next_serial++};
            if (g_reg.next_serial >= (1u << (32 - kIdSlotBits))) {
                g_reg.next_serial = 1;
            }
            return 1;
        }
    }
    return 0;
}

void pdnet_sap_close(u32 sap, u32 mfid) {
    KSchedGuard lock;
    SapClientSlot *s = find_locked(sap, mfid, nullptr);
    if (s != nullptr) {
        *s = SapClientSlot{};
        s->task = PDNET_SAP_FREE_TASK;
    }
}

void pdnet_sap_set_state(u32 sap, u32 mfid, u32 state) {
    KSchedGuard lock;
    SapClientSlot *s = find_locked(sap, mfid, nullptr);
    if (s != nullptr) {
        s->state = state;
    }
}

void pdnet_sap_set_gate(u8 closed) { g_reg.gate_closed = closed != 0 ? 1 : 0; }
u8 pdnet_sap_gate_closed(void) { return g_reg.gate_closed; }

// ---------------------------------------------------------------------------------------------
// Sending.

void pdnet_sap_send(u32 sap, u32 mfid, ByteBuffer *unit, u32 mode, u32 extended_llid,
                    const KeyRecord *key) {
    pdnet_sap_submit(sap, mfid, unit, mode, extended_llid, key, 0);
}

void pdnet_sap_submit(u32 sap, u32 mfid, ByteBuffer *unit, u32 mode, u32 extended_llid,
                      const KeyRecord *key, u16 preamble_ms) {
    check_unit(unit);
    pdnet_log_traffic(0, unit_length(unit));
    bool refused = false;
    bool no_handler = false;
    {
        KSchedGuard lock;
        const SapClientSlot *s = find_locked(sap, mfid, nullptr);
        if (s != nullptr) {
            no_handler = s->on_event == nullptr;
            refused = g_reg.gate_closed != 0 && s->state != 1;
        }
    }
    if (no_handler) {
        evlog_record(PDNET_EVLOG_SEND_NO_HANDLER, SYS_HERE(), sap, mfid);
    }
    if (refused) {
        pdnet_sap_post_event(sap, mfid, unit, PDNET_GATE_REFUSED);
        return;
    }
    // A pair nobody registered is sent all the same; its results are dropped.
    auto *m = new_message<PdnetSendMsg>();
    m->sap = sap;
    m->mfid = mfid;
    m->unit = unit;
    m->extended_llid = extended_llid;
    m->key = key;
    m->mode = mode;
    m->preamble_ms = preamble_ms;
    msg_send(kCpTask, PDNET_MSG_SEND, &m->head);
}

// ---------------------------------------------------------------------------------------------
// The link control's side.

void pdnet_sap_deliver(u32 sap, u32 mfid, ByteBuffer *unit, u32 source_llid, u32 llid,
                       const KeyRecord *key) {
    check_unit(unit);
    pdnet_log_traffic(1, unit_length(unit));
    u32 task = 0;
    u32 id = 0;
    bool taken = false;
    bool no_handler = false;
    {
        KSchedGuard lock;
        u16 index = 0;
        const SapClientSlot *s = find_locked(sap, mfid, &index);
        if (s != nullptr && (g_reg.gate_closed == 0 || s->state == 1)) {
            no_handler = s->on_receive == nullptr;
            taken = !no_handler;
            task = s->task;
            id = handler_id(*s, index);
        }
    }
    if (no_handler) {
        evlog_record(PDNET_EVLOG_RX_NO_HANDLER, SYS_HERE(), sap, mfid);
    }
    if (!taken) {
        // Nobody registered, the gate refused the client, or it cannot take units.
        pdnet_post_rx_release(unit, 1);
        return;
    }
    auto *m = new_message<PdnetRxIndicationMsg>();
    m->mfid = mfid;
    m->sap = sap;
    m->unit = unit;
    m->source_llid = source_llid;
    m->llid = llid;
    m->key = key;
    m->handler_id = id;
    msg_send(task, task == kCpTask ? PDNET_MSG_RX_INDICATION_CP : PDNET_MSG_RX_INDICATION,
             &m->head);
}

void pdnet_sap_post_event(u32 sap, u32 mfid, ByteBuffer *unit, u32 result) {
    u32 task = 0;
    u32 id = 0;
    bool registered = false;
    bool no_handler = false;
    {
        KSchedGuard lock;
        u16 index = 0;
        const SapClientSlot *s = find_locked(sap, mfid, &index);
        if (s != nullptr) {
            registered = true;
            no_handler = s->on_event == nullptr;
            task = s->task;
            id = handler_id(*s, index);
        }
    }
    if (!registered) {
        return;  // nobody to tell
    }
    if (no_handler) {
        evlog_record(PDNET_EVLOG_EVENT_NO_HANDLER, SYS_HERE(), sap, mfid);
        return;
    }
    auto *m = new_message<PdnetEventMsg>();
    m->sap = sap;
    m->unit = unit;
    m->result = result;
    m->handler_id = id;
    msg_send(task, task == kCpTask ? PDNET_MSG_EVENT_CP : PDNET_MSG_EVENT, &m->head);
}

void pdnet_post_rx_release(ByteBuffer *unit, u32 status) {
    auto *m = new_message<PdnetReleaseMsg>();
    m->unit = unit;
    m->status = status;
    msg_send(kCpTask, PDNET_MSG_RX_RELEASE, &m->head);
}

void pdnet_sap_take_release(const TaskMessage *message) {
    if (message->length < sizeof(PdnetReleaseMsg)) {
        return;
    }
    // The link control's current receive buffer, once it holds one, lets go of it first.
    bbuf_free(reinterpret_cast<const PdnetReleaseMsg *>(message)->unit);
}

void pdnet_log_traffic(u32 direction, u32 length) {
    u8 *cursor = nullptr;
    SmLogRecord *record = smlog_alloc_record(SMLOG_CAT_PACKET_DATA, &cursor);
    if (record == nullptr) {
        return;
    }
    smlog_put_u32(&cursor, static_cast<u32>(sys_time_ms()));
    smlog_put_u8(&cursor, static_cast<u8>(direction));
    smlog_put_u16be(&cursor, static_cast<u16>(length));
    smlog_commit_record(record);
}

// ---------------------------------------------------------------------------------------------
// The client's task.

u32 pdnet_sap_run_indication(const TaskMessage *message) {
    const MessageId id = message->id;
    const bool receive = id == PDNET_MSG_RX_INDICATION || id == PDNET_MSG_RX_INDICATION_CP;
    const bool event = id == PDNET_MSG_EVENT || id == PDNET_MSG_EVENT_CP;
    if (!receive && !event) {
        return 0;
    }
    if ((receive && message->length < sizeof(PdnetRxIndicationMsg)) ||
        (event && message->length < sizeof(PdnetEventMsg))) {
        evlog_record(PDNET_EVLOG_STALE_ID, SYS_HERE(), 0, id);
        return 1;
    }
    const u32 handler = receive
                            ? reinterpret_cast<const PdnetRxIndicationMsg *>(message)->handler_id
                            : reinterpret_cast<const PdnetEventMsg *>(message)->handler_id;
    const u32 slot = (handler & ((1u << kIdSlotBits) - 1)) - 1;
    SapReceiveHandler on_receive = nullptr;
    SapEventHandler on_event = nullptr;
    {
        KSchedGuard lock;
        if (slot < PDNET_SAP_SLOTS) {
            const SapClientSlot &s = g_reg.slots[slot];
            if (s.in_use != 0 && s.serial == handler >> kIdSlotBits) {
                on_receive = s.on_receive;
                on_event = s.on_event;
            }
        }
    }
    if (receive) {
        const auto *m = reinterpret_cast<const PdnetRxIndicationMsg *>(message);
        if (on_receive == nullptr) {
            evlog_record(PDNET_EVLOG_STALE_ID, SYS_HERE(), handler, id);
            pdnet_post_rx_release(m->unit, 1);
            return 1;
        }
        on_receive(m->unit, m->source_llid, m->llid, m->key);
        return 1;
    }
    const auto *m = reinterpret_cast<const PdnetEventMsg *>(message);
    if (on_event == nullptr) {
        // The client is gone: its unit, handed back with the event, is freed here.
        evlog_record(PDNET_EVLOG_STALE_ID, SYS_HERE(), handler, id);
        bbuf_free(m->unit);
        return 1;
    }
    on_event(m->unit, m->result);
    return 1;
}

void pdnet_sap_reset_for_tests(void) {
    KSchedGuard lock;
    for (SapClientSlot &s : g_reg.slots) {
        s = SapClientSlot{};
        s.task = PDNET_SAP_FREE_TASK;
    }
    g_reg.gate_closed = 0;
    g_reg.next_serial = 1;
}
