// location/locrep_udp.cpp
#include "location/locrep_udp.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kDb = 1;

struct Sender {
    u32 state = LOCREP_UDP_CLOSED;
    u8 tag = 0;
    u8 client = NET_CLIENT_NONE;
    u8 socket = NET_SOCKET_NONE;
    u32 task = TASK_PERS;
    LocrepUdpReadyFn on_ready = nullptr;
    LocrepUdpDoneFn on_done = nullptr;
    LocrepUdpReceiveFn on_receive = nullptr;
    u32 address = 0;
    u16 port = LOCREP_UDP_CLOSED_PORT;
    Timer *send_timer = nullptr;
};
Sender g;

u16 read_u16(u32 field) {
    return static_cast<u16>(db_read_field(nullptr, field, 0, 0, 16, false, false));
}

void complete(u32 result) {
    if (g.send_timer == nullptr) {
        return;  // no send in progress: a second completion does nothing
    }
    tmr_delete(&g.send_timer);
    if (g.state == LOCREP_UDP_CLOSED) {
        return;
    }
    if (g.on_done == nullptr) {
        evlog_record(LOCREP_UDP_EVLOG_DONE_MISSING, SYS_HERE(), result, 0);
        return;
    }
    g.on_done(result);
}

// A result given later, in the sender's task, as the socket events are.
void post_result(MsgCallFn fn, u32 result) {
    void *p = msg_alloc_call(g.task, fn, sizeof result);
    std::memcpy(p, &result, sizeof result);
    msg_post(g.task);
}
u32 word_of(void *payload) {
    u32 v;
    std::memcpy(&v, payload, sizeof v);
    return v;
}
void busy_result(void *payload) {
    // The send in progress stays: only the refused one hears "busy".
    if (g.state != LOCREP_UDP_CLOSED && g.on_done != nullptr) {
        g.on_done(word_of(payload));
    }
}
void send_result(void *payload) {
    const u32 result = word_of(payload);
    if (g.state != LOCREP_UDP_CLOSED && g.on_done != nullptr) {
        g.on_done(result);
    }
}
void timeout(void *) { complete(LOCREP_UDP_FAILED); }
void timer_expired(void) { msg_post_call(g.task, timeout); }

template <class Event>
void post(MsgCallFn fn, const Event *e) {
    void *p = msg_alloc_call(g.task, fn, sizeof *e);
    std::memcpy(p, e, sizeof *e);
    msg_post(g.task);
}

void open_result(void *payload) {
    NetOpenEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (e.result != NET_OK) {
        return;  // the sender stays opening until it is closed
    }
    if (g.state != LOCREP_UDP_OPENING || e.tag != g.tag) {
        net_socket_close(e.socket);
        return;
    }
    if (!db_is_open(kDb)) {
        evlog_record(LOCREP_UDP_EVLOG_NO_DATABASE, SYS_HERE(), g.state, 0);
        net_socket_close(e.socket);
        g.state = LOCREP_UDP_CLOSED;
        return;
    }
    g.socket = e.socket;
    g.state = LOCREP_UDP_BINDING;
    const NetAddressRequest bind{g.socket, 0, read_u16(LOCREP_FIELD_UDP_LOCAL_PORT)};
    net_socket_bind(&bind);
}

void bind_result(void *payload) {
    NetBindEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (g.state != LOCREP_UDP_BINDING) {
        return;
    }
    if (e.socket != g.socket) {
        evlog_record(LOCREP_UDP_EVLOG_BIND_SOCKET, SYS_HERE(), e.socket, g.socket);
    }
    if (e.result != NET_OK) {
        evlog_record(LOCREP_UDP_EVLOG_BIND_FAILED, SYS_HERE(), e.result, e.port);
    }
    g.state = e.socket == g.socket && e.result == NET_OK ? LOCREP_UDP_READY : LOCREP_UDP_CLOSED;
    if (g.on_ready != nullptr) {
        g.on_ready(g.state == LOCREP_UDP_READY ? 1 : 0);
    }
}

void sendto_result(void *payload) {
    NetSocketEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (g.state != LOCREP_UDP_READY) {
        evlog_record(LOCREP_UDP_EVLOG_ERROR_STATE, SYS_HERE(), g.state, e.result);
        complete(LOCREP_UDP_FAILED);
    } else if (e.socket != g.socket) {
        evlog_record(LOCREP_UDP_EVLOG_ERROR_SOCKET, SYS_HERE(), e.socket, g.socket);
        complete(LOCREP_UDP_FAILED);
    } else if (e.result != NET_OK) {
        complete(LOCREP_UDP_FAILED);
    }
}

