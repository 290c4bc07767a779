// otap/transfer/otap_bearer.cpp
#include "otap/transfer/otap_bearer.h"

#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/transfer/otap_entity.h"
#include "otap/transfer/otap_log.h"
#include "otap/transfer/otap_pdu.h"
#include "otap/transfer/otap_rx.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kDb = 1;
constexpr u32 kListMax = 16;
constexpr u32 kOpenRetryMs = 5000;

// ---- bearer list
struct BearerList {
    bool exists;
    bool enabled;
    u32 count;
    OtapBearerEntry entries[kListMax];
};
BearerList g_list;

// ---- bearer state and configuration
struct Config {
    u8 window_factor;
    u16 payload;
    u8 link_kind;
    u32 byte_rate;
    u32 min_timeout_ms;
    u32 reoffer_ms;
    u8 registration;
};

struct ConfigArgs {
    u32 entity_id;
    u32 bearer_id;
    u16 profile;
    u8 link_kind;
    u16 mtu;
    u32 link_rate;
};

struct Bearer {
    u32 state;
    u8 socket;
    u8 client;
    u8 open_tag;
    u32 entity_id;
    bool has_bind;
    OtapAddress bind;
    Config config;
    ConfigArgs retry;       // the configuration an open failure retries
    Timer *retry_timer;
};
Bearer g_bearer = {OTAP_BEARER_CLOSED, NET_SOCKET_NONE, NET_CLIENT_NONE, 0, 0xFFFFFFFF, false,
                   {}, {}, {}, nullptr};

// The receive backlog and the pause flag: task 10 and FS_CLIENT, under the scheduler lock.
u32 g_backlog;

// ---- peers
struct Peer {
    bool used;
    u32 id;
    bool has_first;
    bool has_second;
    OtapAddress first;
    OtapAddress second;
};
Peer g_peers[OTAP_PEER_MAX];

// ---- send queue
struct TxEntry {
    OtapAddress address;
    OtapBuffer *datagram;
    OtapSendDone done;
};
struct TxQueue {
    TxEntry entries[OTAP_TXQ_SLOTS];
    u16 head;
    u16 tail;
    u16 count;
    Timer *pacing;
};
TxQueue g_txq;

OtapBearerCounters g_counters;
bool g_foreign_run;  // an unknown sender was recorded and no known one came since

// ---------------------------------------------------------------------------------------------
// Configuration reads.

bool field_present(u32 id, u16 instance) {
    return db_has_instance(nullptr, id, instance) && db_field_element_count(nullptr, id, instance) > 0;
}

u32 read_value(u32 id, u16 instance, u8 bits) {
    if (!field_present(id, instance)) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, bits, false, false);
}

u32 read_ipv4(u32 id, u16 instance) {
    u8 bytes[4] = {0, 0, 0, 0};
    u16 n = 0;
    if (db_has_instance(nullptr, id, instance)) {
        n = db_read_array(nullptr, id, instance, 4, DB_OUT_8, bytes, false);
    }
    if (n != 4) {
        evlog_record(OTAP_EVLOG_BEARER_FIELD, SYS_HERE(), id, n);
    }
    return (u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) | (u32{bytes[2]} << 8) | bytes[3];
}

// ---------------------------------------------------------------------------------------------
// Socket callbacks (task 10): they only post to FS_CLIENT.

struct OpenEventCopy {
    u8 socket;
    u8 tag;
    u32 result;
};
struct BindEventCopy {
    u8 socket;
    u16 port;
    u32 result;
};
struct SentEventCopy {
    u8 socket;
    u32 result;
};
struct RxEventCopy {
    u8 socket;
    NetBuf *buffer;
    u32 ip;
    u16 port;
};

void on_open_result(void *payload);
void on_bind_result(void *payload);
void on_sendto_result(void *payload);
void on_receive(void *payload);

void cb_open(const NetOpenEvent *e) {
    auto *p = static_cast<OpenEventCopy *>(msg_alloc_call(TASK_FS_CLIENT, on_open_result, sizeof(OpenEventCopy)));
    *p = {e->socket, e->tag, e->result};
    msg_post(TASK_FS_CLIENT);
}

