// ports/portmgr.cpp
#include "ports/portmgr.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ports/netser.h"
#include "ports/swport.h"
#include "ports/uart_port.h"
#include "platform/byteorder.h"
#include "runtime/bootargs.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

// Network port records: database 1 record 94 (field 0 the port identifier, 1 the protocol, 2 the
// IP port) and the bind address, database 1 record 236 field 3.
constexpr u32 NET_DB = 1;
constexpr u32 NET_FIELD_COUNT = 0x15EFF;
constexpr u32 NET_FIELD_ID = 0x15E00;
constexpr u32 NET_FIELD_PROTOCOL = 0x15E01;
constexpr u32 NET_FIELD_IP_PORT = 0x15E02;
constexpr u32 NET_FIELD_BIND_ADDRESS = 0x1EC03;
constexpr u32 NET_PROTOCOL_UDP = 1;
constexpr u32 NET_PROTOCOL_TCP = 2;
constexpr u32 NET_ID_PORT_10 = 12;  // port 10 is described by the record with identifier 12
// Device kinds of the network serial devices.
constexpr u32 NET_KIND_TCP_SERVER = 0;
constexpr u32 NET_KIND_UDP = 3;
constexpr u32 NET_KIND_NONE = 4;

constexpr u32 STARTUP_BAUD_CODE = 5;
constexpr u64 CLOCK_START_MS = SYS_RAW_START / SYS_RAW_PER_MS;  // uptime counts from here

struct PortTableEntry {
    PortHandle *handle;          // null until the port is created
    const PortClientOps *ops;    // null when unassigned, and on the second port of a bridge
    u32 service;                 // 0..24, 23 the start-up owner, 25 unassigned
    PortBridge *context;         // the bridge record of a bridged port, else null
    u32 peer;                    // the other port of a bridge; 16 when none
};

constexpr PortTableEntry UNASSIGNED = {nullptr, nullptr, PORTMGR_SERVICE_NONE, nullptr,
                                       PORTMGR_NO_PORT};

// Ready before any code runs: a request that arrives before portmgr_init finds every port
// unassigned.
constinit std::array<PortTableEntry, PORTMGR_PORTS> g_ports = [] {
    std::array<PortTableEntry, PORTMGR_PORTS> t{};
    t.fill(UNASSIGNED);
    return t;
}();
constinit PortListenerFn g_listener = nullptr;
constinit PortUiHookFn g_ui_hook = nullptr;
constinit PortPowerDownFn g_request_power_down = nullptr;
constinit u8 g_echo = 0;
constinit u32 g_current_port = 0;

void check_port(u32 port, const void *caller) {
    if (port >= PORTMGR_PORTS) {
        fatal(port, 0, caller);
    }
}

void check_service(u32 service, const void *caller) {
    if (service > PORTMGR_SERVICE_MAX) {
        fatal(service, 0, caller);
    }
}

// The configuration of a port, read for a change by the service that holds it; false (nothing
// read) when another service holds the port.
bool owner_config(u32 port, u32 service, PortConfig *cfg, const void *caller) {
    check_port(port, caller);
    check_service(service, caller);
    if (g_ports[port].service != service) {
        return false;
    }
    port_get_config(g_ports[port].handle, cfg);
    return true;
}

bool is_offer_service(u32 service) {
    return service >= PORTMGR_OFFER_SERVICE_FIRST && service <= PORTMGR_OFFER_SERVICE_LAST;
}

bool is_free_for_offer(u32 service) {
    return is_offer_service(service) || service == PORTMGR_SERVICE_STARTUP ||
           service == PORTMGR_SERVICE_NONE;
}

// ---------------------------------------------------------------------------------------------
// Deferred calls.

struct AssignCall {
    u32 port;
    u32 service;
    const PortClientOps *ops;
};
struct BridgeCall {
    u32 first;
    u32 second;
    u32 service;
    const PortClientOps *ops;
    PortBridge *record;
};
struct BaudCall {
    u32 port;
    u32 service;
    u32 baud_code;
    PortBaudDoneFn done;
};
struct TxTimeoutCall {
    u32 port;
    u32 service;
    u16 timeout_ms;
};