void sent_notice(void *payload) {
    NetReportEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (g.state != LOCREP_UDP_READY) {
        evlog_record(LOCREP_UDP_EVLOG_DONE_STATE, SYS_HERE(), g.state, e.result);
        complete(LOCREP_UDP_FAILED);
    } else if (e.socket != g.socket) {
        evlog_record(LOCREP_UDP_EVLOG_DONE_SOCKET, SYS_HERE(), e.socket, g.socket);
        complete(LOCREP_UDP_FAILED);
    } else {
        complete(e.result == NET_OK ? LOCREP_UDP_SENT : LOCREP_UDP_FAILED);
    }
}

void received(void *payload) {
    NetReceiveEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (g.state == LOCREP_UDP_READY && e.socket == g.socket && g.on_receive != nullptr) {
        g.on_receive(e.remote_address, e.remote_port, net_buf_take_to_bytebuf(e.buffer));
        return;
    }
    net_buf_free(e.buffer);
}

// The socket layer's callbacks run in its task: each event goes to the sender's task.
const NetClientCallbacks kCallbacks{
    [](const NetOpenEvent *e) { post(open_result, e); },
    [](const NetBindEvent *e) { post(bind_result, e); },
    nullptr,
    nullptr,
    [](const NetSocketEvent *e) { post(sendto_result, e); },
    [](const NetReportEvent *e) { post(sent_notice, e); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](const NetReceiveEvent *e) { post(received, e); },
    [](const NetSocketEvent *e) { post(sendto_result, e); },
};

}  // namespace

u32 locrep_udp_open(u32 task, LocrepUdpReadyFn on_ready, LocrepUdpDoneFn on_done,
                    LocrepUdpReceiveFn on_receive) {
    if (g.state != LOCREP_UDP_CLOSED) {
        return 0;
    }
    if (!db_is_open(kDb)) {
        evlog_record(LOCREP_UDP_EVLOG_NO_DATABASE, SYS_HERE(), g.state, 0);
        return 0;
    }
    if (db_read_field(nullptr, LOCREP_FIELD_UDP_ON, 0, 0, 1, false, false) == 0) {
        return 0;
    }
    g.on_ready = on_ready;
    g.on_done = on_done;
    g.on_receive = on_receive;
    g.task = task;
    if (g.client == NET_CLIENT_NONE || !net_client_holds(g.client, &kCallbacks)) {
        g.client = net_client_register(&kCallbacks);
    }
    u8 octets[4] = {};
    const u16 n = db_read_array(nullptr, LOCREP_FIELD_UDP_ADDRESS, 0, 4, DB_OUT_8, octets, false);
    g.address = n == 4 ? be32_get(octets) : LOCREP_UDP_DEFAULT_ADDRESS;
    g.port = read_u16(LOCREP_FIELD_UDP_PORT);
    g.tag = static_cast<u8>(g.tag + 1);
    g.state = LOCREP_UDP_OPENING;
    const NetOpenRequest open{g.client, g.tag, NET_SOCKET_UDP};
    net_socket_open(&open);
    return 1;
}

void locrep_udp_close(void) {
    if (g.state == LOCREP_UDP_CLOSED) {
        return;
    }
    if (g.socket != NET_SOCKET_NONE) {
        net_socket_close(g.socket);
        g.socket = NET_SOCKET_NONE;
    }
    g.state = LOCREP_UDP_CLOSED;
    g.task = TASK_PERS;
    g.address = 0;
    g.port = LOCREP_UDP_CLOSED_PORT;
    g.on_ready = nullptr;
    g.on_done = nullptr;
    g.on_receive = nullptr;
    if (g.send_timer != nullptr) {
        tmr_delete(&g.send_timer);
    }
}

void locrep_udp_send(ByteBuffer *buffer, u32 address, u16 port) {
    if (g.send_timer != nullptr) {
        post_result(busy_result, LOCREP_UDP_BUSY);
        return;
    }
    if (g.socket == NET_SOCKET_NONE || buffer == nullptr) {
        post_result(send_result, LOCREP_UDP_FAILED);
        return;
    }
    g.send_timer = tmr_create_callback(timer_expired);
    tmr_start(g.send_timer, LOCREP_UDP_SEND_TIMEOUT_MS);
    NetBuf *datagram = net_buf_from_bytebuf(buffer);
    if (datagram == nullptr) {
        evlog_record(LOCREP_UDP_EVLOG_NO_BUFFER, SYS_HERE(), bbuf_unread(buffer), 0);
        complete(LOCREP_UDP_FAILED);
        return;
    }
    const bool given = address != 0 && port != 0;
    const NetSendToRequest request{g.socket, datagram, given ? address : g.address,
                                   given ? port : g.port};
    net_socket_sendto(&request);
}

u32 locrep_udp_state(void) { return g.state; }
u32 locrep_udp_destination_address(void) { return g.address; }
u16 locrep_udp_destination_port(void) { return g.port; }

void locrep_udp_reset_for_tests(void) {
    if (g.send_timer != nullptr && tmr_is_valid(g.send_timer) != 0) {
        tmr_delete(&g.send_timer);
    }
    g = Sender{};
}