void cb_bind(const NetBindEvent *e) {
    auto *p = static_cast<BindEventCopy *>(msg_alloc_call(TASK_FS_CLIENT, on_bind_result, sizeof(BindEventCopy)));
    *p = {e->socket, e->port, e->result};
    msg_post(TASK_FS_CLIENT);
}

void cb_sendto(const NetSocketEvent *e) {
    auto *p = static_cast<SentEventCopy *>(msg_alloc_call(TASK_FS_CLIENT, on_sendto_result, sizeof(SentEventCopy)));
    *p = {e->socket, e->result};
    msg_post(TASK_FS_CLIENT);
}

void cb_receive(const NetReceiveEvent *e) {
    {
        KSchedGuard guard;
        ++g_backlog;
        if (g_backlog > OTAP_RX_BACKLOG_PAUSE) {
            otap_rx_set_paused(1);
        }
    }
    auto *p = static_cast<RxEventCopy *>(msg_alloc_call(TASK_FS_CLIENT, on_receive, sizeof(RxEventCopy)));
    *p = {e->socket, e->buffer, e->remote_address, e->remote_port};
    msg_post(TASK_FS_CLIENT);
}

const NetClientCallbacks kCallbacks = {
    cb_open, cb_bind, nullptr, nullptr, cb_sendto, nullptr,
    nullptr, nullptr, nullptr, nullptr, cb_receive, nullptr,
};

// ---------------------------------------------------------------------------------------------
// FS_CLIENT side of the socket events.

void retry_expired(void);

void open_failed(u32 result, u8 tag) {
    ++g_counters.open_failures;
    evlog_record(OTAP_EVLOG_BEARER_OPEN, SYS_HERE(), result, tag);
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "UDP bearer: socket open failed (%u), retrying", result);
    const ConfigArgs args = g_bearer.retry;
    otap_udp_bearer_close();
    // The close forgot the configuration; the retry brings it back unless the entity closes or
    // reconfigures the bearer first (which deletes the timer).
    g_bearer.retry = args;
    if (g_bearer.retry_timer == nullptr) {
        g_bearer.retry_timer = tmr_create_callback(retry_expired);
    }
    tmr_start(g_bearer.retry_timer, kOpenRetryMs);
}

void retry_now(void *) {
    if (g_bearer.retry_timer == nullptr || g_bearer.state != OTAP_BEARER_CLOSED) {
        return;
    }
    if (g_bearer.retry_timer != nullptr) {
        tmr_delete(&g_bearer.retry_timer);
    }
    const ConfigArgs a = g_bearer.retry;
    otap_udp_bearer_config(a.entity_id, a.bearer_id, a.profile, a.link_kind, a.mtu, a.link_rate);
}

void retry_expired(void) { msg_post_call(TASK_FS_CLIENT, retry_now); }

void on_open_result(void *payload) {
    const auto *e = static_cast<const OpenEventCopy *>(payload);
    const bool ours = g_bearer.state == OTAP_BEARER_OPEN_REQUESTED && e->tag == g_bearer.open_tag;
    if (ours && e->result != NET_OK) {
        open_failed(e->result, e->tag);
        return;
    }
    if (!ours) {
        // A result of an earlier request: that socket is not wanted.
        if (e->socket != NET_SOCKET_NONE) {
            net_socket_close(e->socket);
        }
        return;
    }
    g_bearer.socket = e->socket;
    g_bearer.state = OTAP_BEARER_OPEN;
    const NetAddressRequest bind = {g_bearer.socket, g_bearer.bind.ip, g_bearer.bind.port};
    net_socket_bind(&bind);
    g_bearer.state = OTAP_BEARER_BIND_REQUESTED;
}

void on_bind_result(void *payload) {
    const auto *e = static_cast<const BindEventCopy *>(payload);
    if (g_bearer.state != OTAP_BEARER_BIND_REQUESTED) {
        evlog_record(OTAP_EVLOG_BEARER_STATE, SYS_HERE(), g_bearer.state, 1);
        return;
    }
    if (e->result != NET_OK || e->port != g_bearer.bind.port) {
        evlog_record(OTAP_EVLOG_BEARER_BIND, SYS_HERE(), e->result, e->port);
        return;
    }
    g_bearer.state = OTAP_BEARER_CONNECTED;
    g_bearer.socket = e->socket;
    otap_txq_init();
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "UDP bearer %s connected", otap_addr_text(&g_bearer.bind));
    otap_registration_start(g_bearer.entity_id, OTAP_REG_INITIAL_MS, OTAP_REG_MAXIMUM_MS,
                            OTAP_REG_RESET_COUNT, g_bearer.config.registration);
}

