// net/dclient.cpp: PPP data clients on the data ports, and the serial side of the IP stack (the
// data ports' reception and non-blocking output).
#include "net/dclient.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "net/dclient_link.h"
#include "net/dial_handshake.h"
#include "netif/ppp/ppp.h"
#include "netif/ppp/pppos.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"

namespace {
constexpr u32 NET_TASK = 10;  // SISCM_LOW_LATENCY: the IP stack's task
constexpr u32 kDb = 1;
constexpr u32 kUnits = MEMP_NUM_PPP_PCB;
constexpr u16 kAssignedRateCode = 5;
constexpr u16 kTxResumeLevel = 64;  // bytes free in the port before the queue is drained again

// One PPP unit of the stack, with its interface and the transmit queue of its port.
struct PppUnit {
    ppp_pcb *pcb;
    netif nif;
    u32 profile;  // DCLIENT_PROFILES when free
    u8 queue[DCLIENT_TX_QUEUE];
    u32 head;
    u32 count;
    u8 tx_armed;
};

struct Profile {
    u32 port;
    PppUnit *unit;
    PortHandle *handle;
    u16 options;
    u32 rate_code;
    u32 local;
    u32 peer;
    u32 state;
    ClientHandshake *client;
    AtDialEmulation *dial;
    u32 negotiated[5];  // local, peer, netmask, first and second DNS server
};

Profile g_profiles[DCLIENT_PROFILES];
PppUnit g_units[kUnits];
bool g_initialised;
bool g_suppressed;
DclientOwnerFn g_owner;
DclientNotifyFn g_notify;
s16 g_bearer = -1;
u8 g_echo_interval;
// The credentials the terminal must present; empty: no authentication.
char g_user[DCLIENT_CREDENTIAL_BYTES];
char g_password[DCLIENT_CREDENTIAL_BYTES];
u8 g_rx[DCLIENT_RX_BYTES];

void note(u32 code) {
    if (!g_suppressed && g_notify != nullptr) {
        g_notify(code);
    }
}

Profile &profile_at(u32 index) {
    if (index >= DCLIENT_PROFILES) {
        fatal(index, DCLIENT_PROFILES, SYS_HERE());
    }
    return g_profiles[index];
}

bool field_present(u32 id) {
    return db_is_open(kDb) && db_has_instance(nullptr, id, 0) &&
           db_field_element_count(nullptr, id, 0) != 0;
}

u32 read_u32(u32 id, u32 fallback) {
    return field_present(id) ? db_read_field(nullptr, id, 0, 0, 32, false, false) : fallback;
}

// An address field of four one-byte elements, first octet first.
bool read_address(u32 id, u32 *out) {
    if (!field_present(id)) {
        return false;
    }
    u8 octets[4] = {};
    if (db_read_array(nullptr, id, 0, 4, DB_OUT_8, octets, false) != 4) {
        return false;
    }
    *out = static_cast<u32>(octets[0]) << 24 | static_cast<u32>(octets[1]) << 16 |
           static_cast<u32>(octets[2]) << 8 | octets[3];
    return true;
}

// A text field of one-byte elements, ending at its first 0 or its last element.
void read_text(u32 id, char *out) {
    std::memset(out, 0, DCLIENT_CREDENTIAL_BYTES);
    if (field_present(id)) {
        db_read_array(nullptr, id, 0, DCLIENT_CREDENTIAL_BYTES - 1, DB_OUT_8, out, false);
    }
}

ip4_addr_t as_ip4(u32 address) {
    ip4_addr_t a;
    ip4_addr_set_u32(&a, lwip_htonl(address));
    return a;
}

u32 from_ip4(const ip4_addr_t *a) { return lwip_ntohl(ip4_addr_get_u32(a)); }

u32 flow_of_options(u16 options) {
    switch ((options >> 6) & 3) {
        case 3: return 1;
        case 2: return 2;
        default: return 0;
    }
}

u16 options_of_flow(u32 flow) {
    static const u16 kBits[] = {1, 3, 2};
    return static_cast<u16>(kBits[flow <= 2 ? flow : 0] << 6);
}

// ---- Transmit queue ---------------------------------------------------------------------------
void drain(PppUnit *u);

void tx_ready_in_task(void *payload) {
    u32 port;
    std::memcpy(&port, payload, sizeof port);
    if (port >= DCLIENT_PROFILES) {
        return;
    }
    PppUnit *u = g_profiles[port].unit;
    if (u != nullptr) {
        u->tx_armed = 0;
        drain(u);
    }
}

void tx_ready(u32 device_word) {
    void *payload = msg_alloc_call(NET_TASK, tx_ready_in_task, sizeof device_word);
    std::memcpy(payload, &device_word, sizeof device_word);
    msg_post(NET_TASK);
}

// Writes at most what the port has room for now: a serial port takes a write whole or not at
// all, and one longer than its ring is its caller's fault.
u32 write_what_fits(PortHandle *h, const u8 *data, u32 length) {
    const u32 space = port_tx_space(h);
    const u32 n = length < space ? length : space;
    return n == 0 ? 0 : port_write(h, data, static_cast<u16>(n));
}

void drain(PppUnit *u) {
    Profile &p = g_profiles[u->profile];
    while (u->count != 0 && p.handle != nullptr) {
        const u32 run = u->head + u->count <= DCLIENT_TX_QUEUE ? u->count : DCLIENT_TX_QUEUE - u->head;
        const u32 took = write_what_fits(p.handle, u->queue + u->head, run);
        u->head = (u->head + took) % DCLIENT_TX_QUEUE;
        u->count -= took;
        if (took < run) {
            break;
        }
    }
    if (u->count != 0 && p.handle != nullptr && u->tx_armed == 0) {
        u->tx_armed = 1;
        port_notify_tx(p.handle, kTxResumeLevel, tx_ready);
    }
}

u32 unit_write(PppUnit *u, const u8 *data, u32 length) {
    Profile &p = g_profiles[u->profile];
    u32 done = 0;
    if (u->count == 0) {
        done = write_what_fits(p.handle, data, length);
    }
    const u32 room = DCLIENT_TX_QUEUE - u->count;
    const u32 keep = length - done <= room ? length - done : room;
    for (u32 i = 0; i < keep; ++i) {
        u->queue[(u->head + u->count + i) % DCLIENT_TX_QUEUE] = data[done + i];
    }
    u->count += keep;
    if (done + keep < length) {
        evlog_record(DCLIENT_EVLOG_TX_FULL, SYS_HERE(), p.port, length - done - keep);
    }
    drain(u);
    return done + keep;
}

u32_t ppp_output(ppp_pcb *, u8_t *data, u32_t length, void *context) {
    auto *u = static_cast<PppUnit *>(context);
    if (u->profile >= DCLIENT_PROFILES || g_profiles[u->profile].handle == nullptr) {
        return 0;
    }
    return unit_write(u, data, length);
}

// ---- Reception ----------------------------------------------------------------------------
void rearm_receive(void *payload);

void receive_in_task(void *payload) {
    u32 port;
    std::memcpy(&port, payload, sizeof port);
    if (port >= DCLIENT_PROFILES || portmgr_port_serves(DCLIENT_SERVICE, port) == 0) {
        return;  // released while the notification was pending
    }
    PortHandle *h = portmgr_port_handle(port);
    const u16 n = port_read(h, g_rx, static_cast<u16>(DCLIENT_RX_BYTES));
    if (n != 0) {
        dclient_receive(h, g_rx, n);
    }
    // A busy system reads PPP input more slowly instead of queueing it.
    task_run_when_idle(rearm_receive, reinterpret_cast<void *>(static_cast<uintptr_t>(port)));
}

void rx_notified(u32 device_word) {
    void *payload = msg_alloc_call(NET_TASK, receive_in_task, sizeof device_word);
    std::memcpy(payload, &device_word, sizeof device_word);
    msg_post(NET_TASK);
}

void rearm_receive(void *arg) {
    dclient_arm_receive(static_cast<u32>(reinterpret_cast<uintptr_t>(arg)));
}

// ---- Profiles -------------------------------------------------------------------------------
void free_handshakes(Profile &p) {
    clienths_destroy(&p.client);
    atdial_destroy(&p.dial);
}

void post_open(u32 index);

void arm(u32 index) {
    Profile &p = g_profiles[index];
    p.state = DCLIENT_ARMED;
    note(DCLIENT_NOTE_ARMED);
    if (p.port != DCLIENT_NO_PORT) {
        post_open(index);
    }
}

void release_unit(Profile &p) {
    PppUnit *u = p.unit;
    if (u == nullptr) {
        return;
    }
    p.unit = nullptr;
    u->profile = DCLIENT_PROFILES;
    u->count = 0;
    u->head = 0;
    u->tx_armed = 0;
    if (u->pcb != nullptr) {
        ppp_close(u->pcb, 1);  // its status report may free the unit's PPP at once
        if (u->pcb != nullptr && u->pcb->phase == PPP_PHASE_DEAD) {
            ppp_free(u->pcb);
            u->pcb = nullptr;
        }
        // Otherwise the close completes later; its status report frees the unit's PPP.
    }
}

void offer_bearer(const Profile &p, bool up) {
    if (g_bearer < 0) {
        return;
    }
    dclient_offer_bearer(p.local, up, p.rate_code, static_cast<u16>(g_bearer));
}

Profile *profile_of_unit(ppp_pcb *pcb, void *context) {
    auto *u = static_cast<PppUnit *>(context);
    if (u == nullptr || u->pcb != pcb || u->profile >= DCLIENT_PROFILES) {
        return nullptr;
    }
    return &g_profiles[u->profile];
}

void link_status(ppp_pcb *pcb, int code, void *context) {
    Profile *pp = profile_of_unit(pcb, context);
    if (pp == nullptr) {
        // A unit its profile let go of: its close has completed.
        auto *u = static_cast<PppUnit *>(context);
        if (u != nullptr && u->pcb == pcb && u->profile >= DCLIENT_PROFILES &&
            pcb->phase == PPP_PHASE_DEAD) {
            ppp_free(pcb);
            u->pcb = nullptr;
        }
        if (u != nullptr && u->profile >= DCLIENT_PROFILES) {
            evlog_record_input(DCLIENT_EVLOG_DOWN_STATE, SYS_HERE(), DCLIENT_PROFILES,
                               static_cast<u32>(code));
        }
        return;
    }
    Profile &p = *pp;
    const u32 index = static_cast<u32>(pp - g_profiles);
    switch (code) {
        case PPPERR_NONE: note(DCLIENT_NOTE_SUCCESS); break;
        case PPPERR_CONNECT: note(DCLIENT_NOTE_CONNECT_FAILED); break;
        case PPPERR_AUTHFAIL: note(DCLIENT_NOTE_AUTH_FAILED); break;
        case PPPERR_PROTOCOL: note(DCLIENT_NOTE_PROTOCOL); break;
        default: break;
    }
    const bool up = code == PPPERR_NONE && pcb->if4_up != 0;
    u32 result = 0;
    if (up) {
        switch (p.state) {
            case DCLIENT_OPENING:
                free_handshakes(p);
                p.state = DCLIENT_UP;
                note(DCLIENT_NOTE_LINK_UP);
                if (g_owner != nullptr) {
                    g_owner(index, 1);
                }
                break;
            case DCLIENT_DOWN: p.state = DCLIENT_UP; break;
            default:
                evlog_record(DCLIENT_EVLOG_UP_STATE, SYS_HERE(), index, p.state);
                break;
        }
        if (p.state == DCLIENT_UP) {
            const netif *n = ppp_netif(pcb);
            p.negotiated[0] = from_ip4(netif_ip4_addr(n));
            p.negotiated[1] = from_ip4(netif_ip4_gw(n));
            p.negotiated[2] = from_ip4(netif_ip4_netmask(n));
            p.negotiated[3] = 0;
            p.negotiated[4] = 0;
            offer_bearer(p, true);
            result = 1;
        }
    } else if (code != PPPERR_USER) {
        switch (p.state) {
            case DCLIENT_OPENING:
                free_handshakes(p);
                arm(index);  // the next dial-up is answered without a new assignment
                if (g_owner != nullptr) {
                    g_owner(index, 0);
                }
                break;
            case DCLIENT_UP:
                p.state = DCLIENT_DOWN;
                if (code != PPPERR_CONNECT) {
                    evlog_record_input(DCLIENT_EVLOG_DOWN_WHILE_UP, SYS_HERE(), index,
                                       static_cast<u32>(code));
                }
                // The stack reports a dropped link once: the profile listens again at once,
                // with its handshakes, for the next dial-up on the same assignment.
                arm(index);
                break;
            case DCLIENT_DOWN: arm(index); break;
            case DCLIENT_CLOSING: p.state = DCLIENT_DOWN; break;
            default:
                // A late report after the release (state 0) or before the open (5).
                evlog_record_input(DCLIENT_EVLOG_DOWN_STATE, SYS_HERE(), index, p.state);
                break;
        }
        offer_bearer(p, false);
    }
    dclient_post_status(result);
}

// Task 10: opens the PPP unit on the profile's port. 0 opened, 1 failed, 3 no free unit, 5 open.
u32 open_in_task(u32 index) {
    Profile &p = profile_at(index);
    if (p.state == DCLIENT_NO_PORT_STATE || p.state == DCLIENT_CLOSING) {
        evlog_record(DCLIENT_EVLOG_OPEN_STATE, SYS_HERE(), index, p.state);
        return 1;
    }
    if (p.state != DCLIENT_ARMED) {
        return 5;
    }
    dclient_set_port_rate(p.rate_code, p.port);
    dclient_set_port_flow(flow_of_options(p.options), p.port);
    p.handle = dclient_arm_receive(p.port);
    if (p.handle == nullptr) {
        return 1;
    }
    if (p.unit == nullptr) {
        for (PppUnit &u : g_units) {
            if (u.profile >= DCLIENT_PROFILES && u.pcb == nullptr) {
                p.unit = &u;
                break;
            }
        }
        if (p.unit == nullptr) {
            return 3;  // stays armed until opened again
        }
        p.unit->profile = index;
        p.unit->pcb = pppos_create(&p.unit->nif, ppp_output, link_status, p.unit);
        if (p.unit->pcb == nullptr) {
            p.unit->profile = DCLIENT_PROFILES;
            p.unit = nullptr;
            return 3;
        }
    }
    ppp_pcb *pcb = p.unit->pcb;
    if (pcb->phase != PPP_PHASE_DEAD) {
        return 5;  // still closing: its status report arms the profile again
    }
    const ip4_addr_t ours = as_ip4(p.local), his = as_ip4(p.peer);
    ppp_set_ipcp_ouraddr(pcb, &ours);
    ppp_set_ipcp_hisaddr(pcb, &his);
    pcb->settings.lcp_echo_interval = g_echo_interval;
    ppp_set_passive(pcb, 1);
    ppp_set_silent(pcb, 1);
    if (g_user[0] != '\0') {
        ppp_set_auth(pcb, PPPAUTHTYPE_PAP | PPPAUTHTYPE_CHAP, g_user, g_password);
        ppp_set_auth_required(pcb, 1);
    } else {
        ppp_set_auth(pcb, PPPAUTHTYPE_NONE, nullptr, nullptr);
        ppp_set_auth_required(pcb, 0);
    }
    if (ppp_listen(pcb) != ERR_OK) {
        return 1;
    }
    if ((p.options & (1u << 9)) != 0) {
        ppp_set_default(pcb);
    }
    p.state = DCLIENT_OPENING;
    p.client = clienths_create(p.handle);
    p.dial = atdial_create(p.handle, ATDIAL_CONNECT_RATE);
    return 0;
}

void open_posted(void *payload) {
    u32 index;
    std::memcpy(&index, payload, sizeof index);
    open_in_task(index);
}

void post_open(u32 index) {
    void *payload = msg_alloc_call(NET_TASK, open_posted, sizeof index);
    std::memcpy(payload, &index, sizeof index);
    msg_post(NET_TASK);
}

}  // namespace

