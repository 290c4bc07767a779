// net/dport.cpp: packet-data activation: the bearer slots, the activation machine and its
// clients (PERS task).
#include "net/dport.h"

#include <cstring>

#include "board/platform_table.h"
#include "callctl/chan_change.h"
#include "features/feat_persinit.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "net/pdnet_bearer.h"
#include "net/sndcp_bearer.h"
#include "net/sndcp_mm.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct BearerSlot {
    u8 in_use;
    u32 kind;
    const IpBearerOps *ops;
};
BearerSlot g_slots[DPORT_BEARER_SLOTS];

const DportClient *g_clients[DPORT_CLIENTS_MAX];
u16 g_client_count = 0;

struct Activation {
    u32 state;
    u32 kind;
    bool clients_attached;
    u16 next_stop;
    u8 slot;
    u32 mode;
    u8 reg_slot;
    u8 obs_slot;
    u16 network;
    Timer *timer;
    u32 period_ms;
    u8 deferred_stop;
    u8 ui_valid;
    u32 ui_result;
    u32 ui_address;
};
Activation g{DPORT_UNINITIALISED,
             DPORT_KIND_NONE,
             false,
             0,
             DPORT_SLOT_NONE,
             DPORT_MODE_NONE,
             0,
             0,
             0,
             nullptr,
             0,
             0,
             0,
             0,
             0};

const DportOps *g_ops = nullptr;

void unexpected(u32 value) { evlog_record(DPORT_EVLOG_UNEXPECTED, SYS_HERE(), g.state, value); }

u16 client_count(void) { return g.clients_attached ? g_client_count : 0; }

void ui_status(u32 result, u32 address) {
    if (g.ui_valid != 0 && g.ui_result == result && g.ui_address == address) {
        return;
    }
    g.ui_valid = 1;
    g.ui_result = result;
    g.ui_address = address;
    namespace L = uimsg_1cf7;
    UiMessageBuf<L::BYTES> m(L::ID);
    const u8 node = board_local_platform(), sub = board_local_sub_id();
    m.address(node, sub, node, sub);
    m.put32(L::KIND, result);
    m.put32(L::WHICH, 0);
    m.put32(L::ADDRESS, address);
    msg_send_copy(TASK_PERS, m.msg());
}

void connect_expired(void) {
    tmr_delete(&g.timer);
    if (g.state != DPORT_WAITING) {
        return;
    }
    g.state = DPORT_CONNECTING;
    if (g.kind != DPORT_KIND_SNDCP && g.kind != DPORT_KIND_CONVENTIONAL) {
        evlog_record(DPORT_EVLOG_KIND, SYS_HERE(), g.kind, 0);
        return;
    }
    ipbearer_connect(g.slot);
}

void arm(void) {
    g.state = DPORT_WAITING;
    if (g.period_ms == 0) {
        msg_post_call(TASK_PERS, [](void *) { connect_expired(); });
        return;
    }
    if (g.timer == nullptr) {
        g.timer = tmr_create_callback(
            [] { msg_post_call(TASK_PERS, [](void *) { connect_expired(); }); });
    }
    tmr_start(g.timer, g.period_ms);
}

void ack_notice(void) {
    if (g.mode == DPORT_MODE_TRUNKED) {
        if (g_ops != nullptr && g_ops->reg_listener_ack != nullptr) {
            g_ops->reg_listener_ack(g.reg_slot);
        }
    } else if (g.mode == DPORT_MODE_CONVENTIONAL) {
        chan_observer_ready(&g.obs_slot);
    }
}

void close_clients(void) {
    g.state = DPORT_CLOSING;
    for (u16 i = 0; i < client_count(); ++i) {
        g_clients[i]->close();
    }
}

void stop_activation(u32 mode);

// The next client is asked to stop; with none left the bearer is disconnected.
void stop_step(void) {
    if (g.next_stop < client_count()) {
        g.state = DPORT_STOPPING;
        const u32 kind = g.kind;
        g_clients[g.next_stop++]->stop(&kind);
        return;
    }
    g.state = DPORT_DISCONNECTING;
    feat_persinit_notify(DPORT_NOTIFY_STOPPED);
    ipbearer_disconnect(g.slot);
}

void start(u32 mode, u16 network) {
    if (g.state == DPORT_WAITING) {
        arm();
        return;
    }
    if (g.state != DPORT_IDLE) {
        return;
    }
    const u32 kind = mode == DPORT_MODE_CONVENTIONAL ? DPORT_KIND_CONVENTIONAL : DPORT_KIND_SNDCP;
    g.state = DPORT_STARTING;
    g.network = network;
    g.mode = mode;
    g.kind = kind;
    g.deferred_stop = 0;
    g.clients_attached = true;
    if (g.slot == DPORT_SLOT_NONE) {
        g.slot = ipbearer_open(kind, nullptr, network);
        if (g.slot == DPORT_SLOT_NONE) {
            // The bearer's provider refused (SNDCP holds three clients): nothing to connect.
            g.state = DPORT_IDLE;
            g.mode = DPORT_MODE_NONE;
            g.kind = DPORT_KIND_NONE;
            g.clients_attached = false;
            return;
        }
        ipbearer_set_default(g.slot);
        if (kind == DPORT_KIND_SNDCP) {
            sndcp_mm_force_idle();
        }
    }
    g.period_ms = kind == DPORT_KIND_SNDCP ? DPORT_PERIOD_SNDCP_MS : DPORT_PERIOD_CONVENTIONAL_MS;
    arm();
}