void txq_advance(void);

void on_sendto_result(void *payload) {
    const auto *e = static_cast<const SentEventCopy *>(payload);
    if (g_bearer.state != OTAP_BEARER_CONNECTED || e->socket != g_bearer.socket) {
        evlog_record(OTAP_EVLOG_BEARER_SOCKET, SYS_HERE(), e->socket, g_bearer.socket);
        return;
    }
    txq_advance();
}

void backlog_done(void) {
    KSchedGuard guard;
    if (g_backlog > 0) {
        --g_backlog;
    }
    if (g_backlog == OTAP_RX_BACKLOG_RESUME) {
        otap_rx_set_paused(0);
    }
}

void on_receive(void *payload) {
    const auto *e = static_cast<const RxEventCopy *>(payload);
    NetBuf *buffer = e->buffer;
    const OtapAddress source = {e->ip, e->port};
    if (g_bearer.state != OTAP_BEARER_CONNECTED) {
        ++g_counters.rx_dropped;
        evlog_record(OTAP_EVLOG_BEARER_STATE, SYS_HERE(), g_bearer.state, 10);
    } else if (e->socket != g_bearer.socket) {
        ++g_counters.rx_dropped;
        evlog_record(OTAP_EVLOG_BEARER_SOCKET, SYS_HERE(), e->socket, g_bearer.socket);
    } else if (net_buf_len(buffer) == 0) {
        ++g_counters.rx_dropped;
    } else if (otap_peer_id_of(&source) == OTAP_PEER_NONE) {
        // Only the configured peers speak to the entity; anyone else on the link is ignored.
        ++g_counters.rx_foreign;
        if (!g_foreign_run) {
            g_foreign_run = true;
            evlog_record_input(OTAP_EVLOG_BEARER_FOREIGN, SYS_HERE(), source.ip, source.port);
        }
    } else {
        g_foreign_run = false;
        u16 length = 0;
        u8 *bytes = net_buf_to_heap(buffer, &length);
        if (bytes == nullptr) {
            ++g_counters.rx_dropped;
        } else {
            ++g_counters.rx_datagrams;
            otap_receive(&source, bytes, length);
            mem_free(bytes);
        }
    }
    net_buf_free(buffer);
    backlog_done();
}

// ---------------------------------------------------------------------------------------------
// Send queue.

void txq_transmit(void *);
void pacing_expired(void) { msg_post_call(TASK_FS_CLIENT, txq_transmit); }

void txq_free_entry(TxEntry *entry) {
    otap_buf_free(entry->datagram);
    *entry = TxEntry{};
}

void txq_advance(void) {
    if (g_txq.count == 0) {
        return;
    }
    TxEntry *head = &g_txq.entries[g_txq.head];
    u32 delay = OTAP_TX_MIN_SPACING_MS;
    const u32 air = otap_bearer_air_time_ms(otap_buf_len(head->datagram));
    if (air > delay) {
        delay = air;
    }
    txq_free_entry(head);
    --g_txq.count;
    g_txq.head = static_cast<u16>((g_txq.head + 1) % OTAP_TXQ_SLOTS);
    if (g_txq.pacing == nullptr) {
        g_txq.pacing = tmr_create_callback(pacing_expired);
    }
    tmr_start(g_txq.pacing, delay);
}