void dclient_set_notify(DclientNotifyFn fn) { g_notify = fn; }

void dsvc_init_data_clients(DclientOwnerFn owner, u8 force) {
    if (g_initialised || (force == 0 && read_u32(DCLIENT_FIELD_ENABLED, 0) == 0)) {
        return;
    }
    g_suppressed = force != 0;
    g_owner = owner;
    note(DCLIENT_NOTE_ARMED);
    u32 local = 0, peer = 0;
    const bool rate_ok = field_present(DCLIENT_FIELD_RATE_CODE);
    const bool flow_ok = field_present(DCLIENT_FIELD_FLOW);
    for (u32 i = 0; i < DCLIENT_PROFILES; ++i) {
        g_profiles[i] = Profile{};
        g_profiles[i].port = DCLIENT_NO_PORT;
    }
    if (!rate_ok || !flow_ok || !read_address(DCLIENT_FIELD_LOCAL, &local) ||
        !read_address(DCLIENT_FIELD_PEER, &peer)) {
        evlog_record_input(DCLIENT_EVLOG_CONFIG, SYS_HERE(), 0x1EC, 0);
        return;
    }
    const u32 rate = read_u32(DCLIENT_FIELD_RATE_CODE, 0);
    const u32 flow = read_u32(DCLIENT_FIELD_FLOW, 0);
    for (Profile &p : g_profiles) {
        p.options = options_of_flow(flow);
        p.rate_code = rate;
        p.local = local;
        p.peer = peer;
    }
    read_text(DCLIENT_FIELD_USER, g_user);
    read_text(DCLIENT_FIELD_PASSWORD, g_password);
    for (PppUnit &u : g_units) {
        u.profile = DCLIENT_PROFILES;
    }
    g_echo_interval = 0;
    if (field_present(DCLIENT_FIELD_ECHO_INTERVAL)) {
        g_echo_interval = static_cast<u8>(read_u32(DCLIENT_FIELD_ECHO_INTERVAL, 0));
        if (g_echo_interval != 0) {
            note(DCLIENT_NOTE_ECHO);
        }
    }
    g_bearer = (g_suppressed || read_u32(DCLIENT_FIELD_OFFER_OTAP, 0) == 0)
                   ? s16{-1}
                   : static_cast<s16>(read_u32(DCLIENT_FIELD_OTAP_BEARER, 0));
    g_initialised = true;
}