template <class Payload>
void post(u32 task, MsgCallFn function, const Payload &payload) {
    void *area = msg_alloc_call(task, function, sizeof(Payload));
    *static_cast<Payload *>(area) = payload;
    msg_post(task);
}

void assign_call(void *p) {
    const AssignCall *c = static_cast<const AssignCall *>(p);
    portmgr_assign(c->port, c->service, c->ops);
}
void release_call(void *p) { portmgr_release(*static_cast<const u32 *>(p)); }
void bridge_call(void *p) {
    const BridgeCall *c = static_cast<const BridgeCall *>(p);
    portmgr_bridge(c->first, c->second, c->service, c->ops, c->record);
}
void baud_call(void *p) {
    const BaudCall *c = static_cast<const BaudCall *>(p);
    portmgr_set_baud(c->port, c->service, c->baud_code, c->done);
}
void tx_timeout_call(void *p) {
    const TxTimeoutCall *c = static_cast<const TxTimeoutCall *>(p);
    portmgr_set_tx_timeout(c->port, c->service, c->timeout_ms);
}

// ---------------------------------------------------------------------------------------------
// The listener.

void check_snapshot(const PortSnapshotEntry *snapshot) {
    for (u32 i = 0; i < PORTMGR_SNAPSHOT_ENTRIES; ++i) {
        const PortSnapshotEntry &e = snapshot[i];
        if (e.net_port == PORTMGR_NO_PORT) {
            continue;
        }
        if (e.net_port < PORTMGR_PORT_NET_FIRST || e.net_port > PORTMGR_PORT_NET_LAST) {
            fatal(i, e.net_port, SYS_HERE());
        }
        if (!is_offer_service(e.service) && e.service != PORTMGR_SERVICE_NONE) {
            fatal(i, e.service, SYS_HERE());
        }
    }
}

void notify_listener(void) {
    const PortListenerFn listener = g_listener;
    if (listener == nullptr) {
        return;
    }
    std::array<PortSnapshotEntry, PORTMGR_SNAPSHOT_ENTRIES> snapshot{};
    portmgr_build_snapshot(snapshot.data());
    listener(snapshot.data());
}

// ---------------------------------------------------------------------------------------------
// Loans.

void create_net_port(u32 port) {
    u32 address = 0;
    u32 protocol = 0;
    u16 ip_port = 0;
    if (portmgr_net_config(port, &address, &protocol, &ip_port) == 0) {
        fatal(port, 0, SYS_HERE());
    }
    const u32 kind = protocol == NET_PROTOCOL_UDP   ? NET_KIND_UDP
                     : protocol == NET_PROTOCOL_TCP ? NET_KIND_TCP_SERVER
                                                    : NET_KIND_NONE;
    const int r = netdev_port_open(port - PORTMGR_PORT_NET_FIRST, &g_ports[port].handle, port,
                                   kind, address, ip_port);
    if (r != 0) {
        fatal(0, static_cast<u32>(r), SYS_HERE());
    }
}

// The first half of every assignment.
void set_service(u32 port, u32 service, const void *caller) {
    check_port(port, caller);
    check_service(service, caller);
    PortTableEntry &e = g_ports[port];
    if (e.service != PORTMGR_SERVICE_STARTUP && e.service != PORTMGR_SERVICE_NONE) {
        fatal(port, e.service << 16 | service, caller);
    }
    if (service == 0) {
        g_echo = 1;
    }
    if (port >= PORTMGR_PORT_NET_FIRST && port <= PORTMGR_PORT_NET_LAST && e.handle == nullptr) {
        create_net_port(port);
    }
    port_cancel_rx_notify(e.handle);
    e.service = service;
}