void on_connect_result(u8, u32 status, u32 address) {
    if (g.state != DPORT_WAITING && g.state != DPORT_CONNECTING) {
        unexpected(status);
        ui_status(0, 0);
        return;
    }
    if (status == IP_BEARER_CONNECTED) {
        if (g.timer != nullptr) {
            tmr_stop(g.timer);
        }
        g.next_stop = 0;
        g.state = DPORT_CONNECTED;
        feat_persinit_notify(DPORT_NOTIFY_CONNECTED);
        const DportStart s{g.kind, g.network};
        for (u16 i = 0; i < client_count(); ++i) {
            g_clients[i]->start(&s);
        }
        ui_status(1, address);
        return;
    }
    if (status == IP_BEARER_FAILED) {
        g.state = DPORT_WAITING;  // until the next start
    } else {
        arm();
    }
    ui_status(0, 0);
}

void on_disconnected(u8) {
    if (g.state != DPORT_CONNECTED && g.state != DPORT_DISCONNECTING) {
        unexpected(0);
        return;
    }
    close_clients();
    ack_notice();
    arm();
    ui_status(0, 0);
    if (g.deferred_stop != 0 && g.mode == DPORT_MODE_TRUNKED) {
        stop_activation(DPORT_MODE_TRUNKED);
    }
}

const IpBearerEvents kEvents{
    .connect_result = on_connect_result,
    .disconnected = on_disconnected,
    .address = [](u8 slot, u32 address) { on_connect_result(slot, IP_BEARER_CONNECTED, address); },
    .down = on_disconnected,
};

void stop_activation(u32 mode) {
    if (g.mode != mode && g.mode != DPORT_MODE_NONE) {
        return;
    }
    if (g.state == DPORT_IDLE || g.state == DPORT_UNINITIALISED) {
        return;
    }
    if (g.state >= DPORT_CONNECTED && g.state <= DPORT_DISCONNECTING) {
        close_clients();
    }
    g.state = DPORT_IDLE;
    if (g.timer != nullptr) {
        tmr_stop(g.timer);
    }
    if (g.slot != DPORT_SLOT_NONE) {
        if (g.kind == DPORT_KIND_SNDCP) {
            ipbearer_set_default(DPORT_SLOT_NONE);
            ipbearer_close(g.slot);
            g.slot = DPORT_SLOT_NONE;
            sndcp_mm_force_closed();
        } else if (g.kind == DPORT_KIND_CONVENTIONAL) {
            ipbearer_close(g.slot);
            g.slot = DPORT_SLOT_NONE;
        } else {
            evlog_record(DPORT_EVLOG_KIND, SYS_HERE(), g.kind, 0);
        }
    }
    g.mode = DPORT_MODE_NONE;
    g.kind = DPORT_KIND_NONE;
    g.clients_attached = false;
    g.deferred_stop = 0;
}

// A stop notice: in the connected state the clients are stopped, otherwise it is answered at
// once.
bool begin_stop(void) {
    if (g.state != DPORT_CONNECTED) {
        return false;
    }
    g.next_stop = 0;
    stop_step();
    return true;
}

const ChanObserverOps kObserver{
    .network_changed = dport_on_network_entered,
    .change_completed = dport_on_network_left,
    .change_starting = dport_on_chan_stop,
};

BearerSlot &slot_at(u8 slot) {
    if (slot >= DPORT_BEARER_SLOTS || g_slots[slot].in_use == 0) {
        fatal(slot, 0, SYS_HERE());
    }
    return g_slots[slot];
}

}  // namespace

void dport_set_ops(const DportOps *ops) { g_ops = ops; }

void dport_post_init(void) {
    msg_post_call(TASK_PERS, [](void *) { dport_init(); });
}

void dport_init(void) {
    if (g.state != DPORT_UNINITIALISED) {
        return;
    }
    g.state = DPORT_IDLE;
    g.kind = DPORT_KIND_NONE;
    g.slot = DPORT_SLOT_NONE;
    g.mode = DPORT_MODE_NONE;
    if (g_ops != nullptr && g_ops->add_reg_listener != nullptr) {
        g.reg_slot = g_ops->add_reg_listener();
    }
    g.obs_slot = static_cast<u8>(chan_register_observer(&kObserver));
}