int dclient_port_assigned(PortHandle *handle, u32) {
    const u32 port = portmgr_find_port(handle);
    if (port >= DCLIENT_PROFILES) {
        evlog_record(DCLIENT_EVLOG_NO_PROFILE, SYS_HERE(), port, 0);
        return 0;
    }
    PortConfig cfg;
    port_get_config(handle, &cfg);
    cfg.baud_code = kAssignedRateCode;
    port_set_config(handle, &cfg);
    Profile &p = g_profiles[port];
    if (!g_initialised) {
        return 0;
    }
    if (p.state != DCLIENT_NO_PORT_STATE) {
        evlog_record(DCLIENT_EVLOG_ARM_STATE, SYS_HERE(), port, p.state);
        return 0;
    }
    p.port = port;
    arm(port);
    return 0;
}

void dclient_port_released(PortHandle *handle) {
    const u32 port = portmgr_find_port(handle);
    if (port >= DCLIENT_PROFILES) {
        evlog_record(DCLIENT_EVLOG_NO_PROFILE, SYS_HERE(), port, 0);
        return;
    }
    port_cancel_rx_notify(handle);
    Profile &p = g_profiles[port];
    if (p.state == DCLIENT_NO_PORT_STATE) {
        evlog_record(DCLIENT_EVLOG_RELEASE_STATE, SYS_HERE(), port, 0);
        return;
    }
    const bool was_up = p.state == DCLIENT_UP;
    free_handshakes(p);
    p.state = DCLIENT_NO_PORT_STATE;  // a late status report now finds state 0
    release_unit(p);
    p.port = DCLIENT_NO_PORT;
    p.handle = nullptr;
    if (was_up) {
        offer_bearer(p, false);
    }
}