void reset_entry(u32 port) {
    PortTableEntry &e = g_ports[port];
    e.service = PORTMGR_SERVICE_NONE;
    e.ops = nullptr;
    e.peer = PORTMGR_NO_PORT;
    if (port == 0) {
        portmgr_assign(0, PORTMGR_SERVICE_STARTUP, &PORTMGR_STARTUP_OPS);
    }
}

// ---------------------------------------------------------------------------------------------
// The start-up owner of port 0.

void startup_rx(void *p);

void startup_ready(u32 port) {
    post(TASK_SISCM_LOW_LATENCY, startup_rx, port);
}

void startup_rx(void *p) {
    const u32 port = *static_cast<const u32 *>(p);
    check_port(port, SYS_HERE());
    PortTableEntry &e = g_ports[port];
    if (e.service != PORTMGR_SERVICE_STARTUP) {
        return;
    }
    const u64 uptime_ms = sys_time_ms() - CLOCK_START_MS;
    for (;;) {
        u8 in[PORTMGR_STARTUP_READ];
        const u16 n = port_read(e.handle, in, sizeof in);
        if (n == 0) {
            port_notify_rx(e.handle, 1, 0, startup_ready);
            return;
        }
        for (u16 i = 0; i < n; ++i) {
            if (in[i] == PORTMGR_LOADER_REQUEST && uptime_ms > PORTMGR_LOADER_GRACE_MS &&
                g_request_power_down != nullptr) {
                sys_set_loader_port(static_cast<char>(portmgr_flag_code(port)));
                g_request_power_down();
                continue;
            }
            if (g_echo != 0) {
                const u8 echo[2] = {in[i], ' '};
                port_write(e.handle, echo, sizeof echo);
            }
        }
    }
}

int startup_attach(PortHandle *handle, u32) {
    PortConfig cfg{};
    port_get_config(handle, &cfg);
    cfg.baud_code = STARTUP_BAUD_CODE;
    port_set_config(handle, &cfg);
    port_notify_rx(handle, 1, 0, startup_ready);
    return 0;
}

void startup_detach(PortHandle *) {}

// ---------------------------------------------------------------------------------------------
// Bridges: notifications post a pump step to PERS.

void bridge_step(void *p);
void bridge_copy_config(void *p);

void bridge_ready(u32 port) { post(TASK_PERS, bridge_step, port); }
void bridge_line_change(u32 port) { post(TASK_PERS, bridge_copy_config, port); }

void bridge_arm(PortBridge *b) {
    if (b->first == nullptr || b->second == nullptr) {
        return;
    }
    if (b->steps_left == 0) {
        b->steps_left = PORTMGR_BRIDGE_STEPS;
    }
    if (b->first_to_second_blocked != 0) {
        port_notify_tx(b->second, PORTMGR_BRIDGE_CHUNK, bridge_ready);
    } else {
        port_notify_rx(b->first, 1, 0, bridge_ready);
    }
    if (b->second_to_first_blocked != 0) {
        port_notify_tx(b->first, PORTMGR_BRIDGE_CHUNK, bridge_ready);
    } else {
        port_notify_rx(b->second, 1, 0, bridge_ready);
    }
}

void bridge_arm_when_idle(void *record) { bridge_arm(static_cast<PortBridge *>(record)); }

PortBridge *bridge_of(u32 port) {
    check_port(port, SYS_HERE());
    PortBridge *b = g_ports[port].context;
    if (b == nullptr || b->first == nullptr || b->second == nullptr) {
        return nullptr;  // a notification that outlived its bridge
    }
    return b;
}

void bridge_step(void *p) {
    PortBridge *b = bridge_of(*static_cast<const u32 *>(p));
    if (b == nullptr) {
        return;
    }
    b->first_to_second_blocked = portmgr_pump(b->first, b->second, &b->first_to_second_held);
    b->second_to_first_blocked = portmgr_pump(b->second, b->first, &b->second_to_first_held);
    if (b->steps_left == 0) {
        return;
    }
    --b->steps_left;
    if (b->steps_left != 0) {
        bridge_arm(b);
        return;
    }
    task_run_when_idle(bridge_arm_when_idle, b);
}

