// radio_hw/plat_rip.cpp: the default-route listener (see plat_rip.h).
#include "radio_hw/plat_rip.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sockets/net_socket.h"

namespace {

enum : u32 { ST_IDLE = 0, ST_OPENING = 1, ST_BINDING = 3, ST_LISTENING = 4 };

struct Listener {
    u32 router = 0;
    u32 metric = PLAT_RIP_UNREACHABLE;
    u32 state = ST_IDLE;
    u8 socket = NET_SOCKET_NONE;
    u8 client = NET_CLIENT_NONE;
    Timer *timer = nullptr;
    bool timer_running = false;
    PlatRipObserver observers[PLAT_RIP_OBSERVERS] = {};
    u32 observer_count = 0;
};
Listener g;

void update(u32 router, u32 metric) {
    if (g.timer != nullptr) {
        if (metric > 15) {
            (void)tmr_stop(g.timer);
            g.timer_running = false;
        } else {
            tmr_start(g.timer, PLAT_RIP_EXPIRY_MS);
            g.timer_running = true;
        }
    }
    if (router == g.router && metric == g.metric) {
        return;
    }
    g.router = router;
    g.metric = metric;
    for (u32 i = 0; i < g.observer_count; ++i) {
        g.observers[i](router, metric);
    }
}

void on_expiry(void) {
    msg_post_call(TASK_SISCM_LOW_LATENCY, [](void *) {
        g.timer_running = false;
        update(g.router, PLAT_RIP_UNREACHABLE);
    });
}

void on_open(const NetOpenEvent *e) {
    if (g.state != ST_OPENING) {
        if (e->socket != NET_SOCKET_NONE) {
            net_socket_close(e->socket);
        }
        return;
    }
    if (e->result != NET_OK || e->socket == NET_SOCKET_NONE) {
        fatal(e->result, e->socket, SYS_HERE());
    }
    g.socket = e->socket;
    g.state = ST_BINDING;
    const NetAddressRequest bind = {e->socket, 0, PLAT_RIP_PORT};
    net_socket_bind(&bind);
}

void on_bind(const NetBindEvent *e) {
    if (g.state != ST_BINDING || e->port != PLAT_RIP_PORT || e->result != NET_OK) {
        fatal(g.state, e->result, SYS_HERE());
    }
    g.state = ST_LISTENING;
}

void on_receive(const NetReceiveEvent *e) {
    NetBuf *buffer = e->buffer;
    if (g.state != ST_LISTENING || e->socket != g.socket || buffer == nullptr ||
        e->remote_port != PLAT_RIP_PORT || !net_socket_source_on_link(e->remote_address)) {
        net_buf_free(buffer);
        return;
    }
    u16 length = 0;
    u8 *bytes = net_buf_to_heap(buffer, &length);
    net_buf_free(buffer);
    if (bytes == nullptr) {
        return;
    }
    u32 metric = 0;
    const bool found = plat_rip_parse(bytes, length, &metric);
    mem_free(bytes);
    if (found) {
        update(e->remote_address, metric);
    }
}

void on_ignored(const NetSocketEvent *) {}

const NetClientCallbacks kCallbacks = {
    on_open, on_bind, on_ignored, on_ignored, on_ignored, nullptr,
    nullptr, nullptr, nullptr,   nullptr,    on_receive, on_ignored,
};

}  // namespace

bool plat_rip_parse(const u8 *data, u32 length, u32 *metric) {
    if (data == nullptr || length < PLAT_RIP_MIN_BYTES || data[0] != 2 || data[1] != 1 ||
        be16_get(data + PLAT_RIP_HEADER_BYTES) != 2) {
        return false;
    }
    if ((length - PLAT_RIP_HEADER_BYTES) % PLAT_RIP_ENTRY_BYTES != 0) {
        return false;  // ends in the middle of an entry
    }
    for (u32 at = PLAT_RIP_HEADER_BYTES; at + PLAT_RIP_ENTRY_BYTES <= length;
         at += PLAT_RIP_ENTRY_BYTES) {
        if (be32_get(data + at + 4) == 0) {
            *metric = be32_get(data + at + 16);
            return true;
        }
    }
    return false;
}

void plat_rip_start(void) {
    if (g.state != ST_IDLE || g.timer != nullptr) {
        fatal(g.state, 0, SYS_HERE());
    }
    g.client = net_client_register(&kCallbacks);
    g.observer_count = 0;
    g.timer = tmr_create_callback(on_expiry);
    g.state = ST_OPENING;
    const NetOpenRequest open = {g.client, 0, NET_SOCKET_UDP};
    net_socket_open(&open);
}

void plat_rip_reopen(void) {
    if (g.state == ST_IDLE) {
        return;
    }
    g.socket = NET_SOCKET_NONE;
    g.client = net_client_register(&kCallbacks);
    g.state = ST_OPENING;
    const NetOpenRequest open = {g.client, 0, NET_SOCKET_UDP};
    net_socket_open(&open);
}

void plat_rip_add_observer(PlatRipObserver observer) {
    if (observer == nullptr) {
        return;
    }
    observer(g.router, g.metric);
    for (u32 i = 0; i < g.observer_count; ++i) {
        if (g.observers[i] == observer) {
            for (u32 j = i + 1; j < g.observer_count; ++j) {
                g.observers[j - 1] = g.observers[j];
            }
            --g.observer_count;
            break;
        }
    }
    if (g.observer_count == PLAT_RIP_OBSERVERS) {
        evlog_record(PLAT_RIP_EVLOG_OBSERVERS_FULL, SYS_HERE(), g.observer_count, 0);
        return;
    }
    g.observers[g.observer_count++] = observer;
}

u32 plat_rip_state(void) { return g.state; }
u32 plat_rip_router(void) { return g.router; }
u32 plat_rip_metric(void) { return g.metric; }
bool plat_rip_timer_running(void) { return g.timer_running; }

void plat_rip_reset_for_tests(void) {
    if (g.client != NET_CLIENT_NONE) {
        net_client_unregister(g.client);
    }
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
    g = Listener{};
}