void dclient_receive(PortHandle *handle, const u8 *bytes, u32 count) {
    const u32 port = portmgr_find_port(handle);
    if (port >= DCLIENT_PROFILES) {
        return;
    }
    Profile &p = g_profiles[port];
    if (p.state == DCLIENT_NO_PORT_STATE || p.state == DCLIENT_ARMED) {
        return;
    }
    if (p.unit == nullptr || p.unit->pcb == nullptr) {
        evlog_record(DCLIENT_EVLOG_NO_UNIT, SYS_HERE(), port, count);
    } else {
        pppos_input(p.unit->pcb, const_cast<u8 *>(bytes), static_cast<int>(count));
    }
    // The PPP input may have brought the link up (and freed the handshakes) or released it.
    if (p.state == DCLIENT_OPENING && p.client != nullptr) {
        clienths_feed(p.client, bytes, count);
        atdial_feed(p.dial, bytes, count);
    }
}

void dclient_set_rate(u32 profile, u32 rate_code) { profile_at(profile).rate_code = rate_code; }

u32 dclient_restart(u32 index) {
    Profile &p = profile_at(index);
    switch (p.state) {
        case DCLIENT_NO_PORT_STATE:
        case DCLIENT_ARMED: arm(index); return 0;
        case DCLIENT_UP: {
            p.state = DCLIENT_CLOSING;
            err_t e = ERR_OK;
            if (p.unit != nullptr && p.unit->pcb != nullptr) {
                e = ppp_close(p.unit->pcb, 0);
            }
            if (g_owner != nullptr) {
                g_owner(index, 0);
            }
            if (e != ERR_OK) {
                evlog_record(DCLIENT_EVLOG_CLOSE_FAILED, SYS_HERE(), index, static_cast<u32>(e));
                return 1;
            }
            return 0;
        }
        case DCLIENT_DOWN: return 0;
        default: return 2;
    }
}