void bridge_copy_config(void *p) {
    const u32 port = *static_cast<const u32 *>(p);
    PortBridge *b = bridge_of(port);
    const u32 service = g_ports[port].service;
    if (b == nullptr || service < PORTMGR_BRIDGE_SERVICE_FIRST ||
        service > PORTMGR_OFFER_SERVICE_LAST) {
        return;
    }
    PortConfig cfg{};
    port_get_config(b->second, &cfg);
    port_set_config(b->first, &cfg);
}

}  // namespace

const PortClientOps PORTMGR_STARTUP_OPS = {startup_attach, startup_detach, nullptr, nullptr};
const PortClientOps PORTMGR_BRIDGE_OPS = {nullptr, nullptr, portmgr_bridge_ports,
                                          portmgr_unbridge};

// ---------------------------------------------------------------------------------------------
// Start-up.

void portmgr_init(void) {
    g_ports.fill(UNASSIGNED);
    for (u32 port = PORTMGR_PORT_UART_FIRST; port <= PORTMGR_PORT_UART_LAST; ++port) {
        const u32 r = uart_port_open(port, &g_ports[port].handle, port);
        if (r != 0) {
            fatal(r, port, SYS_HERE());
        }
        port_set_config(g_ports[port].handle, &PORT_CONFIG_DEFAULT);
    }
    struct Creation {
        u32 port;
        int (*open)(PortHandle **out, u32 device_word);
    };
    constexpr Creation kSoftware[] = {
        {3, group_port_open},  {4, group_port_open},  {11, pipe_port_open},
        {12, pipe_port_open},  {13, pipe_port_open},  {14, null_port_open},
        {15, sink_port_open},
    };
    for (const Creation &c : kSoftware) {
        const int r = c.open(&g_ports[c.port].handle, c.port);
        if (r == 0) {
            continue;
        }
        if (c.port == PORTMGR_PORT_NULL || c.port == PORTMGR_PORT_SINK) {
            fatal(0, static_cast<u32>(r), SYS_HERE());
        }
        fatal(static_cast<u32>(r), c.port, SYS_HERE());
    }
    portmgr_assign(0, PORTMGR_SERVICE_STARTUP, &PORTMGR_STARTUP_OPS);
}

// ---------------------------------------------------------------------------------------------
// Posting operations.

void portmgr_post_assign(u32 port, u32 service, const PortClientOps *ops) {
    post(TASK_SISCM_LOW_LATENCY, assign_call, AssignCall{port, service, ops});
}

void portmgr_post_release(u32 port) { post(TASK_SISCM_LOW_LATENCY, release_call, port); }

void portmgr_post_bridge(u32 first, u32 second, u32 service, const PortClientOps *ops,
                         PortBridge *record) {
    post(TASK_SISCM_LOW_LATENCY, bridge_call, BridgeCall{first, second, service, ops, record});
}

void portmgr_post_set_baud(u32 port, u32 service, u32 baud_code, PortBaudDoneFn done) {
    post(TASK_SISCM_LOW_LATENCY, baud_call, BaudCall{port, service, baud_code, done});
}

void portmgr_post_set_tx_timeout(u32 port, u32 service, u16 timeout_ms) {
    post(TASK_SISCM_LOW_LATENCY, tx_timeout_call, TxTimeoutCall{port, service, timeout_ms});
}

// ---------------------------------------------------------------------------------------------
// Handlers (task 10).

void portmgr_assign(u32 port, u32 service, const PortClientOps *ops) {
    const void *caller = SYS_HERE();
    if (port > PORTMGR_NO_PORT) {
        fatal(port, 0, caller);
    }
    if (ops == nullptr || ops->attach == nullptr) {
        fatal(port, 0, caller);
    }
    set_service(port, service, caller);
    PortTableEntry &e = g_ports[port];
    e.ops = ops;
    e.context = nullptr;
    const int r = ops->attach(e.handle, service);
    if (r != 0) {
        fatal(static_cast<u32>(r), port, caller);
    }
    notify_listener();
}

