// sockets/net_socket.cpp
// MINIMAL BODY until net is built: an in-process socket layer without lwIP. Requests and the
// test peers' events run in task 10 and reach the clients' callbacks there, as the stack's do;
// nothing leaves the process.
#include "sockets/net_socket.h"

#include <cstring>

#include "platform/kernel/kernel.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "BaseLibrary/bytebuffer.h"

#include <cstdio>

// One buffer of a chain; its bytes follow the header in the same heap block.
struct NetBuf {
    NetBuf *next;
    u16 len;
};

static u8 *net_buf_bytes(const NetBuf *b) {
    return reinterpret_cast<u8 *>(const_cast<NetBuf *>(b) + 1);
}

static u32 g_fail_allocs;

static NetBuf *net_buf_make(u16 length) {
    NetBuf *b = static_cast<NetBuf *>(mem_alloc(sizeof(NetBuf) + length));
    b->next = nullptr;
    b->len = length;
    return b;
}

// MINIMAL BODY until net is built: buffers come from the checked heap, not the stack's pools.
NetBuf *net_buf_alloc(u16 length) {
    if (g_fail_allocs != 0) {
        --g_fail_allocs;
        return nullptr;
    }
    return net_buf_make(length);
}

static u32 net_buf_len32(const NetBuf *chain) {
    u32 total = 0;
    for (const NetBuf *b = chain; b != nullptr; b = b->next) {
        total += b->len;
    }
    return total;
}