void dclient_stop_all(void) {
    for (u32 i = 0; i < DCLIENT_PROFILES; ++i) {
        dclient_restart(i);
    }
    std::memset(g_user, 0, sizeof g_user);
    std::memset(g_password, 0, sizeof g_password);
    g_initialised = false;
}

void dclient_post_status(u32 result) {
    if (g_suppressed) {
        return;
    }
    namespace L = uimsg_1cf7;
    UiMessageBuf<L::BYTES> m(L::ID);
    const u8 node = board_local_platform(), sub = board_local_sub_id();
    m.address(node, sub, node, sub);
    m.put32(L::KIND, result);
    m.put32(L::WHICH, 1);
    u32 peer = 0;
    if (!read_address(DCLIENT_FIELD_PEER, &peer)) {
        peer = 0;
    }
    m.put32(L::ADDRESS, peer);
    msg_send_copy(TASK_PERS, m.msg());
}

u32 dclient_state(u32 profile) { return profile_at(profile).state; }
bool dclient_initialised(void) { return g_initialised; }

bool dclient_link_addresses(u32 profile, u32 *local, u32 *peer) {
    const Profile &p = profile_at(profile);
    if (p.state != DCLIENT_UP) {
        return false;
    }
    *local = p.negotiated[0];
    *peer = p.negotiated[1];
    return true;
}