void portmgr_bridge(u32 first, u32 second, u32 service, const PortClientOps *ops,
                    PortBridge *record) {
    const void *caller = SYS_HERE();
    if (record == nullptr) {
        fatal(0, 0, caller);
    }
    set_service(first, service, caller);
    set_service(second, service, caller);
    PortTableEntry &a = g_ports[first];
    PortTableEntry &b = g_ports[second];
    a.context = record;
    a.ops = ops;
    a.peer = second;
    b.ops = nullptr;
    b.context = record;
    b.peer = first;
    if (ops == nullptr || ops->bridge_attach == nullptr) {
        fatal(first, 0, caller);
    }
    const int r = ops->bridge_attach(record, a.handle, b.handle);
    if (r != 0) {
        fatal(static_cast<u32>(r), first, caller);
    }
    notify_listener();
}

void portmgr_release(u32 port) {
    if (portmgr_port_assigned(port) == 0) {
        return;
    }
    PortTableEntry &e = g_ports[port];
    if (e.context == nullptr || e.peer == PORTMGR_NO_PORT) {
        port_cancel_rx_notify(e.handle);
        if (e.ops != nullptr) {
            if (e.context == nullptr && e.ops->detach != nullptr) {
                e.ops->detach(e.handle);
            } else if (e.context != nullptr && e.ops->bridge_detach != nullptr) {
                e.ops->bridge_detach(e.context, e.handle, nullptr);
            }
        }
        reset_entry(port);
        notify_listener();
        return;
    }
    // Releasing either port of a bridge ends the whole bridge.
    const u32 primary = e.ops != nullptr ? port : e.peer;
    const u32 peer = g_ports[primary].peer;
    const PortTableEntry &p = g_ports[primary];
    if (p.ops == nullptr || peer >= PORTMGR_PORTS) {
        fatal(port, 0, SYS_HERE());
    }
    port_cancel_rx_notify(p.handle);
    port_cancel_rx_notify(g_ports[peer].handle);
    if (p.ops->bridge_detach != nullptr) {
        p.ops->bridge_detach(p.context, p.handle, g_ports[peer].handle);
    }
    reset_entry(peer);
    reset_entry(primary);
    notify_listener();
}

void portmgr_set_baud(u32 port, u32 service, u32 baud_code, PortBaudDoneFn done) {
    PortConfig cfg{};
    if (!owner_config(port, service, &cfg, SYS_HERE())) {
        return;
    }
    cfg.baud_code = baud_code;
    port_set_config(g_ports[port].handle, &cfg);
    if (done != nullptr) {
        done(port, baud_code);
    }
}

void portmgr_set_tx_timeout(u32 port, u32 service, u16 timeout_ms) {
    PortConfig cfg{};
    if (!owner_config(port, service, &cfg, SYS_HERE())) {
        return;
    }
    cfg.tx_timeout_ms = timeout_ms;
    port_set_config(g_ports[port].handle, &cfg);
}

// ---------------------------------------------------------------------------------------------
// Queries.

PortHandle *portmgr_port_handle(u32 port) {
    check_port(port, SYS_HERE());
    return g_ports[port].handle;
}

u32 portmgr_port_service(u32 port) {
    if (port >= PORTMGR_PORTS) {
        fatal(0, 0, SYS_HERE());
    }
    return g_ports[port].service;
}

u32 portmgr_port_serves(u32 service, u32 port) {
    if (port == PORTMGR_NO_PORT) {
        return 0;
    }
    check_port(port, SYS_HERE());
    return g_ports[port].service == service ? 1 : 0;
}