void txq_transmit(void *) {
    if (g_txq.count == 0) {
        return;
    }
    TxEntry *head = &g_txq.entries[g_txq.head];
    otap_log_datagram(OTAP_LOG_LEVEL_ALL, "Tx: ", head->datagram);
    const OtapSendDone done = head->done;
    const int ok = otap_bearer_send(&head->address, otap_buf_data(head->datagram),
                                    otap_buf_len(head->datagram));
    if (ok == 0) {
        txq_advance();
    } else {
        ++g_counters.tx_datagrams;
    }
    if (done != nullptr) {
        done(ok != 0 ? 1 : 0);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bearer list.

void otap_bearer_list_init(void) {
    if (g_list.exists || g_list.enabled) {
        fatal(0, 0, SYS_HERE());
    }
    g_list = BearerList{};
    g_list.exists = true;
}

const OtapBearerEntry *otap_bearer_preferred(void) {
    if (!g_list.exists) {
        fatal(0, 1, SYS_HERE());
    }
    if (!g_list.enabled || g_list.count == 0) {
        return nullptr;
    }
    const OtapBearerEntry *best = &g_list.entries[0];
    for (u32 i = 1; i < g_list.count; ++i) {
        const OtapBearerEntry *e = &g_list.entries[i];
        if (e->metric < best->metric || (e->metric == best->metric && e->link_rate > best->link_rate)) {
            best = e;
        }
    }
    return best;
}

const OtapBearerEntry *otap_bearer_list_enable(void) {
    if (!g_list.exists) {
        fatal(0, 2, SYS_HERE());
    }
    g_list.enabled = true;
    return otap_bearer_preferred();
}

const OtapBearerEntry *otap_bearer_list_put(const OtapBearerEntry *entry) {
    if (!g_list.exists) {
        fatal(0, 3, SYS_HERE());
    }
    for (u32 i = 0; i < g_list.count; ++i) {
        if (g_list.entries[i].bearer_id == entry->bearer_id) {
            g_list.entries[i] = *entry;
            return otap_bearer_preferred();
        }
    }
    if (g_list.count < kListMax) {
        g_list.entries[g_list.count++] = *entry;
    } else {
        evlog_record(OTAP_EVLOG_BEARER_STATE, SYS_HERE(), entry->bearer_id, kListMax);
    }
    return otap_bearer_preferred();
}

const OtapBearerEntry *otap_bearer_list_remove(u32 bearer_id) {
    if (!g_list.exists) {
        fatal(0, 4, SYS_HERE());
    }
    u32 kept = 0;
    for (u32 i = 0; i < g_list.count; ++i) {
        if (g_list.entries[i].bearer_id != bearer_id) {
            g_list.entries[kept++] = g_list.entries[i];
        }
    }
    g_list.count = kept;
    return otap_bearer_preferred();
}

void otap_bearer_list_fini(void) {
    if (g_list.count > 0) {
        otap_udp_bearer_close();
    }
    g_list.count = 0;
    g_list.enabled = false;
}

// ---------------------------------------------------------------------------------------------
// Socket life cycle.

int otap_udp_bearer_config(u32 entity_id, u32 bearer_id, u16 profile, u8 link_kind, u16 mtu,
                           u32 link_rate) {
    if (g_bearer.state != OTAP_BEARER_CLOSED) {
        return 1;
    }
    if (g_bearer.retry_timer != nullptr) {
        tmr_delete(&g_bearer.retry_timer);
    }
    // The payload (MTU less the IP and UDP headers) must carry the smallest datagram.
    if (mtu < OTAP_UDP_OVERHEAD + otap_min_datagram_size()) {
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "UDP bearer: MTU %u too small", mtu);
        return 0;
    }
    g_bearer.entity_id = entity_id;
    if (profile == 0xFFFF || !db_is_open(kDb) ||
        !db_has_instance(nullptr, OTAP_FIELD_PORT, profile)) {
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Couldn't configure UDP bearer from DB");
        return 0;
    }
    if (link_rate < 8) {
        // A byte rate of 0 would stop every air-time division: the slowest rate is taken.
        evlog_record(OTAP_EVLOG_BEARER_RATE, SYS_HERE(), link_rate, 0);
        link_rate = 8;
    }
    Config &c = g_bearer.config;
    c.payload = static_cast<u16>(mtu - OTAP_UDP_OVERHEAD);
    c.link_kind = link_kind;
    c.byte_rate = link_rate / 8;
    c.window_factor = static_cast<u8>(read_value(OTAP_FIELD_WINDOW_FACTOR, profile, 8));
    c.min_timeout_ms = read_value(OTAP_FIELD_MIN_TIMEOUT_S, profile, 16) * 1000;
    c.reoffer_ms = read_value(OTAP_FIELD_REOFFER_S, profile, 16) * 1000;
    c.registration = read_value(OTAP_FIELD_REGISTRATION, profile, 1) != 0 ? 1 : 0;
    const OtapAddress server = {read_ipv4(OTAP_FIELD_SERVER_ADDRESS, profile),
                                static_cast<u16>(read_value(OTAP_FIELD_PORT, profile, 16))};
    const OtapAddress server2 = {read_ipv4(OTAP_FIELD_SERVER_ADDRESS2, profile),
                                 static_cast<u16>(read_value(OTAP_FIELD_PORT2, profile, 16))};
    const OtapAddress own = {bearer_id, server.port};
    const OtapAddress own2 = {0, server2.port};
    otap_peer_set(OTAP_PEER_SERVER, &server, &server2);
    otap_peer_set(entity_id, &own, &own2);
    if (g_bearer.has_bind) {
        fatal(0, 5, SYS_HERE());
    }
    const OtapAddress *bind = otap_peer_first_address(entity_id);
    if (bind == nullptr) {
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Couldn't resolve IP address for bearer");
        otap_peer_clear_all();
        return 0;
    }
    g_bearer.bind = *bind;
    g_bearer.has_bind = true;
    g_bearer.retry = {entity_id, bearer_id, profile, link_kind, mtu, link_rate};
    // A registration the network self-test removed is made again.
    if (g_bearer.client == NET_CLIENT_NONE || !net_client_holds(g_bearer.client, &kCallbacks)) {
        g_bearer.client = net_client_register(&kCallbacks);
    }
    ++g_bearer.open_tag;
    const NetOpenRequest open = {g_bearer.client, g_bearer.open_tag, NET_SOCKET_UDP};
    net_socket_open(&open);
    g_bearer.state = OTAP_BEARER_OPEN_REQUESTED;
    return 1;
}

void otap_udp_bearer_close(void) {
    if (g_bearer.retry_timer != nullptr) {
        tmr_delete(&g_bearer.retry_timer);
    }
    if (g_bearer.state == OTAP_BEARER_CLOSED) {
        return;
    }
    if (!g_bearer.has_bind) {
        evlog_record(OTAP_EVLOG_BEARER_NO_ADDRESS, SYS_HERE(), g_bearer.state, 0);
    }
    // A socket whose client registration was removed was closed with it (its index may be
    // another owner's now).
    if (g_bearer.socket != NET_SOCKET_NONE && net_client_holds(g_bearer.client, &kCallbacks)) {
        net_socket_close(g_bearer.socket);
    }
    g_bearer.socket = NET_SOCKET_NONE;
    otap_registration_stop();
    otap_txq_clear();
    g_bearer.has_bind = false;
    g_bearer.entity_id = 0xFFFFFFFF;
    otap_peer_clear_all();
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "UDP bearer closed");
    g_bearer.state = OTAP_BEARER_CLOSED;
}