// ---- Serial side ------------------------------------------------------------------------------
PortHandle *dclient_arm_receive(u32 port) {
    if (port >= DCLIENT_PROFILES || portmgr_port_serves(DCLIENT_SERVICE, port) == 0) {
        return nullptr;
    }
    PortHandle *h = portmgr_port_handle(port);
    port_notify_rx(h, 1, 0, rx_notified);
    return h;
}

void dclient_set_port_rate(u32 rate_code, u32 port) {
    if (port >= DCLIENT_PROFILES || portmgr_port_serves(DCLIENT_SERVICE, port) == 0) {
        return;
    }
    PortHandle *h = portmgr_port_handle(port);
    PortConfig cfg;
    port_get_config(h, &cfg);
    cfg.baud_code = rate_code;
    port_set_config(h, &cfg);
}

void dclient_set_port_flow(u32 flow, u32 port) {
    if (port >= DCLIENT_PROFILES || portmgr_port_serves(DCLIENT_SERVICE, port) == 0) {
        return;
    }
    if (flow > 2) {
        evlog_record_input(DCLIENT_EVLOG_FLOW, SYS_HERE(), port, flow);
        flow = 0;
    }
    PortHandle *h = portmgr_port_handle(port);
    PortConfig cfg;
    port_get_config(h, &cfg);
    cfg.mode = flow;
    port_set_config(h, &cfg);
}

void sio_read_abort(PortHandle *handle) {
    if (handle == nullptr) {
        return;
    }
    const u32 port = portmgr_find_port(handle);
    if (port < DCLIENT_PROFILES && portmgr_port_serves(DCLIENT_SERVICE, port) != 0) {
        port_cancel_rx_notify(handle);  // nothing here blocks, so nothing else waits
    }
}

u32 dclient_port_write(u32 port, const u8 *data, u32 length) {
    if (length >= 0xFFFF) {
        fatal(length, 0xFFFF, SYS_HERE());
    }
    if (port >= DCLIENT_PROFILES || portmgr_port_serves(DCLIENT_SERVICE, port) == 0 ||
        g_profiles[port].unit == nullptr) {
        return 0;
    }
    return unit_write(g_profiles[port].unit, data, length);
}

u32 dclient_tx_queued(u32 port) {
    return port < DCLIENT_PROFILES && g_profiles[port].unit != nullptr ? g_profiles[port].unit->count
                                                                        : 0;
}
