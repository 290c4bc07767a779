// net/datareg.cpp: the packet-data registration client (PERS task).
#include "net/datareg.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/chan_ctx.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "net/dport.h"
#include "net/pdnet_gate.h"
#include "net/pdnet_sap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kDb = 1;
enum : u32 { kIdle = 0, kDue = 1, kDeregistering = 2 };

// The gate keeps a sent unit until its event gives it back, so the client frees a unit only
// there, and sends one unit at a time: a code asked for meanwhile waits (the later one wins).
// Each reset starts a new cycle; an event acts on the client's state only when its unit was sent
// in the present cycle (so a stop ends on the deregistration's own event).
struct Client {
    u32 state;
    u32 registered;
    ByteBuffer *in_flight;
    u32 in_flight_cycle;
    u8 waiting;  // a code waits for the unit in flight
    u8 waiting_code;
    u32 cycle;
    Timer *timer;
};
Client g{kIdle, 0, nullptr, 0, 0, 0, 0, nullptr};
const DataregOps *g_ops = nullptr;

bool network_takes_part(u32 type) { return type == 0 || type == 6; }

void reset(void) {
    g.registered = 0;
    g.state = kIdle;
    g.waiting = 0;  // a code of the cycle that ends goes nowhere
    ++g.cycle;
    if (g.timer != nullptr) {
        tmr_stop(g.timer);
    }
}

u8 setting(u32 id, u16 network) {
    u8 value = 0;
    if (db_field_element_count(nullptr, id, network) != 1 ||
        db_read_array(nullptr, id, network, 1, DB_OUT_8, &value, false) != 1) {
        return 0;
    }
    return value;
}

void send(u8 code) {
    if (g.in_flight != nullptr) {
        g.waiting = 1;
        g.waiting_code = code;
        return;
    }
    const u32 id =
        g_ops != nullptr && g_ops->working_unit_id != nullptr ? g_ops->working_unit_id() : 0;
    ByteBuffer *unit = bbuf_alloc(DATAREG_UNIT_ROOM);
    const u8 octets[4] = {code, static_cast<u8>(id >> 16), static_cast<u8>(id >> 8),
                          static_cast<u8>(id)};
    bbuf_write(unit, octets, sizeof octets);
    g.in_flight = unit;
    g.in_flight_cycle = g.cycle;
    const PdnetSendItem item{DATAREG_SAP,
                             DATAREG_MFID,
                             unit,
                             code < 2 ? u32{PDNET_MODE_CONFIRMED} : u32{PDNET_MODE_UNCONFIRMED},
                             0,
                             nullptr,
                             0};
    pdnet_post_sap_send(&item);
}

void expired(void) {
    if (g.state != kDue) {
        return;
    }
    u8 access = 0;
    u8 flag = 0;
    if (g_ops == nullptr || g_ops->data_status == nullptr ||
        g_ops->data_status(&access, &flag) == 0) {
        access = 0;
    }
    send(access);
}

void schedule(u32 type, u16 network, u32 delay_ms) {
    if (!db_is_open(kDb) || g.state != kIdle || !network_takes_part(type) ||
        setting(DATAREG_FIELD_A, network) == 0 || setting(DATAREG_FIELD_ENABLED, network) == 0 ||
        setting(DATAREG_FIELD_NO_RESOLUTION, network) == 0) {
        return;
    }
    g.state = kDue;
    if (g.timer == nullptr) {
        g.timer = tmr_create_callback([] { msg_post_call(TASK_PERS, [](void *) { expired(); }); });
    }
    tmr_start(g.timer, delay_ms);
}

void schedule_here(u32 delay_ms) {
    schedule(chan_get_network_type(), chan_get_network_index(), delay_ms);
}

void on_event(ByteBuffer *unit, u32 result) {
    if (unit == nullptr || unit != g.in_flight) {
        // Not a unit this client has in the gate: not its to free.
        evlog_record(DATAREG_EVLOG_UNIT, SYS_HERE(), g.state, result);
        return;
    }
    bbuf_free(g.in_flight);
    g.in_flight = nullptr;
    const bool this_cycle = g.in_flight_cycle == g.cycle;
    if (g.waiting != 0) {
        g.waiting = 0;
        send(g.waiting_code);
    }
    if (!this_cycle) {
        return;
    }
    if (g.state == kDeregistering) {
        reset();
        dport_client_done();
        return;
    }
    if (g.state != kDue) {
        return;
    }
    if (result == PDNET_SENT) {
        g.state = kIdle;
        schedule_here(DATAREG_REPEAT_MS);
    } else if (result == PDNET_FAILED || result == PDNET_GATE_REFUSED ||
               result == PDNET_CANCELLED) {
        // A send the gate refused is tried again like a failed one: nothing else would.
        reset();
        schedule_here(DATAREG_RETRY_MS);
    }
}

void on_receive(ByteBuffer *unit, u32, u32, const KeyRecord *) {
    u8 first = 0;
    if (unit != nullptr && g.state == kDue && bbuf_peek_at(unit, &first, 1, unit->read_pos) == 1 &&
        (first == 0x40 || first == 0x41)) {
        g.registered = 1;
    }
    pdnet_post_rx_release(unit, 0);
}

void client_start(const DportStart *s) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            u32 kind = 0;
            std::memcpy(&kind, payload, sizeof kind);
            u8 access = 0;
            u8 flag = 0;
            const u32 available = g_ops != nullptr && g_ops->data_status != nullptr
                                      ? g_ops->data_status(&access, &flag)
                                      : 0;
            if (kind != DPORT_KIND_CONVENTIONAL || available == 0 ||
                (chan_get_network_type() == 3 && flag == 0)) {
                return;
            }
            reset();
            schedule_here(DATAREG_FIRST_MS);
        },
        sizeof s->kind);
    std::memcpy(p, &s->kind, sizeof s->kind);
    msg_post(TASK_PERS);
}

void client_stop(const u32 *kind) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            u32 k = 0;
            std::memcpy(&k, payload, sizeof k);
            if (k == DPORT_KIND_CONVENTIONAL && network_takes_part(chan_get_network_type()) &&
                g.registered != 0) {
                reset();  // the deregistration starts a cycle of its own
                send(DATAREG_CODE_DEREGISTER);
                g.registered = 0;
                g.state = kDeregistering;
                return;
            }
            reset();
            dport_client_done();
        },
        sizeof *kind);
    std::memcpy(p, kind, sizeof *kind);
    msg_post(TASK_PERS);
}

const DportClient kClient{
    .start = client_start,
    .stop = client_stop,
    .close = [] { msg_post_call(TASK_PERS, [](void *) {}); },
};

}  // namespace

void datareg_set_ops(const DataregOps *ops) { g_ops = ops; }

void datareg_start(void) {
    dport_client_add(&kClient);
    if (pdnet_sap_open(DATAREG_SAP, DATAREG_MFID, TASK_PERS, on_event, on_receive) == 0) {
        evlog_record(DATAREG_EVLOG_SAP, SYS_HERE(), 0, 0);
    }
}

u32 datareg_state(void) { return g.state; }
u32 datareg_registered(void) { return g.registered; }
