// location/lip_socket.cpp: the location protocol's UDP endpoint (see the header).
#include "location/lip_socket.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/svcfw.h"
#include "runtime/task.h"
#include "sockets/net_socket.h"

namespace {

struct LipEndpoint {
    u32 state;
    u16 port;
    u8 socket;
    u8 client;
    LipSentFn on_sent;
    SvcfwTimerHandle send_timer;
    bool timer_ready;
    bool timer_running;
    bool failed;  // closed by a failed open: the next readiness check opens again
    LipAddress reply_address;
    LipRequestFn on_request;
};
LipEndpoint g = {LIP_SOCKET_CLOSED, 0, NET_SOCKET_NONE, NET_CLIENT_NONE, nullptr, {}, false, false, false, {}, nullptr};

LipSocketServices g_services{};

struct Received {
    u8 socket;
    NetBuf* buffer;
    LipAddress from;
};

template <class Event>
void post(MsgCallFn fn, const Event& e) {
    void* p = msg_alloc_call(TASK_PERS, fn, sizeof e);
    memcpy(p, &e, sizeof e);
    msg_post(TASK_PERS);
}

void stop_timer() {
    if (g.timer_running) {
        svcfw_timer_cancel(&g.send_timer);
        g.timer_running = false;
    }
}

void fail_closed(u32 step, u32 word) {
    evlog_record(LIP_EVLOG_OPEN_FAILED, SYS_HERE(), step, word);
    lip_socket_close();
    g.failed = true;
}

void handle_open(void* payload) {
    NetOpenEvent e;
    memcpy(&e, payload, sizeof e);
    if (g.state != LIP_SOCKET_OPENING) {
        if (e.socket != NET_SOCKET_NONE && e.result == NET_OK) net_socket_close(e.socket);  // stale
        return;
    }
    if (e.result != NET_OK || e.socket == NET_SOCKET_NONE) {
        fail_closed(1, e.result);
        return;
    }
    g.state = LIP_SOCKET_BINDING;
    g.socket = e.socket;
    const NetAddressRequest bind{g.socket, 0, g.port};
    net_socket_bind(&bind);
}

void handle_bind(void* payload) {
    NetBindEvent e;
    memcpy(&e, payload, sizeof e);
    if (g.state != LIP_SOCKET_BINDING || e.socket != g.socket) return;
    if (e.result != NET_OK || e.port != g.port) {
        fail_closed(2, e.result != NET_OK ? e.result : e.port);
        return;
    }
    g.state = LIP_SOCKET_READY;
}

void handle_sent(void* payload) {
    NetReportEvent e;
    memcpy(&e, payload, sizeof e);
    stop_timer();
    if (g.state == LIP_SOCKET_READY && e.socket == g.socket && g.on_sent != nullptr) {
        LipSentFn done = g.on_sent;
        g.on_sent = nullptr;
        done(1);
    }
}

void handle_timeout(SvcfwTimerHandle*) {
    g.timer_running = false;
    svcfw_timer_cancel(&g.send_timer);
    if (g.on_sent != nullptr) {
        LipSentFn done = g.on_sent;
        g.on_sent = nullptr;
        done(0);
    }
}

void handle_receive(void* payload) {
    Received r;
    memcpy(&r, payload, sizeof r);
    const size_t length = net_buf_len(r.buffer);
    if (length < LIP_DATAGRAM_MIN || length > LIP_DATAGRAM_MAX) {
        net_buf_free(r.buffer);
        return;
    }
    if (g.state != LIP_SOCKET_READY) {
        evlog_record_input(LIP_EVLOG_RX_NOT_READY, SYS_HERE(), g.state, 1);
        net_buf_free(r.buffer);
        return;
    }
    if (r.socket == g.socket && g.on_request != nullptr) {
        u8* block = static_cast<u8*>(mem_alloc(length));
        if (block == nullptr) fatal(static_cast<u32>(length), 0, SYS_HERE());
        net_buf_copy_out(r.buffer, block, static_cast<u16>(length));
        g.reply_address = r.from;
        const LipAddress from = r.from;
        g.on_request(&from, block, length);
    }
    net_buf_free(r.buffer);
}

// Network layer events (task 10): copied into deferred calls to the PERS task.
void ev_open(const NetOpenEvent* e) { post(handle_open, *e); }
void ev_bind(const NetBindEvent* e) { post(handle_bind, *e); }
void ev_sendto(const NetSocketEvent*) {}
void ev_sent(const NetReportEvent* e) { post(handle_sent, *e); }
void ev_receive(const NetReceiveEvent* e) {
    post(handle_receive, Received{e->socket, e->buffer, LipAddress{e->remote_address, e->remote_port}});
}
void ev_error(const NetSocketEvent*) {}

const NetClientCallbacks kTable = {ev_open, ev_bind, nullptr, nullptr, ev_sendto, ev_sent,
                                   nullptr, nullptr, nullptr, nullptr, ev_receive, ev_error};

bool client_free() {
    for (u8 i = 0; i < NET_CLIENT_MAX; ++i) {
        if (!net_client_in_use(i)) return true;
    }
    return false;
}

}  // namespace