u32 portmgr_port_assigned(u32 port) {
    check_port(port, SYS_HERE());
    const u32 s = g_ports[port].service;
    return s != PORTMGR_SERVICE_STARTUP && s != PORTMGR_SERVICE_NONE ? 1 : 0;
}

u32 portmgr_find_port(const PortHandle *handle) {
    for (u32 port = 0; port < PORTMGR_PORTS; ++port) {
        if (g_ports[port].handle == handle) {
            return port;
        }
    }
    return PORTMGR_NO_PORT;
}

PortBridge *portmgr_port_context(u32 port) {
    check_port(port, SYS_HERE());
    return g_ports[port].context;
}

void portmgr_client_ops_of(u32 port, PortClientOps *out) {
    check_port(port, SYS_HERE());
    if (g_ports[port].ops == nullptr) {
        fatal(port, 0, SYS_HERE());
    }
    *out = *g_ports[port].ops;
}

PortPair portmgr_ports_of_service(u32 service) {
    check_service(service, SYS_HERE());
    PortPair pair = {PORTMGR_NO_PORT, PORTMGR_NO_PORT};
    for (u32 port = 0; port < PORTMGR_PORTS; ++port) {
        if (g_ports[port].service != service) {
            continue;
        }
        if (pair.first == PORTMGR_NO_PORT) {
            pair.first = port;
        } else {
            pair.second = port;
        }
    }
    return pair;
}

void portmgr_check_port(u32 port) { check_port(port, SYS_HERE()); }

u32 portmgr_port_of_id(u32 id) {
    switch (id) {
    case 0:
    case 4:
        return 0;
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
        return id;
    case 3:
    case 10:
    case 12:
        return PORTMGR_NO_PORT;
    default:
        fatal(id, 0, SYS_HERE());
    }
}

u32 portmgr_id_of_port(u32 port) {
    switch (port) {
    case 0:
        return 4;
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
        return port;
    case 3:
    case 4:
    case 12:
    case 13:
    case 16:
        return 12;
    default:
        fatal(port, 0, SYS_HERE());
    }
}

u8 portmgr_flag_code(u32 port) { return port == 0 ? 'A' : 0; }

u32 portmgr_current_port(void) { return g_current_port; }

PortHandle *portmgr_current_handle(void) { return g_ports[g_current_port].handle; }

void portmgr_set_ui_hook(PortUiHookFn fn) { g_ui_hook = fn; }

void portmgr_set_power_down_request(PortPowerDownFn fn) { g_request_power_down = fn; }

void portmgr_set_listener(PortListenerFn fn) {
    g_listener = fn;
    notify_listener();
}

u32 portmgr_nop(u32 x) { return x; }

u8 portmgr_echo_enabled(void) { return g_echo; }

// ---------------------------------------------------------------------------------------------
// Network port records and bridge offers.

u32 portmgr_net_config(u32 port, u32 *address, u32 *protocol, u16 *ip_port) {
    if (port < PORTMGR_PORT_NET_FIRST || port > PORTMGR_PORT_NET_LAST) {
        fatal(port, 0, SYS_HERE());
    }
    const u32 id = port == PORTMGR_PORT_NET_LAST ? NET_ID_PORT_10 : port;
    if (!db_is_open(NET_DB)) {
        return 0;  // a radio without its configuration has no network ports
    }
    const u16 count = db_record_count(nullptr, NET_FIELD_COUNT);
    for (u16 i = 0; i < count; ++i) {
        if (!db_is_open(NET_DB)) {
            fatal(0, 0, SYS_HERE());
        }
        if (db_read_field(nullptr, NET_FIELD_ID, i, 0, 32, false, false) != id) {
            continue;
        }
        u8 bind[4] = {};
        db_read_array(nullptr, NET_FIELD_BIND_ADDRESS, 0, sizeof bind, DB_OUT_8, bind, false);
        *address = be32_get(bind);
        *protocol = db_read_field(nullptr, NET_FIELD_PROTOCOL, i, 0, 32, false, false);
        *ip_port = static_cast<u16>(db_read_field(nullptr, NET_FIELD_IP_PORT, i, 0, 16, false,
                                                  false));
        return 1;
    }
    return 0;
}

