// instrumentation/commands/net_selftest.cpp: the network self-test (console 550).
#include "instrumentation/commands/net_selftest.h"

#include <cstring>

#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sockets/net_link.h"
#include "sockets/net_socket.h"

namespace {
constexpr u32 NET_TASK = 10;
constexpr u8 NO_SOCKET = NET_SOCKET_NONE;

enum : u32 { IDLE = 0, OPENING = 1, BINDING = 3, SENDTO = 4, CONNECTING = 6, SENDING = 7 };

struct SelfTest {
    u32 state;
    u8 socket;
    u8 client;
    NetBuf *pattern;  // held until it is sent
    u16 link;
    Timer *timer;
};
SelfTest g_test{IDLE, NO_SOCKET, NET_CLIENT_NONE, nullptr, 0, nullptr};
bool g_reflector = true;
void (*g_restore)(void);

u8 pattern_byte(u32 i) { return static_cast<u8>(i % 256); }

// ---- The reflector (task 10) ----------------------------------------------------------------
void reflect_in_task(void *payload) {
    NetBuf *packet;
    std::memcpy(&packet, payload, sizeof packet);
    u16 length = 0;
    u8 *block = net_buf_to_heap(packet, &length);
    net_buf_free(packet);
    if (block == nullptr) {
        return;
    }
    const u32 header = (block[0] & 0x0Fu) * 4;
    if (length >= 20 && header >= 20 && header <= length) {
        u8 t[4];
        std::memcpy(t, block + 12, 4);
        std::memmove(block + 12, block + 16, 4);
        std::memcpy(block + 16, t, 4);
        const bool fragment = ((block[6] & 0x1Fu) << 8 | block[7]) != 0;
        if (!fragment && header + 4 <= length) {
            u8 p[2];
            std::memcpy(p, block + header, 2);
            std::memmove(block + header, block + header + 2, 2);
            std::memcpy(block + header + 2, p, 2);
        }
    }
    NetBuf *back = net_buf_alloc(length);
    if (back != nullptr) {
        const u16 copied = net_buf_copy_in(back, block, length);
        if (copied != length) {
            evlog_record(NET_SELFTEST_EVLOG_SHORT, SYS_HERE(), copied, length);
        }
    }
    mem_free(block);
    if (back != nullptr && g_test.state != IDLE) {
        net_link_input(g_test.link, back);
    } else {
        net_buf_free(back);
    }
    const NetLinkReady ready{g_test.link};
    net_link_tx_ready(&ready);
}

// The link's owner: the link frees the packet when this returns, so a copy goes on.
void reflector(NetBuf *packet) {
    if (!g_reflector) {
        return;
    }
    NetBuf *copy = net_buf_copy(packet);
    if (copy == nullptr) {
        return;
    }
    void *payload = msg_alloc_call(NET_TASK, reflect_in_task, sizeof copy);
    std::memcpy(payload, &copy, sizeof copy);
    msg_post(NET_TASK);
}

void link_create(void *) {
    g_test.link = net_link_add(reflector);
    net_link_set_ipaddr(g_test.link, NET_SELFTEST_LINK_ADDRESS);
    net_link_set_netmask(g_test.link, NET_SELFTEST_NETMASK);
    net_link_set_gateway(g_test.link, NET_SELFTEST_GATEWAY);
    net_link_set_mtu(g_test.link, NET_SELFTEST_MTU);
    net_link_up(g_test.link);
}

void link_remove(void *) {
    if (net_link_in_use(g_test.link)) {
        net_link_down(g_test.link);
        net_link_remove(g_test.link);
    }
}

void remove_links_in_task(void *) { net_link_remove_all(); }

// ---- Steps (PERS task) ----------------------------------------------------------------------
void fail_step(u32 slot) {
    evlog_record(NET_SELFTEST_EVLOG_STEP, SYS_HERE(), slot, g_test.state);
    net_selftest_end(0);
}

void pause() { task_sleep_ms(NET_SELFTEST_PAUSE_MS); }

template <typename Event>
void to_pers(void (*step)(const Event *), const Event *e) {
    struct Call {
        void (*step)(const Event *);
        Event event;
    };
    void *payload = msg_alloc_call(TASK_PERS,
                                   [](void *p) {
                                       Call c;
                                       std::memcpy(&c, p, sizeof c);
                                       c.step(&c.event);
                                   },
                                   sizeof(Call));
    const Call c{step, *e};
    std::memcpy(payload, &c, sizeof c);
    msg_post(TASK_PERS);
}

void on_open(const NetOpenEvent *e) {
    if (g_test.state != OPENING || e->tag != 0 || e->result != NET_OK) {
        fail_step(0);
        return;
    }
    g_test.socket = e->socket;
    g_test.state = BINDING;
    pause();
    const NetAddressRequest r{g_test.socket, 0, NET_SELFTEST_LOCAL_PORT};
    net_socket_bind(&r);
}

void on_bind(const NetBindEvent *e) {
    if (g_test.state != BINDING || e->socket != g_test.socket || e->result != NET_OK) {
        fail_step(1);
        return;
    }
    g_test.state = CONNECTING;
    pause();
    const NetAddressRequest r{g_test.socket, NET_SELFTEST_PEER, NET_SELFTEST_PEER_PORT};
    net_socket_connect(&r);
}

void on_connect(const NetSocketEvent *e) {
    if (g_test.state != CONNECTING || e->socket != g_test.socket || e->result != NET_OK) {
        fail_step(2);
        return;
    }
    g_test.state = SENDING;
    pause();
    tmr_start(g_test.timer, NET_SELFTEST_TIMEOUT_MS);
    NetBuf *b = g_test.pattern;
    g_test.pattern = nullptr;  // the service layer frees it
    net_socket_send(g_test.socket, b);
}

void on_sent(const NetSocketEvent *e) {
    const bool state_ok = g_test.state == SENDING || g_test.state == SENDTO;
    if (!state_ok || e->socket != g_test.socket || e->result != NET_OK) {
        fail_step(3);
    }
}

struct Received {
    u8 socket;
    NetBuf *buffer;
    u32 address;
    u16 port;
};

void on_receive(const Received *e) {
    if (g_test.state != SENDING || e->socket != g_test.socket) {
        net_buf_free(e->buffer);
        fail_step(10);
        return;
    }
    tmr_stop(g_test.timer);
    u16 length = 0;
    u8 *block = net_buf_to_heap(e->buffer, &length);
    net_buf_free(e->buffer);
    bool ok = block != nullptr && length == NET_SELFTEST_PAYLOAD &&
              e->address == NET_SELFTEST_PEER && e->port == NET_SELFTEST_PEER_PORT;
    for (u32 i = 0; ok && i < length; ++i) {
        ok = block[i] == pattern_byte(i);
    }
    if (block != nullptr) {
        mem_free(block);
    }
    net_selftest_end(ok ? 1 : 0);
}

void on_error(const NetSocketEvent *e) {
    if (e->result != NET_OK) {
        fail_step(11);
    }
}

void on_timeout_in_pers(void *) {
    if (g_test.state != IDLE) {
        net_selftest_end(0);
    }
}
void on_timeout() { msg_post_call(TASK_PERS, on_timeout_in_pers); }

const NetClientCallbacks kCallbacks = {
    .open_result = [](const NetOpenEvent *e) { to_pers(on_open, e); },
    .bind_result = [](const NetBindEvent *e) { to_pers(on_bind, e); },
    .connect_result = [](const NetSocketEvent *e) { to_pers(on_connect, e); },
    .send_result = [](const NetSocketEvent *e) { to_pers(on_sent, e); },
    .sendto_result = [](const NetSocketEvent *e) { to_pers(on_sent, e); },
    .sent_notice = nullptr,
    .write_result = nullptr,
    .connected = nullptr,
    .accepted = nullptr,
    .acked = nullptr,
    .receive =
        [](const NetReceiveEvent *e) {
            const Received r{e->socket, e->buffer, e->remote_address, e->remote_port};
            to_pers(on_receive, &r);
        },
    .error = [](const NetSocketEvent *e) { to_pers(on_error, e); },
};

void reply_text(const char *text, u8 last) {
    ConsoleCommandMessage *reply = cmdarg_reply_create(NET_SELFTEST_COMMAND);
    reply->body.code = CMDARG_STATUS_DONE;
    reply->last_part = last;
    cmdarg_text_set(&reply->body.arg, text);
    con_post_reply(reply);
}

}  // namespace

