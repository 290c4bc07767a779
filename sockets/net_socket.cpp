// sockets/net_socket.cpp: the network service layer over lwIP's raw API.
//
// The stack and the socket table belong to task 10: every request is a deferred call to task 10,
// and every event of the stack reaches its socket's owner through the owner's callbacks, called
// in task 10. After each step the stack's loopback queues are run (net_stack_poll), so traffic
// between the radio's own addresses is delivered within the step that sent it.
#include "sockets/net_socket.h"

#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "lwip/init.h"
#include "lwip/ip.h"
#include "lwip/ip_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"
#include "lwip/etharp.h"
#include "platform/kernel/kernel.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sockets/net_socket_internal.h"

namespace {

constexpr u32 NET_TASK = TASK_SISCM_LOW_LATENCY;
constexpr u32 NET_TCP_TIMER_MS = 250;
constexpr u32 NET_ARP_TIMER_MS = 5000;
constexpr u32 NET_POLL_ROUNDS = 64;  // loopback rounds in one step; more wait for the next

enum : u8 {
    SLOT_OPEN = 0, SLOT_BIND = 1, SLOT_CONNECT = 2, SLOT_SEND = 3, SLOT_SENDTO = 4,
    SLOT_SENT_NOTICE = 5, SLOT_WRITE = 6, SLOT_CONNECTED = 7, SLOT_ACCEPT = 8, SLOT_ACKED = 9,
    SLOT_RECEIVE = 10, SLOT_ERROR = 11,
};

bool g_stack_up;      // lwip_init has run (once per start)
bool g_initialised;   // net_service_init has run
u8 g_forwarding;
Timer *g_tcp_timer;
Timer *g_arp_timer;
const NetClientCallbacks *g_clients[NET_CLIENT_MAX];
NetSocketEntry g_sockets[NET_SOCKET_MAX];

void require_init() {
    if (!g_initialised) {
        fatal(0, 0, SYS_HERE());
    }
}

NetSocketEntry &entry_of(u8 socket) {
    if (socket >= NET_SOCKET_MAX) {
        fatal(socket, 0, SYS_HERE());
    }
    return g_sockets[socket];
}

u8 index_of(const NetSocketEntry *e) { return static_cast<u8>(e - g_sockets); }

void entry_free(NetSocketEntry &e) {
    e = NetSocketEntry{nullptr, nullptr, NET_CLIENT_NONE, NET_SOCKET_FREE, false, 0};
}

ip_addr_t to_ip(u32 address) {
    ip_addr_t a;
    ip_addr_set_ip4_u32_val(a, lwip_htonl(address));
    return a;
}
u32 from_ip(const ip_addr_t *a) { return a != nullptr ? lwip_ntohl(ip4_addr_get_u32(a)) : 0; }

// The socket's owner, as long as the client that made the socket is still registered; an event
// for a socket whose client left is dropped (its sockets are being closed).
const NetClientCallbacks *owner_of(u8 socket, u8 slot) {
    const NetSocketEntry &e = g_sockets[socket];
    const NetClientCallbacks *t = nullptr;
    {
        KSchedGuard guard;
        if (e.client < NET_CLIENT_MAX && g_clients[e.client] == e.table) {
            t = e.table;
        }
    }
    if (t == nullptr) {
        evlog_record(NET_EVLOG_CLIENT_GONE, SYS_HERE(), socket, slot);
    }
    return t;
}

template <class Fn>
Fn required(Fn fn, u8 slot) {
    if (fn == nullptr) {
        fatal(slot, 0, SYS_HERE());
    }
    return fn;
}

template <class Request>
void post(MsgCallFn fn, const Request &r) {
    void *p = msg_alloc_call(NET_TASK, fn, sizeof(Request));
    std::memcpy(p, &r, sizeof r);
    msg_post(NET_TASK);
}

template <class Request>
Request payload_of(void *p) {
    Request r;
    std::memcpy(&r, p, sizeof r);
    return r;
}

// True when a socket bound to a local address may send: that address is on an interface that
// is up. Unbound sockets (any address) always may.
bool local_address_usable(const ip_addr_t *local) {
    if (ip_addr_isany(local)) {
        return true;
    }
    netif *n;
    NETIF_FOREACH(n) {
        if (netif_is_up(n) && ip4_addr_cmp(netif_ip4_addr(n), ip_2_ip4(local))) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Stack callbacks (task 10, in the middle of the stack's processing).

NetSocketEntry *checked_entry(void *arg, const void *pcb) {
    auto *e = static_cast<NetSocketEntry *>(arg);
    if (e < g_sockets || e >= g_sockets + NET_SOCKET_MAX || e->pcb == nullptr || e->pcb != pcb) {
        fatal(0, 0, SYS_HERE());
    }
    return e;
}

void error_step(u8 socket, err_t err, bool pcb_gone) {
    if (pcb_gone) {
        g_sockets[socket].pcb = nullptr;  // the stack has freed it; the entry stays allocated
    }
    if (const NetClientCallbacks *t = owner_of(socket, SLOT_ERROR)) {
        const NetSocketEvent e = {socket, net_result_from_stack(err)};
        required(t->error, SLOT_ERROR)(&e);
    }
}

void deliver_receive(u8 socket, pbuf *p, u32 address, u16 port) {
    const NetClientCallbacks *t = owner_of(socket, SLOT_RECEIVE);
    if (t == nullptr) {
        if (p != nullptr) {
            pbuf_free(p);
        }
        return;
    }
    const NetReceiveEvent e = {socket, reinterpret_cast<NetBuf *>(p), address, port};
    required(t->receive, SLOT_RECEIVE)(&e);
}

void on_udp_recv(void *arg, udp_pcb *pcb, pbuf *p, const ip_addr_t *addr, u16 port) {
    const NetSocketEntry *e = checked_entry(arg, pcb);
    deliver_receive(index_of(e), p, from_ip(addr), port);
}

err_t on_tcp_recv(void *arg, tcp_pcb *pcb, pbuf *p, err_t err) {
    const NetSocketEntry *e = checked_entry(arg, pcb);
    if (err != ERR_OK) {
        fatal(static_cast<u32>(-err), 0, SYS_HERE());
    }
    deliver_receive(index_of(e), p, from_ip(&pcb->remote_ip), pcb->remote_port);
    return ERR_OK;
}

err_t on_tcp_sent(void *arg, tcp_pcb *pcb, u16 length) {
    const u8 s = index_of(checked_entry(arg, pcb));
    if (const NetClientCallbacks *t = owner_of(s, SLOT_ACKED)) {
        required(t->acked, SLOT_ACKED)(s, length);
    }
    return ERR_OK;
}

err_t on_tcp_connected(void *arg, tcp_pcb *pcb, err_t err) {
    const u8 s = index_of(checked_entry(arg, pcb));
    if (err != ERR_OK) {
        error_step(s, err, false);
        return ERR_OK;
    }
    if (const NetClientCallbacks *t = owner_of(s, SLOT_CONNECTED)) {
        required(t->connected, SLOT_CONNECTED)(s);
    }
    return ERR_OK;
}

// The stack calls this once it has freed the pcb (reset, abort, close by error).
void on_tcp_err(void *arg, err_t err) {
    auto *e = static_cast<NetSocketEntry *>(arg);
    if (e < g_sockets || e >= g_sockets + NET_SOCKET_MAX) {
        fatal(0, 0, SYS_HERE());
    }
    error_step(index_of(e), err, true);
}

void tcp_callbacks_set(tcp_pcb *pcb, NetSocketEntry *e) {
    tcp_arg(pcb, e);
    tcp_recv(pcb, on_tcp_recv);
    tcp_sent(pcb, on_tcp_sent);
    tcp_err(pcb, on_tcp_err);
    tcp_poll(pcb, nullptr, 0);
}

void tcp_callbacks_clear(tcp_pcb *pcb) {
    tcp_arg(pcb, nullptr);
    tcp_recv(pcb, nullptr);
    tcp_sent(pcb, nullptr);
    tcp_err(pcb, nullptr);
    tcp_poll(pcb, nullptr, 0);
}

u8 lowest_free_socket() {
    for (u8 i = 0; i < NET_SOCKET_MAX; ++i) {
        if (g_sockets[i].kind == NET_SOCKET_FREE) {
            return i;
        }
    }
    return NET_SOCKET_NONE;
}

err_t on_tcp_accept(void *arg, tcp_pcb *newpcb, err_t err) {
    auto *listener = static_cast<NetSocketEntry *>(arg);
    if (listener < g_sockets || listener >= g_sockets + NET_SOCKET_MAX) {
        fatal(0, 0, SYS_HERE());
    }
    const u8 l = index_of(listener);
    if (err != ERR_OK || newpcb == nullptr) {
        error_step(l, err != ERR_OK ? err : static_cast<err_t>(ERR_MEM), false);
        return ERR_OK;
    }
    const NetClientCallbacks *t = owner_of(l, SLOT_ACCEPT);
    const u8 s = t != nullptr ? lowest_free_socket() : NET_SOCKET_NONE;
    if (s == NET_SOCKET_NONE) {
        return ERR_MEM;  // the stack drops the new connection
    }
    NetSocketEntry &e = g_sockets[s];
    e = NetSocketEntry{newpcb, listener->table, listener->client, NET_SOCKET_TCP, false, 0};
    tcp_callbacks_set(newpcb, &e);
    required(t->accepted, SLOT_ACCEPT)(l, s);
    return ERR_OK;
}

// ---------------------------------------------------------------------------------------------
// Requests, run in task 10.

void close_entry(u8 socket) {
    NetSocketEntry &e = entry_of(socket);
    if (e.pcb != nullptr) {
        if (e.kind == NET_SOCKET_TCP) {
            auto *pcb = static_cast<tcp_pcb *>(e.pcb);
            if (e.listening) {
                tcp_arg(pcb, nullptr);
                tcp_accept(pcb, nullptr);
                if (tcp_close(pcb) != ERR_OK) {
                    fatal(socket, 0, SYS_HERE());
                }
            } else {
                tcp_callbacks_clear(pcb);
                if (tcp_close(pcb) != ERR_OK) {
                    tcp_abort(pcb);
                }
            }
        } else {
            udp_remove(static_cast<udp_pcb *>(e.pcb));
        }
    }
    entry_free(e);
}

void step_done() { net_stack_poll(); }

void do_open(void *payload) {
    require_init();
    const auto r = payload_of<NetOpenRequest>(payload);
    const NetClientCallbacks *t = nullptr;
    {
        KSchedGuard guard;
        t = r.client < NET_CLIENT_MAX ? g_clients[r.client] : nullptr;
    }
    if (t == nullptr || r.kind > NET_SOCKET_UDP) {
        fatal(r.client, r.kind, SYS_HERE());
    }
    u8 s = lowest_free_socket();
    if (s != NET_SOCKET_NONE) {
        NetSocketEntry &e = g_sockets[s];
        e = NetSocketEntry{nullptr, t, r.client, r.kind, false, 0};
        if (r.kind == NET_SOCKET_TCP) {
            if (tcp_pcb *pcb = tcp_new()) {
                tcp_callbacks_set(pcb, &e);
                e.pcb = pcb;
            }
        } else if (udp_pcb *pcb = udp_new()) {
            // UDP-Lite takes effect only in a stack built with it; the flag is kept regardless.
            if (r.kind == NET_SOCKET_UDP_LITE) {
                udp_setflags(pcb, udp_flags(pcb) | UDP_FLAGS_UDPLITE);
            } else if (r.kind == NET_SOCKET_UDP_NOCHKSUM) {
                udp_setflags(pcb, udp_flags(pcb) | UDP_FLAGS_NOCHKSUM);
            }
            udp_recv(pcb, on_udp_recv, &e);
            e.pcb = pcb;
        }
        if (e.pcb == nullptr) {
            entry_free(e);
            s = NET_SOCKET_NONE;
        }
    }
    const NetOpenEvent e = {s, r.tag, s == NET_SOCKET_NONE ? NET_ERR_NO_SOCKET : NET_OK};
    required(t->open_result, SLOT_OPEN)(&e);
    step_done();
}

void do_bind(void *payload) {
    require_init();
    const auto r = payload_of<NetAddressRequest>(payload);
    NetSocketEntry &e = entry_of(r.socket);
    NetBindEvent ev = {r.socket, 0, NET_ERR_ABORTED};
    if (e.pcb != nullptr) {
        const ip_addr_t a = to_ip(r.address);
        err_t err;
        if (e.kind == NET_SOCKET_TCP) {
            err = tcp_bind(static_cast<tcp_pcb *>(e.pcb), &a, r.port);
            ev.port = static_cast<tcp_pcb *>(e.pcb)->local_port;
        } else {
            err = udp_bind(static_cast<udp_pcb *>(e.pcb), &a, r.port);
            ev.port = static_cast<udp_pcb *>(e.pcb)->local_port;
        }
        // The stack's bind answers these and nothing else.
        if (err != ERR_OK && err != ERR_USE && err != ERR_VAL) {
            fatal(static_cast<u32>(-err), r.socket, SYS_HERE());
        }
        ev.result = net_result_from_stack(err);
    }
    if (const NetClientCallbacks *t = owner_of(r.socket, SLOT_BIND)) {
        required(t->bind_result, SLOT_BIND)(&ev);
    }
    step_done();
}

void do_connect(void *payload) {
    require_init();
    const auto r = payload_of<NetAddressRequest>(payload);
    NetSocketEntry &e = entry_of(r.socket);
    NetSocketEvent ev = {r.socket, NET_ERR_ABORTED};
    if (e.pcb != nullptr) {
        const ip_addr_t a = to_ip(r.address);
        const err_t err = e.kind == NET_SOCKET_TCP
                              ? tcp_connect(static_cast<tcp_pcb *>(e.pcb), &a, r.port,
                                            on_tcp_connected)
                              : udp_connect(static_cast<udp_pcb *>(e.pcb), &a, r.port);
        switch (err) {
            case ERR_OK: case ERR_MEM: case ERR_RTE: case ERR_VAL: case ERR_USE: case ERR_ISCONN:
            case ERR_BUF:
                break;
            default:
                fatal(static_cast<u32>(-err), r.socket, SYS_HERE());
        }
        ev.result = net_result_from_stack(err);
    }
    if (const NetClientCallbacks *t = owner_of(r.socket, SLOT_CONNECT)) {
        required(t->connect_result, SLOT_CONNECT)(&ev);
    }
    step_done();
}

void do_listen(void *payload) {
    require_init();
    const u8 s = payload_of<u8>(payload);
    NetSocketEntry &e = entry_of(s);
    if (e.pcb == nullptr) {
        error_step(s, ERR_ABRT, false);
        step_done();
        return;
    }
    if (e.kind != NET_SOCKET_TCP) {
        fatal(s, e.kind, SYS_HERE());
    }
    if (!e.listening) {
        err_t err = ERR_OK;
        tcp_pcb *l = tcp_listen_with_backlog_and_err(static_cast<tcp_pcb *>(e.pcb),
                                                     TCP_DEFAULT_LISTEN_BACKLOG, &err);
        if (l == nullptr) {
            // Out of listening blocks: the socket keeps its pcb and its owner hears why.
            error_step(s, err, false);
            step_done();
            return;
        }
        e.pcb = l;
        e.listening = true;
        tcp_accept(l, on_tcp_accept);
    }
    step_done();
}

struct CloseRequest {
    u8 socket;
    NetCloseFn completion;
};

void do_close(void *payload) {
    require_init();
    const auto r = payload_of<CloseRequest>(payload);
    close_entry(r.socket);
    if (r.completion != nullptr) {
        const NetSocketEvent e = {r.socket, 0};
        r.completion(&e);
    }
    step_done();
}

struct ClientCloseRequest {
    u8 client;
    const NetClientCallbacks *table;
};

void do_close_client(void *payload) {
    const auto r = payload_of<ClientCloseRequest>(payload);
    for (u8 s = 0; s < NET_SOCKET_MAX; ++s) {
        if (g_sockets[s].client == r.client && g_sockets[s].table == r.table) {
            close_entry(s);
        }
    }
    step_done();
}

// Shared by send and sendto: the checks, the sending and the buffer's release.
err_t udp_out(NetSocketEntry &e, pbuf *p, const ip_addr_t *to, u16 port, bool *not_connected) {
    auto *pcb = static_cast<udp_pcb *>(e.pcb);
    if (!local_address_usable(&pcb->local_ip)) {
        *not_connected = true;
        return ERR_OK;
    }
    if (e.kind == NET_SOCKET_TCP) {
        fatal(index_of(&e), e.kind, SYS_HERE());
    }
    return to != nullptr ? udp_sendto(pcb, p, to, port) : udp_send(pcb, p);
}

struct SendRequest {
    u8 socket;
    NetBuf *buffer;
};

void do_send(void *payload) {
    require_init();
    const auto r = payload_of<SendRequest>(payload);
    NetSocketEntry &e = entry_of(r.socket);
    NetSocketEvent ev = {r.socket, NET_ERR_ABORTED};
    if (e.pcb != nullptr) {
        bool not_connected = false;
        const err_t err = udp_out(e, reinterpret_cast<pbuf *>(r.buffer), nullptr, 0,
                                  &not_connected);
        ev.result = not_connected ? NET_ERR_NOT_CONNECTED : net_result_from_stack(err);
    }
    net_buf_free(r.buffer);
    if (const NetClientCallbacks *t = owner_of(r.socket, SLOT_SEND)) {
        required(t->send_result, SLOT_SEND)(&ev);
    }
    step_done();
}

void do_sendto(void *payload) {
    require_init();
    const auto r = payload_of<NetSendToRequest>(payload);
    NetSocketEntry &e = entry_of(r.socket);
    const NetClientCallbacks *t = owner_of(r.socket, SLOT_SENDTO);
    if (t != nullptr) {
        required(t->sendto_result, SLOT_SENDTO);  // looked up before anything is sent
    }
    NetSocketEvent ev = {r.socket, NET_ERR_ABORTED};
    if (e.pcb != nullptr) {
        bool not_connected = false;
        const ip_addr_t to = to_ip(r.address);
        const err_t err = udp_out(e, reinterpret_cast<pbuf *>(r.buffer), &to, r.port,
                                  &not_connected);
        ev.result = not_connected ? NET_ERR_NOT_CONNECTED : net_result_from_stack(err);
    }
    net_buf_free(r.buffer);
    if (t != nullptr) {
        t->sendto_result(&ev);
    }
    step_done();
}

struct WriteRequest {
    u8 socket;
    u16 length;
    const u8 *data;
};

void do_write(void *payload) {
    require_init();
    const auto r = payload_of<WriteRequest>(payload);
    NetSocketEntry &e = entry_of(r.socket);
    u32 result = NET_ERR_ABORTED;
    if (e.pcb != nullptr) {
        if (e.kind != NET_SOCKET_TCP || e.listening) {
            fatal(r.socket, e.kind, SYS_HERE());
        }
        auto *pcb = static_cast<tcp_pcb *>(e.pcb);
        if (!local_address_usable(&pcb->local_ip)) {
            // The address went away with its link: the connection is dropped without a reset.
            tcp_callbacks_clear(pcb);
            tcp_abandon(pcb, 0);
            e.pcb = nullptr;
        } else {
            err_t err = tcp_write(pcb, r.data, r.length, TCP_WRITE_FLAG_COPY);
            if (err == ERR_OK && (pcb->unacked == nullptr || tcp_nagle_disabled(pcb) ||
                                  (pcb->unsent != nullptr && pcb->unsent->next != nullptr))) {
                err = tcp_output(pcb);
            }
            result = net_result_from_stack(err);
        }
    }
    if (const NetClientCallbacks *t = owner_of(r.socket, SLOT_WRITE)) {
        required(t->write_result, SLOT_WRITE)(r.socket, r.length, result);
    }
    step_done();
}

void do_recved(void *payload) {
    require_init();
    const auto r = payload_of<NetRecvedRequest>(payload);
    NetSocketEntry &e = entry_of(r.socket);
    if (e.pcb == nullptr) {
        return;
    }
    if (e.kind != NET_SOCKET_TCP) {
        fatal(r.socket, e.kind, SYS_HERE());
    }
    tcp_recved(static_cast<tcp_pcb *>(e.pcb), r.length);
    e.recved_total += r.length;
    step_done();
}

void do_report_sent(void *payload) {
    require_init();
    const auto r = payload_of<NetReportSentRequest>(payload);
    for (u8 s = 0; s < NET_SOCKET_MAX; ++s) {
        const NetSocketEntry &e = g_sockets[s];
        if (e.pcb == nullptr) {
            continue;
        }
        const u16 port = e.kind == NET_SOCKET_TCP ? static_cast<tcp_pcb *>(e.pcb)->local_port
                                                  : static_cast<udp_pcb *>(e.pcb)->local_port;
        if (port != r.local_port) {
            continue;
        }
        if (e.kind == NET_SOCKET_TCP) {
            fatal(s, r.local_port, SYS_HERE());
        }
        const NetClientCallbacks *t = owner_of(s, SLOT_SENT_NOTICE);
        if (t != nullptr && t->sent_notice != nullptr) {
            const NetReportEvent ev = {0, s, r.result};
            t->sent_notice(&ev);
        }
    }
}

void do_poll(void *) { net_stack_poll(); }

// The stack's timers expire in the timer's context and run in task 10.
void tcp_timer_step(void *) {
    tcp_tmr();
    net_stack_poll();
}
void arp_timer_step(void *) { etharp_tmr(); }
// A system started without task 10 (a part of the radio under test) has no stack traffic
// either: the tick is skipped rather than posted to a task whose mailbox does not exist.
bool net_task_up() {
    return task_has_mailbox(NET_TASK) && task_mailbox(NET_TASK)->magic == MBOX_MAGIC;
}
void tcp_timer_expired() {
    if (net_task_up()) {
        msg_post_call(NET_TASK, tcp_timer_step);
    }
}
void arp_timer_expired() {
    if (net_task_up()) {
        msg_post_call(NET_TASK, arp_timer_step);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void net_socket_deliver_receive(u8 socket, NetBuf *buffer, u32 address, u16 port) {
    entry_of(socket);
    deliver_receive(socket, reinterpret_cast<pbuf *>(buffer), address, port);
}

void net_socket_deliver_write(u8 socket, u16 length, u32 result) {
    entry_of(socket);
    if (const NetClientCallbacks *t = owner_of(socket, SLOT_WRITE)) {
        required(t->write_result, SLOT_WRITE)(socket, length, result);
    }
}

void net_socket_deliver_error(u8 socket, u32 result) {
    entry_of(socket);
    if (const NetClientCallbacks *t = owner_of(socket, SLOT_ERROR)) {
        const NetSocketEvent e = {socket, result};
        required(t->error, SLOT_ERROR)(&e);
    }
}

u32 net_test_clients(void) {
    KSchedGuard guard;
    u32 n = 0;
    for (const NetClientCallbacks *c : g_clients) {
        n += c != nullptr ? 1 : 0;
    }
    return n;
}

NetSocketEntry *net_socket_entry(u8 socket) {
    return socket < NET_SOCKET_MAX ? &g_sockets[socket] : nullptr;
}

void net_stack_poll(void) {
    for (u32 round = 0; round < NET_POLL_ROUNDS; ++round) {
        bool any = false;
        netif *n;
        NETIF_FOREACH(n) {
            if (n->loop_first != nullptr) {
                any = true;
                netif_poll(n);
            }
        }
        if (!any) {
            return;
        }
    }
    msg_post_call(NET_TASK, do_poll);  // a busy exchange goes on in the next step
}

NetResult net_result_from_stack(s32 stack_code) {
    switch (stack_code) {
        case ERR_OK: return NET_OK;
        case ERR_MEM: return NET_ERR_MEM;
        case ERR_BUF: return NET_ERR_BUF;
        case ERR_ABRT: return NET_ERR_ABORTED;
        case ERR_RST: return NET_ERR_RESET;
        case ERR_CLSD: return NET_ERR_CLOSED;
        case ERR_CONN: return NET_ERR_NOT_CONNECTED;
        case ERR_VAL: return NET_ERR_VALUE;
        case ERR_ARG: return NET_ERR_ARGUMENT;
        case ERR_RTE: return NET_ERR_ROUTE;
        case ERR_USE: return NET_ERR_IN_USE;
        case ERR_IF: return NET_ERR_INTERFACE;
        case ERR_ISCONN: return NET_ERR_IS_CONNECTED;
        default: return NET_ERR_OTHER;  // time-out, in progress, would block, already, unknown
    }
}

void net_service_init(u8 start_timers, u8 forwarding) {
    if (!g_stack_up) {
        lwip_init();
        g_stack_up = true;
        for (NetSocketEntry &e : g_sockets) {
            entry_free(e);
        }
    } else {
        for (u8 s = 0; s < NET_SOCKET_MAX; ++s) {  // again (the self-test): a clean table
            close_entry(s);
        }
    }
    {
        KSchedGuard guard;
        for (const NetClientCallbacks *&c : g_clients) {
            c = nullptr;
        }
    }
    ip_forward_set(forwarding);
    g_initialised = true;
    if (start_timers != 0) {
        net_stack_timers_start();
    }
}

void net_stack_timers_start(void) {
    net_stack_timers_stop();
    g_tcp_timer = tmr_create_callback2(tcp_timer_expired);
    tmr_start_periodic(g_tcp_timer, NET_TCP_TIMER_MS);
    g_arp_timer = tmr_create_callback2(arp_timer_expired);
    tmr_start_periodic(g_arp_timer, NET_ARP_TIMER_MS);
}

bool net_stack_timers_running(void) { return g_tcp_timer != nullptr && g_arp_timer != nullptr; }

bool net_client_in_use(u8 client) {
    KSchedGuard guard;
    return client < NET_CLIENT_MAX && g_clients[client] != nullptr;
}

bool net_client_holds(u8 client, const NetClientCallbacks *table) {
    KSchedGuard guard;
    return client < NET_CLIENT_MAX && table != nullptr && g_clients[client] == table;
}

void net_stack_timers_stop(void) {
    if (g_tcp_timer != nullptr) {
        tmr_delete(&g_tcp_timer);
    }
    if (g_arp_timer != nullptr) {
        tmr_delete(&g_arp_timer);
    }
}

u8 net_client_register(const NetClientCallbacks *table) {
    require_init();
    if (table == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    KSchedGuard guard;
    for (u8 i = 0; i < NET_CLIENT_MAX; ++i) {
        if (g_clients[i] == nullptr) {
            g_clients[i] = table;
            return i;
        }
    }
    fatal(NET_CLIENT_MAX, 0, SYS_HERE());
}

// The client's sockets are closed in task 10, which owns the stack; until then their events
// find the client gone and are dropped.
void net_client_unregister(u8 client) {
    require_init();
    if (client >= NET_CLIENT_MAX) {
        fatal(client, 0, SYS_HERE());
    }
    ClientCloseRequest r{client, nullptr};
    {
        KSchedGuard guard;
        r.table = g_clients[client];
        g_clients[client] = nullptr;
    }
    if (r.table != nullptr) {
        post(do_close_client, r);
    }
}

int net_format_ipv4(u32 a, char *text, size_t size) {
    return std::snprintf(text, size, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                         a & 0xFF);
}

void ip_forward_set(u8 on) { g_forwarding = on; }
u8 ip_forward_get(void) { return g_forwarding; }

void net_socket_open(const NetOpenRequest *request) { post(do_open, *request); }
void net_socket_bind(const NetAddressRequest *request) { post(do_bind, *request); }
void net_socket_connect(const NetAddressRequest *request) { post(do_connect, *request); }
void net_socket_listen(u8 socket) { post(do_listen, socket); }
void net_socket_close(u8 socket) { post(do_close, CloseRequest{socket, nullptr}); }
void net_socket_close_notify(u8 socket, NetCloseFn completion) {
    post(do_close, CloseRequest{socket, completion});
}
void net_socket_send(u8 socket, NetBuf *buffer) { post(do_send, SendRequest{socket, buffer}); }
void net_socket_sendto(const NetSendToRequest *request) { post(do_sendto, *request); }
void net_socket_write(u8 socket, const u8 *data, u16 length) {
    post(do_write, WriteRequest{socket, length, data});
}
void net_socket_recved(const NetRecvedRequest *request) { post(do_recved, *request); }
void net_socket_report_sent(const NetReportSentRequest *request) {
    post(do_report_sent, *request);
}

bool net_socket_remote(u8 socket, u32 *address, u16 *port) {
    const NetSocketEntry *e = net_socket_entry(socket);
    if (e == nullptr || e->pcb == nullptr || e->kind != NET_SOCKET_TCP || e->listening) {
        return false;
    }
    const auto *pcb = static_cast<const tcp_pcb *>(e->pcb);
    *address = from_ip(&pcb->remote_ip);
    *port = pcb->remote_port;
    return true;
}

bool net_socket_source_on_link(u32 address) {
    const netif *n = ip_current_netif();
    if (n == nullptr || !netif_is_up(n)) {
        return false;
    }
    const u32 own = lwip_ntohl(ip4_addr_get_u32(netif_ip4_addr(n)));
    const u32 mask = lwip_ntohl(ip4_addr_get_u32(netif_ip4_netmask(n)));
    return address != own && (address & mask) == (own & mask) && (address & ~mask) != 0 &&
           (address & ~mask) != ~mask;
}