void portmgr_build_snapshot(PortSnapshotEntry *snapshot) {
    u32 n = PORTMGR_PORT_NET_FIRST;
    u32 s = PORTMGR_OFFER_SERVICE_FIRST;
    for (u32 u = 0; u < PORTMGR_SNAPSHOT_ENTRIES; ++u) {
        PortSnapshotEntry &e = snapshot[u];
        e.net_port = PORTMGR_NO_PORT;
        if (!is_free_for_offer(g_ports[u].service)) {
            continue;
        }
        while (s <= PORTMGR_OFFER_SERVICE_LAST && n <= PORTMGR_PORT_NET_LAST) {
            const u32 candidate = n++;
            u32 address = 0;
            u32 protocol = 0;
            u16 ip_port = 0;
            if (!is_free_for_offer(g_ports[candidate].service) ||
                portmgr_net_config(candidate, &address, &protocol, &ip_port) == 0 ||
                protocol != NET_PROTOCOL_TCP) {
                continue;  // passed over for good
            }
            e.tcp_port = ip_port;
            e.net_port = candidate;
            e.service = s++;
            break;
        }
    }
    check_snapshot(snapshot);
}

// ---------------------------------------------------------------------------------------------
// Bridges.

int portmgr_bridge_ports(PortBridge *record, PortHandle *first, PortHandle *second) {
    if (record->first != nullptr || record->second != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    record->first = first;
    record->second = second;
    record->first_to_second_held.count = 0;  // nothing of an earlier bridge goes out
    record->second_to_first_held.count = 0;
    PortConfig cfg{};
    port_get_config(second, &cfg);
    port_set_config(first, &cfg);
    port_set_line_callback(second, bridge_line_change);
    bridge_arm(record);
    return 0;
}

void portmgr_unbridge(PortBridge *record, PortHandle *first, PortHandle *second) {
    if (record->first != first || record->second != second) {
        fatal(0, 0, SYS_HERE());
    }
    record->first = nullptr;
    record->second = nullptr;
}

u8 portmgr_pump(PortHandle *from, PortHandle *to, PortPumpHeld *held) {
    u16 space = port_tx_space(to);
    if (held->count != 0) {
        const u16 took = space == 0 ? 0 : port_write(to, held->bytes, held->count);
        if (took < held->count) {
            held->count = static_cast<u8>(held->count - took);
            std::memmove(held->bytes, held->bytes + took, held->count);
            return 1;  // the destination has no room yet: wait for it
        }
        held->count = 0;
        space = port_tx_space(to);
    }
    u16 avail = port_rx_available(from);
    for (;;) {
        const u16 n = std::min({avail, space, PORTMGR_BRIDGE_CHUNK});
        if (n == 0) {
            return space < PORTMGR_BRIDGE_CHUNK ? 1 : 0;
        }
        u8 chunk[PORTMGR_BRIDGE_CHUNK];
        const u16 got = port_read(from, chunk, n);
        if (got == 0) {
            // The source announced more than it gave: nothing more to move now.
            return space < PORTMGR_BRIDGE_CHUNK ? 1 : 0;
        }
        const u16 took = port_write(to, chunk, got);
        if (took < got) {
            // The destination announced more room than it took (a datagram port that has
            // nobody to send to yet, a network buffer it could not get): keep the rest.
            held->count = static_cast<u8>(got - took);
            std::memcpy(held->bytes, chunk + took, held->count);
            return 1;
        }
        avail = static_cast<u16>(avail - got);
        space = static_cast<u16>(space - got);
    }
}

void portmgr_set_handle_for_tests(u32 port, PortHandle *handle) {
    check_port(port, SYS_HERE());
    g_ports[port].handle = handle;
}