void net_selftest_set_restore(void (*fn)(void)) { g_restore = fn; }
void net_selftest_set_reflector(bool on) { g_reflector = on; }
bool net_selftest_running(void) { return g_test.state != IDLE; }

void net_selftest_command(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) != 1 ||
        cmdarg_int_in_range(arg, 0, 1, 2) == 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    if (cmdarg_int_get(arg, 0) == 2) {
        cmdarg_text_set(&reply->body.arg, "TCP loopback not yet implemented");
        return;
    }
    if (g_test.state != IDLE) {
        evlog_record(NET_SELFTEST_EVLOG_BUSY, SYS_HERE(), g_test.state, 0);
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    reply->last_part = 0;  // the outcome follows as the final reply
    net_selftest_udp_start();
}

void net_selftest_udp_start(void) {
    // What the service's restart would forget is removed first, each recorded.
    for (u8 c = 0; c < NET_CLIENT_MAX; ++c) {
        if (net_client_in_use(c)) {
            evlog_record(NET_SELFTEST_EVLOG_CLIENT, SYS_HERE(), c, 0);
            net_client_unregister(c);
        }
    }
    msg_post_call(NET_TASK, remove_links_in_task);
    net_service_init(0, 1);
    g_test.pattern = net_buf_alloc(NET_SELFTEST_PAYLOAD);
    if (g_test.pattern == nullptr) {
        fatal(NET_SELFTEST_PAYLOAD, 0, SYS_HERE());
    }
    u8 bytes[NET_SELFTEST_PAYLOAD];
    for (u32 i = 0; i < NET_SELFTEST_PAYLOAD; ++i) {
        bytes[i] = pattern_byte(i);
    }
    if (net_buf_copy_in(g_test.pattern, bytes, NET_SELFTEST_PAYLOAD) != NET_SELFTEST_PAYLOAD) {
        fatal(NET_SELFTEST_PAYLOAD, 1, SYS_HERE());
    }
    msg_post_call(NET_TASK, link_create);
    g_test.client = net_client_register(&kCallbacks);
    if (g_test.timer == nullptr) {
        g_test.timer = tmr_create_callback(on_timeout);
    }
    g_test.socket = NO_SOCKET;
    g_test.state = OPENING;
    pause();
    const NetOpenRequest r{g_test.client, 0, NET_SOCKET_UDP};
    net_socket_open(&r);
}

void net_selftest_end(u8 success) {
    if (g_test.state == IDLE) {
        return;
    }
    g_test.state = IDLE;
    net_client_unregister(g_test.client);
    g_test.client = NET_CLIENT_NONE;
    g_test.socket = NO_SOCKET;
    msg_post_call(NET_TASK, link_remove);
    if (g_test.timer != nullptr) {
        tmr_delete(&g_test.timer);
    }
    net_buf_free(g_test.pattern);
    g_test.pattern = nullptr;
    reply_text(success != 0 ? "\r\nUDP Loopback - Test Successful\r\n"
                            : "\r\nUDP Loopback Test Unsuccessful\r\n",
               1);
    // The radio goes on as it started: the stack's timers, and what the start had set up.
    net_stack_timers_start();
    if (g_restore != nullptr) {
        g_restore();
    }
}