u32 otap_bearer_state(void) { return g_bearer.state; }

// ---------------------------------------------------------------------------------------------
// Sending.

int otap_txq_put(const OtapAddress *address, const OtapBuffer *datagram, OtapSendDone done) {
    if (address == nullptr || datagram == nullptr || otap_buf_len(datagram) == 0 ||
        g_bearer.state != OTAP_BEARER_CONNECTED || g_txq.count >= OTAP_TXQ_SLOTS) {
        ++g_counters.tx_refused;
        return 0;
    }
    OtapBuffer *copy = otap_buf_copy(datagram);
    if (copy == nullptr) {
        ++g_counters.tx_refused;
        return 0;
    }
    TxEntry &entry = g_txq.entries[g_txq.tail];
    entry = {*address, copy, done};
    g_txq.tail = static_cast<u16>((g_txq.tail + 1) % OTAP_TXQ_SLOTS);
    const bool was_empty = g_txq.count == 0;
    ++g_txq.count;
    if (was_empty && (g_txq.pacing == nullptr || tmr_is_running(g_txq.pacing) == 0)) {
        msg_post_call(TASK_FS_CLIENT, txq_transmit);
    }
    return 1;
}

void otap_txq_init(void) {
    otap_txq_clear();
}

void otap_txq_clear(void) {
    for (TxEntry &e : g_txq.entries) {
        txq_free_entry(&e);
    }
    if (g_txq.pacing != nullptr) {
        tmr_delete(&g_txq.pacing);
    }
    g_txq.head = g_txq.tail = g_txq.count = 0;
}