void lip_socket_open(u16 port) {
    if (g.client != NET_CLIENT_NONE || g.socket != NET_SOCKET_NONE || g.state != LIP_SOCKET_CLOSED)
        fatal(g.state, g.client, SYS_HERE());  // the service opens a closed endpoint only
    g.port = port;
    g.failed = false;
    if (!client_free()) {
        evlog_record(LIP_EVLOG_OPEN_FAILED, SYS_HERE(), 0, NET_CLIENT_MAX);
        g.failed = true;
        return;
    }
    g.client = net_client_register(&kTable);
    g.state = LIP_SOCKET_OPENING;
    const NetOpenRequest open{g.client, 0, NET_SOCKET_UDP};
    net_socket_open(&open);
}

void lip_socket_close(void) {
    g.on_sent = nullptr;
    if (g.client != NET_CLIENT_NONE) net_client_unregister(g.client);
    g.client = NET_CLIENT_NONE;
    g.socket = NET_SOCKET_NONE;
    g.state = LIP_SOCKET_CLOSED;
    g.failed = false;
    stop_timer();
}

bool lip_socket_ready(void) {
    if (g.failed && g.state == LIP_SOCKET_CLOSED && g.port != 0) {
        lip_socket_open(g.port);  // after a failed open: try again, ready once bound
        return false;
    }
    if (g.on_sent != nullptr || g.timer_running || g.client == NET_CLIENT_NONE) return false;
    if (g_services.use_assigned_id != nullptr && !g_services.use_assigned_id()) return false;
    if (g.state == LIP_SOCKET_READY || g.port == 0) return true;
    evlog_record(LIP_EVLOG_NOT_READY, SYS_HERE(), g.state, 0);
    return false;
}

bool lip_socket_send(const LipAddress* to, const u8* data, size_t length, LipSentFn on_sent, u32 timeout_ms) {
    if (g.on_sent != nullptr || g.timer_running) fatal(0, 0, SYS_HERE());  // callers ask lip_socket_ready
    if (on_sent != nullptr && timeout_ms != 0) {
        g.on_sent = on_sent;
        if (!g.timer_ready) {
            svcfw_timer_init(&g.send_timer, handle_timeout);
            g.timer_ready = true;
        }
        svcfw_timer_start(&g.send_timer, timeout_ms);
        g.timer_running = true;
    }
    if (length == 0) return true;
    NetBuf* buf = g.client != NET_CLIENT_NONE && length <= 0xFFFF ? net_buf_alloc(static_cast<u16>(length)) : nullptr;
    u16 copied = 0;
    if (buf != nullptr) {
        copied = net_buf_copy_in(buf, data, static_cast<u16>(length));
        const NetSendToRequest send{g.socket, buf, to->address, to->port};
        net_socket_sendto(&send);
    }
    if (copied != length) {  // not handed over: the caller completes it, not the time-out
        g.on_sent = nullptr;
        stop_timer();
        return false;
    }
    return true;
}

void lip_socket_set_handler(LipRequestFn handler) {
    if (handler == nullptr) evlog_record(LIP_EVLOG_NULL_HANDLER, SYS_HERE(), 0, 0);
    g.on_request = handler;
}

void lip_socket_set_services(const LipSocketServices& services) { g_services = services; }

u32 lip_socket_state(void) { return g.state; }
LipAddress lip_socket_reply_address(void) { return g.reply_address; }