void dport_client_add(const DportClient *client) {
    for (u16 i = 0; i < g_client_count; ++i) {
        if (std::memcmp(g_clients[i], client, sizeof *client) == 0) {
            return;
        }
    }
    if (g_client_count >= DPORT_CLIENTS_MAX) {
        fatal(g_client_count, DPORT_CLIENTS_MAX, SYS_HERE());
    }
    g_clients[g_client_count++] = client;
}

void dport_clients_reset(void) {
    if (g_client_count != 0) {
        evlog_record(DPORT_EVLOG_CLIENTS_DROPPED, SYS_HERE(), g_client_count, 0);
    }
    std::memset(g_slots, 0, sizeof g_slots);
    std::memset(g_clients, 0, sizeof g_clients);
    g_client_count = 0;
}

void dport_client_done(void) {
    if (g.state == DPORT_IDLE) {
        return;
    }
    if (g.state != DPORT_STOPPING) {
        g.next_stop = 0;
        unexpected(1);
        return;
    }
    stop_step();
}

u8 ipbearer_open(u32 kind, const IpBearerEvents *events, u16 network_index) {
    u8 slot = 0;
    while (slot < DPORT_BEARER_SLOTS && g_slots[slot].in_use != 0) {
        ++slot;
    }
    if (slot == DPORT_BEARER_SLOTS) {
        fatal(kind, 0, SYS_HERE());
    }
    const IpBearerOps *ops = kind == DPORT_KIND_SNDCP          ? sndcp_bearer_ops()
                             : kind == DPORT_KIND_CONVENTIONAL ? pdnet_bearer_ops()
                                                               : nullptr;
    if (ops == nullptr) {
        fatal(kind, 1, SYS_HERE());
    }
    g_slots[slot] = BearerSlot{1, kind, ops};
    if (ops->open(slot, events != nullptr ? events : &kEvents, network_index) == 0) {
        g_slots[slot] = BearerSlot{};
        evlog_record(DPORT_EVLOG_UNEXPECTED, SYS_HERE(), g.state, 0x100 | kind);
        return DPORT_SLOT_NONE;
    }
    return slot;
}

void ipbearer_close(u8 slot) {
    const IpBearerOps *ops = slot_at(slot).ops;
    g_slots[slot] = BearerSlot{};
    ops->close();
}

void ipbearer_connect(u8 slot) { slot_at(slot).ops->connect(); }
void ipbearer_disconnect(u8 slot) { slot_at(slot).ops->disconnect(); }

void ipbearer_set_default(u8 slot) {
    if (slot != DPORT_SLOT_NONE) {
        slot_at(slot).ops->set_default();
    }
}

void dport_on_registration(u32 flag, u32 network_index) {
    if (flag == 0) {
        if (g.mode == DPORT_MODE_NONE || g.mode == DPORT_MODE_TRUNKED) {
            start(DPORT_MODE_TRUNKED, static_cast<u16>(network_index));
        }
        return;
    }
    if (g_ops != nullptr && g_ops->data_reg_busy != nullptr && g_ops->data_reg_busy() != 0) {
        g.deferred_stop = 1;
        return;
    }
    stop_activation(DPORT_MODE_TRUNKED);
}

void dport_on_reg_stop(void) {
    if (g.mode != DPORT_MODE_NONE && g.mode != DPORT_MODE_TRUNKED) {
        return;
    }
    if (begin_stop()) {
        return;  // the deferred stop follows the stop sequence (on_disconnected)
    }
    if (g_ops != nullptr && g_ops->reg_listener_ack != nullptr) {
        g_ops->reg_listener_ack(g.reg_slot);
    }
    if (g.deferred_stop != 0) {
        stop_activation(DPORT_MODE_TRUNKED);
    }
}

void dport_on_network_entered(const u16 *network_index) {
    if (g.mode == DPORT_MODE_NONE || g.mode == DPORT_MODE_CONVENTIONAL) {
        start(DPORT_MODE_CONVENTIONAL, *network_index);
    }
}

void dport_on_network_left(u32) { stop_activation(DPORT_MODE_CONVENTIONAL); }

void dport_on_chan_stop(void) {
    if (g.mode != DPORT_MODE_NONE && g.mode != DPORT_MODE_CONVENTIONAL) {
        return;
    }
    if (!begin_stop()) {
        chan_observer_ready(&g.obs_slot);
    }
}

u32 dport_state(void) { return g.state; }
u32 dport_mode(void) { return g.mode; }
u8 dport_bearer_slot(void) { return g.slot; }

void pdnet_request_data_session(const DportSessionRequest *request) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            DportSessionRequest r;
            std::memcpy(&r, payload, sizeof r);
            if (r.mode == DPORT_MODE_TRUNKED || r.mode == DPORT_MODE_CONVENTIONAL) {
                start(r.mode, r.network_index);
            } else {
                evlog_record_input(DPORT_EVLOG_KIND, SYS_HERE(), r.mode, 0);
            }
        },
        sizeof *request);
    std::memcpy(p, request, sizeof *request);
    msg_post(TASK_PERS);
}