u32 otap_txq_count(void) { return g_txq.count; }

int otap_bearer_send(const OtapAddress *address, const u8 *data, u16 length) {
    if (g_bearer.socket == NET_SOCKET_NONE || address == nullptr || length == 0) {
        return 0;
    }
    NetBuf *buffer = net_buf_alloc(length);
    if (buffer == nullptr) {
        return 0;
    }
    if (net_buf_copy_in(buffer, data, length) != length) {
        net_buf_free(buffer);
        return 0;
    }
    const NetSendToRequest request = {g_bearer.socket, buffer, address->ip, address->port};
    net_socket_sendto(&request);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Parameters.

u16 otap_bearer_payload_size(void) { return g_bearer.config.payload; }

u16 otap_bearer_air_time_ms(u32 length) {
    const u32 rate = g_bearer.config.byte_rate != 0 ? g_bearer.config.byte_rate : 1;
    const u64 ms = static_cast<u64>(length + OTAP_UDP_OVERHEAD) * 1000 / rate;
    return static_cast<u16>(ms > 0xFFFF ? 0xFFFF : ms);
}

u16 otap_bearer_full_air_time_ms(void) { return otap_bearer_air_time_ms(g_bearer.config.payload); }

u8 otap_bearer_window_factor(void) {
    return g_bearer.config.window_factor != 0 ? g_bearer.config.window_factor : 1;
}

u8 otap_bearer_link_kind(void) { return g_bearer.config.link_kind; }
u32 otap_bearer_min_timeout_ms(void) { return g_bearer.config.min_timeout_ms; }
u32 otap_bearer_reoffer_ms(void) { return g_bearer.config.reoffer_ms; }
u8 otap_bearer_registration_flag(void) { return g_bearer.config.registration; }

OtapBearerCounters otap_bearer_counters(void) { return g_counters; }

// ---------------------------------------------------------------------------------------------
// Peers.

int otap_peer_set(u32 peer_id, const OtapAddress *first, const OtapAddress *second) {
    Peer *slot = nullptr;
    for (Peer &p : g_peers) {
        if (p.used && p.id == peer_id) {
            slot = &p;
            break;
        }
    }
    if (slot == nullptr) {
        for (Peer &p : g_peers) {
            if (!p.used) {
                slot = &p;
                break;
            }
        }
    }
    if (slot == nullptr) {
        return 0;
    }
    slot->used = true;
    slot->id = peer_id;
    slot->has_first = first != nullptr;
    slot->has_second = second != nullptr;
    slot->first = first != nullptr ? *first : OtapAddress{};
    slot->second = second != nullptr ? *second : OtapAddress{};
    return 1;
}

const OtapAddress *otap_peer_first_address(u32 peer_id) {
    for (const Peer &p : g_peers) {
        if (p.used && p.id == peer_id) {
            return p.has_first ? &p.first : nullptr;
        }
    }
    return nullptr;
}

const OtapAddress *otap_peer_second_address(u32 peer_id) {
    for (const Peer &p : g_peers) {
        if (p.used && p.id == peer_id) {
            return p.has_second ? &p.second : nullptr;
        }
    }
    return nullptr;
}

u32 otap_peer_id_of(const OtapAddress *address) {
    if (address == nullptr) {
        return OTAP_PEER_NONE;
    }
    for (const Peer &p : g_peers) {
        if (p.used && p.has_first && otap_addr_equal(&p.first, address)) {
            return p.id;
        }
    }
    return OTAP_PEER_NONE;
}

void otap_peer_clear_all(void) {
    for (Peer &p : g_peers) {
        p = Peer{};
    }
}

bool otap_addr_equal(const OtapAddress *a, const OtapAddress *b) {
    return a != nullptr && b != nullptr && a->ip == b->ip && a->port == b->port;
}

const char *otap_addr_text(const OtapAddress *address) {
    static char text[22];
    if (address == nullptr) {
        return "NULL POINTER";
    }
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", (address->ip >> 24) & 0xFF,
                  (address->ip >> 16) & 0xFF, (address->ip >> 8) & 0xFF, address->ip & 0xFF,
                  address->port);
    return text;
}