void net_buf_cat(NetBuf *chain, NetBuf *buffer) {
    if (chain == nullptr || buffer == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const u32 total = net_buf_len32(chain) + net_buf_len32(buffer);
    if (total > 0xFFFF) {
        fatal(total, 0xFFFF, SYS_HERE());
    }
    NetBuf *last = chain;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = buffer;
}

u16 net_buf_copy_in(NetBuf *buffer, const void *data, u16 length) {
    const u8 *from = static_cast<const u8 *>(data);
    u16 done = 0;
    for (NetBuf *b = buffer; b != nullptr && done < length; b = b->next) {
        const u16 n = static_cast<u16>(b->len < length - done ? b->len : length - done);
        std::memcpy(net_buf_bytes(b), from + done, n);
        done = static_cast<u16>(done + n);
    }
    return done;
}

u16 net_buf_copy_out(const NetBuf *buffer, void *out, u16 length) {
    u8 *to = static_cast<u8 *>(out);
    u16 done = 0;
    for (const NetBuf *b = buffer; b != nullptr && done < length; b = b->next) {
        const u16 n = static_cast<u16>(b->len < length - done ? b->len : length - done);
        std::memcpy(to + done, net_buf_bytes(b), n);
        done = static_cast<u16>(done + n);
    }
    return done;
}

void net_buf_free(NetBuf *chain) {
    while (chain != nullptr) {
        NetBuf *next = chain->next;
        mem_free(chain);
        chain = next;
    }
}

u16 net_buf_len(const NetBuf *chain) { return static_cast<u16>(net_buf_len32(chain)); }

void net_buf_consume(NetBuf **chain, void *out, u16 n, u16 *offset) {
    const u32 held = net_buf_len32(*chain);
    if (static_cast<u32>(*offset) + n > held) {
        fatal(n, held, SYS_HERE());
    }
    u8 *to = static_cast<u8 *>(out);
    while (n > 0 || (*chain != nullptr && *offset == (*chain)->len)) {
        NetBuf *b = *chain;
        const u16 left = static_cast<u16>(b->len - *offset);
        const u16 step = left < n ? left : n;
        std::memcpy(to, net_buf_bytes(b) + *offset, step);
        to += step;
        n = static_cast<u16>(n - step);
        *offset = static_cast<u16>(*offset + step);
        if (*offset == b->len) {  // consumed: the chain moves on
            *chain = b->next;
            *offset = 0;
            mem_free(b);
        }
    }
}


// MINIMAL BODY until net is built: the conversions and checks of the stack's buffers.
void net_buf_check(const NetBuf *) {}
NetBuf *net_buf_copy(const NetBuf *chain) {
    const u16 n = net_buf_len(chain);
    NetBuf *b = net_buf_make(n);
    net_buf_copy_out(chain, net_buf_bytes(b), n);
    return b;
}
u8 *net_buf_to_heap(const NetBuf *chain, u16 *length) {
    *length = net_buf_len(chain);
    if (*length == 0) {
        return nullptr;
    }
    u8 *block = static_cast<u8 *>(mem_alloc(*length));
    net_buf_copy_out(chain, block, *length);
    return block;
}
ByteBuffer *net_buf_to_bytebuf(const NetBuf *chain) {
    u16 n = 0;
    u8 *block = net_buf_to_heap(chain, &n);
    return bbuf_create_full(block, n, BBUF_OWNED);
}
ByteBuffer *net_buf_take_to_bytebuf(NetBuf *chain) {
    ByteBuffer *b = net_buf_to_bytebuf(chain);
    net_buf_free(chain);
    return b;
}
NetBuf *net_buf_from_bytebuf(ByteBuffer *bytes) {
    const u16 n = bytes->unread;
    NetBuf *b = net_buf_make(n);
    bbuf_read(bytes, net_buf_bytes(b), n);
    return b;
}
NetBuf *net_buf_take_from_bytebuf(ByteBuffer *bytes) {
    NetBuf *b = net_buf_from_bytebuf(bytes);
    bbuf_free(bytes);
    return b;
}
u32 net_stack_alloc_failures(void) { return 0; }
NetResult net_result_from_stack(s32 code) { return code == 0 ? NET_OK : NET_ERR_OTHER; }

// ---------------------------------------------------------------------------------------------
// Clients and sockets.

static const NetClientCallbacks *g_clients[NET_CLIENT_MAX];

struct FakeSocket {
    bool used;
    bool listening;
    u8 client;
    u32 type;
    u32 local_address;
    u16 local_port;
    u32 remote_address;   // connections: the client's end
    u16 remote_port;
    u32 written_len;      // bytes kept for the test in written
    u32 unacked;
    u32 recved;
    u8 written[NET_TEST_CAPTURE_BYTES];
};
static FakeSocket g_sockets[NET_SOCKET_MAX];

struct SentDatagram {
    u8 socket;
    u32 address;
    u16 port;
    NetBuf *buffer;
};
static SentDatagram g_datagrams[NET_TEST_DATAGRAMS];
static u32 g_datagram_count;

u8 net_client_register(const NetClientCallbacks *table) {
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
    fatal(0, 0, SYS_HERE());
}

void net_client_unregister(u8 client) {
    if (client < NET_CLIENT_MAX) {
        g_clients[client] = nullptr;
    }
}

static FakeSocket *net_socket(u8 s) {
    return s < NET_SOCKET_MAX && g_sockets[s].used ? &g_sockets[s] : nullptr;
}

static u8 net_socket_new(u8 client, u32 type) {
    for (u8 i = 0; i < NET_SOCKET_MAX; ++i) {
        if (!g_sockets[i].used) {
            std::memset(&g_sockets[i], 0, offsetof(FakeSocket, written));
            g_sockets[i].used = true;
            g_sockets[i].client = client;
            g_sockets[i].type = type;
            return i;
        }
    }
    return NET_SOCKET_NONE;
}

// An event on its way to a client's slot, carried to task 10.
struct NetDelivery {
    u8 client;
    u8 slot;
    union {
        NetOpenEvent open;
        NetBindEvent bind;
        NetSocketEvent result;
        struct { u8 listening, socket; } accept;
        struct { u8 socket; u16 count; } sent;
        struct { u8 socket; u16 length; u32 code; } write;
        NetReceiveEvent receive;
    };
};

enum : u8 {
    SLOT_OPEN = 0, SLOT_BIND = 1, SLOT_SENDTO = 4, SLOT_STATUS = 6, SLOT_ACCEPT = 8,
    SLOT_SENT = 9, SLOT_RECEIVE = 10, SLOT_ERROR = 11,
};

// In task 10: calls the client's slot; an event nobody takes frees its buffer.
static void net_deliver(const NetDelivery &d) {
    const NetClientCallbacks *t = d.client < NET_CLIENT_MAX ? g_clients[d.client] : nullptr;
    bool taken = false;
    if (t != nullptr) {
        switch (d.slot) {
            case SLOT_OPEN: if (t->open_result) { t->open_result(&d.open); } break;
            case SLOT_BIND: if (t->bind_result) { t->bind_result(&d.bind); } break;
            case SLOT_SENDTO: if (t->sendto_result) { t->sendto_result(&d.result); } break;
            case SLOT_STATUS:
                if (t->write_result) { t->write_result(d.write.socket, d.write.length, d.write.code); }
                break;
            case SLOT_ACCEPT: if (t->accepted) { t->accepted(d.accept.listening, d.accept.socket); } break;
            case SLOT_SENT: if (t->acked) { t->acked(d.sent.socket, d.sent.count); } break;
            case SLOT_ERROR: if (t->error) { t->error(&d.result); } break;
            case SLOT_RECEIVE:
                if (t->receive) {
                    t->receive(&d.receive);
                    taken = true;
                }
                break;
            default: fatal(d.slot, 0, SYS_HERE());
        }
    }
    if (d.slot == SLOT_RECEIVE && !taken) {
        net_buf_free(d.receive.buffer);
    }
}

static void net_deliver_call(void *payload) { net_deliver(*static_cast<NetDelivery *>(payload)); }

// From outside task 10 (the test's peers): the event goes through task 10's mailbox.
static void net_post_delivery(const NetDelivery &d) {
    void *p = msg_alloc_call(TASK_SISCM_LOW_LATENCY, net_deliver_call, sizeof(NetDelivery));
    std::memcpy(p, &d, sizeof d);
    msg_post(TASK_SISCM_LOW_LATENCY);
}

template <class Request>
static void net_post_request(MsgCallFn fn, const Request &r) {
    void *p = msg_alloc_call(TASK_SISCM_LOW_LATENCY, fn, sizeof(Request));
    std::memcpy(p, &r, sizeof r);
    msg_post(TASK_SISCM_LOW_LATENCY);
}

static NetDelivery net_result(u8 client, u8 slot, u8 socket, u16 value, u32 word) {
    NetDelivery d{};
    d.client = client;
    d.slot = slot;
    if (slot == SLOT_BIND) {
        d.bind = {socket, value, word};
    } else if (slot == SLOT_STATUS) {
        d.write = {socket, value, word};
    } else {
        d.result = {socket, word};
    }
    return d;
}

static void net_do_open(void *payload) {
    const NetOpenRequest r = *static_cast<NetOpenRequest *>(payload);
    const u8 s = net_socket_new(r.client, r.kind);
    NetDelivery d{};
    d.client = r.client;
    d.slot = SLOT_OPEN;
    d.open = {s, r.tag, s == NET_SOCKET_NONE ? NET_ERR_NO_SOCKET : NET_OK};
    net_deliver(d);
}
void net_socket_open(const NetOpenRequest *request) { net_post_request(net_do_open, *request); }

static void net_do_bind(void *payload) {
    const NetAddressRequest r = *static_cast<NetAddressRequest *>(payload);
    FakeSocket *s = net_socket(r.socket);
    if (s == nullptr) {
        return;
    }
    s->local_address = r.address;
    s->local_port = r.port;
    net_deliver(net_result(s->client, SLOT_BIND, r.socket, r.port, 0));
}
void net_socket_bind(const NetAddressRequest *request) { net_post_request(net_do_bind, *request); }

static void net_do_listen(void *payload) {
    FakeSocket *s = net_socket(*static_cast<u8 *>(payload));
    if (s != nullptr) {
        s->listening = true;
    }
}
void net_socket_listen(u8 socket) { net_post_request(net_do_listen, socket); }

static void net_do_close(void *payload) {
    FakeSocket *s = net_socket(*static_cast<u8 *>(payload));
    if (s != nullptr) {
        s->used = false;
    }
}
void net_socket_close(u8 socket) { net_post_request(net_do_close, socket); }

struct NetCloseRequest {
    u8 socket;
    NetCloseFn completion;
};
static void net_do_close_notify(void *payload) {
    const NetCloseRequest r = *static_cast<NetCloseRequest *>(payload);
    FakeSocket *s = net_socket(r.socket);
    if (s != nullptr) {
        s->used = false;
    }
    const NetSocketEvent e = {r.socket, 0};
    if (r.completion != nullptr) {
        r.completion(&e);
    }
}
void net_socket_close_notify(u8 socket, NetCloseFn completion) {
    net_post_request(net_do_close_notify, NetCloseRequest{socket, completion});
}

static void net_do_recved(void *payload) {
    const NetRecvedRequest r = *static_cast<NetRecvedRequest *>(payload);
    FakeSocket *s = net_socket(r.socket);
    if (s != nullptr) {
        s->recved += r.length;
    }
}
void net_socket_recved(const NetRecvedRequest *request) {
    net_post_request(net_do_recved, *request);
}

static void net_do_sendto(void *payload) {
    const NetSendToRequest r = *static_cast<NetSendToRequest *>(payload);
    FakeSocket *s = net_socket(r.socket);
    if (s == nullptr || g_datagram_count == NET_TEST_DATAGRAMS) {
        net_buf_free(r.buffer);
        if (s != nullptr) {
            net_deliver(net_result(s->client, SLOT_SENDTO, r.socket, 0, 1));
        }
        return;
    }
    g_datagrams[g_datagram_count++] = {r.socket, r.address, r.port, r.buffer};
    net_deliver(net_result(s->client, SLOT_SENDTO, r.socket, 0, 0));
}
void net_socket_sendto(const NetSendToRequest *request) {
    net_post_request(net_do_sendto, *request);
}

struct NetWriteRequest {
    u8 socket;
    u16 length;
    const u8 *data;
};
// The bytes are read in task 10, later than the call: they must still be what was written.
static void net_do_write(void *payload) {
    const NetWriteRequest r = *static_cast<NetWriteRequest *>(payload);
    FakeSocket *s = net_socket(r.socket);
    if (s == nullptr) {
        return;
    }
    const u32 room = NET_TEST_CAPTURE_BYTES - s->written_len;
    const u32 n = r.length < room ? r.length : room;
    std::memcpy(s->written + s->written_len, r.data, n);
    s->written_len += n;
    s->unacked += r.length;
}
void net_socket_write(u8 socket, const u8 *data, u16 length) {
    net_post_request(net_do_write, NetWriteRequest{socket, length, data});
}

// ---------------------------------------------------------------------------------------------
// For tests.

u8 net_test_connect(u16 local_port, u32 remote_address, u16 remote_port) {
    for (u8 l = 0; l < NET_SOCKET_MAX; ++l) {
        const FakeSocket &ls = g_sockets[l];
        if (!ls.used || !ls.listening || ls.local_port != local_port) {
            continue;
        }
        const u8 s = net_socket_new(ls.client, NET_SOCKET_TCP);
        if (s == NET_SOCKET_NONE) {
            return s;
        }
        g_sockets[s].local_address = ls.local_address;
        g_sockets[s].local_port = local_port;
        g_sockets[s].remote_address = remote_address;
        g_sockets[s].remote_port = remote_port;
        NetDelivery d{};
        d.client = ls.client;
        d.slot = SLOT_ACCEPT;
        d.accept = {l, s};
        net_post_delivery(d);
        return s;
    }
    return NET_SOCKET_NONE;
}

void net_test_receive(u8 socket, const void *data, u16 length, u32 address, u16 port) {
    const FakeSocket *s = net_socket(socket);
    if (s == nullptr) {
        return;
    }
    NetBuf *b = nullptr;
    if (data != nullptr) {
        b = net_buf_make(length);
        net_buf_copy_in(b, data, length);
    }
    NetDelivery d{};
    d.client = s->client;
    d.slot = SLOT_RECEIVE;
    d.receive = {socket, b, address, port};
    net_post_delivery(d);
}

void net_test_send(u8 socket, const void *data, u16 length) {
    const FakeSocket *s = net_socket(socket);
    if (s != nullptr) {
        net_test_receive(socket, data, length, s->remote_address, s->remote_port);
    }
}

bool net_test_datagram(u16 local_port, u32 source_address, u16 source_port, const void *data,
                       u16 length) {
    for (u8 i = 0; i < NET_SOCKET_MAX; ++i) {
        const FakeSocket &s = g_sockets[i];
        if (s.used && s.type != NET_SOCKET_TCP && s.local_port == local_port) {
            net_test_receive(i, data, length, source_address, source_port);
            return true;
        }
    }
    return false;
}

void net_test_status(u8 socket, u32 code) {
    const FakeSocket *s = net_socket(socket);
    if (s != nullptr) {
        net_post_delivery(net_result(s->client, SLOT_STATUS, socket, 0, code));
    }
}

void net_test_error(u8 socket, u32 code) {
    const FakeSocket *s = net_socket(socket);
    if (s != nullptr) {
        net_post_delivery(net_result(s->client, SLOT_ERROR, socket, 0, code));
    }
}

u32 net_test_take_written(u8 socket, u8 *out, u32 max) {
    if (socket >= NET_SOCKET_MAX) {
        return 0;
    }
    FakeSocket &s = g_sockets[socket];
    const u32 n = s.written_len < max ? s.written_len : max;
    std::memcpy(out, s.written, n);
    std::memmove(s.written, s.written + n, s.written_len - n);
    s.written_len -= n;
    return n;
}

u32 net_test_unacked(u8 socket) { return socket < NET_SOCKET_MAX ? g_sockets[socket].unacked : 0; }

void net_test_ack(u8 socket, u16 count) {
    FakeSocket *s = net_socket(socket);
    if (s == nullptr || count > s->unacked) {
        fatal(count, s != nullptr ? s->unacked : 0, SYS_HERE());
    }
    s->unacked -= count;
    NetDelivery d{};
    d.client = s->client;
    d.slot = SLOT_SENT;
    d.sent.socket = socket;
    d.sent.count = count;
    net_post_delivery(d);
}

u32 net_test_recved(u8 socket) { return socket < NET_SOCKET_MAX ? g_sockets[socket].recved : 0; }

bool net_test_take_datagram(NetTestDatagram *out, u8 *data, u16 max) {
    if (g_datagram_count == 0) {
        return false;
    }
    const SentDatagram d = g_datagrams[0];
    std::memmove(&g_datagrams[0], &g_datagrams[1], (g_datagram_count - 1) * sizeof d);
    --g_datagram_count;
    *out = {d.socket, d.address, d.port, net_buf_len(d.buffer)};
    net_buf_copy_out(d.buffer, data, max);
    net_buf_free(d.buffer);
    return true;
}

u8 net_test_socket_at(u16 local_port) {
    for (u8 i = 0; i < NET_SOCKET_MAX; ++i) {
        const FakeSocket &s = g_sockets[i];
        if (s.used && s.local_port == local_port && s.remote_port == 0 &&
            (s.type != NET_SOCKET_TCP || s.listening)) {
            return i;
        }
    }
    return NET_SOCKET_NONE;
}

bool net_test_socket_in_use(u8 socket) { return net_socket(socket) != nullptr; }

u32 net_test_clients(void) {
    u32 n = 0;
    for (const NetClientCallbacks *c : g_clients) {
        n += c != nullptr ? 1 : 0;
    }
    return n;
}

void net_test_fail_allocs(u32 count) { g_fail_allocs = count; }

// MINIMAL BODY until net is built: no stack, no timers, no interfaces.
static u8 g_forwarding;
void net_service_init(u8, u8 forwarding) { ip_forward_set(forwarding); }
void net_stack_timers_stop(void) {}
void ip_forward_set(u8 on) { g_forwarding = on; }
u8 ip_forward_get(void) { return g_forwarding; }
int net_format_ipv4(u32 a, char *text, size_t size) {
    return std::snprintf(text, size, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                         a & 0xFF);
}
void net_socket_connect(const NetAddressRequest *) {}
void net_socket_send(u8, NetBuf *buffer) { net_buf_free(buffer); }
void net_socket_report_sent(const NetReportSentRequest *) {}
bool net_socket_remote(u8 socket, u32 *address, u16 *port) {
    const FakeSocket *s = net_socket(socket);
    if (s == nullptr || s->remote_port == 0) {
        return false;
    }
    *address = s->remote_address;
    *port = s->remote_port;
    return true;
}
void net_test_add_address(u32) {}
