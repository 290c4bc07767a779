// The network self-test typed as console 550 in the booted radio: "550 1" answers at once with a
// reply that does not end the command, then "\r\nUDP Loopback - Test Successful\r\n" once the
// 400-byte pattern came back through the loopback link; the clients and links that existed
// before are removed with an event each, and afterwards the stack's periodic timers run again
// and the host link is still the default route. "550 2" answers the TCP text; 3, none or two arguments answer
// status 3. With the reflector off the test fails after its 3 s timeout. And typed on the console
// of the test start in real time, with the host link on a TUN interface of the test's network
// namespace: the host link answers ping after the test as before it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "api/api_core.h"
#include "console/console.h"
#include "instrumentation/commands/net_selftest.h"
#include "instrumentation/instr.h"
#include "otap/transfer/otap_bearer.h"
#include "ports/netser.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "sockets/hostlink_netif.h"
#include "sockets/net_link.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/free_port.h"
#include "tests/support/netns.h"

namespace {

constexpr u32 MAX_ANSWERS = 4;
struct Answer {
    u32 command;
    u32 code;
    u32 last;
    char text[64];
};
struct Typed {
    u32 count;
    Answer answers[MAX_ANSWERS];
    u32 after_ms;  // radio time until the final reply
    u32 parse;     // the console parser's result (CON_PARSE_OK: dispatched)
};
constexpr u32 LINES = 6;
struct Shared {
    Typed typed[LINES];
    u32 clients_before;
    u32 clients_removed;  // events recorded for clients removed before the test
    u32 links_removed;    // events recorded for links removed before the test
    u32 timers_after;
    u32 running_after;
    u32 hostlink_after;
    u32 api_before, api_after;    // the application interface's socket state
    u32 otap_before, otap_after;  // the over-the-air programming bearer's state
    u32 clients_after;            // registered network clients once the radio has gone on
    u32 netser_before, netser_after;  // network serial port 5's device state
    u32 done;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

Typed *g_current;
ParsedCommand g_parsed;

void capture(ConsoleCommandMessage *reply) {
    if (g_current == nullptr || g_current->count >= MAX_ANSWERS) {
        return;
    }
    Answer &a = g_current->answers[g_current->count++];
    a.command = reply->reply_to;
    a.code = reply->body.code;
    a.last = reply->last_part;
    const CmdArg *arg = &reply->body.arg;
    if (arg->tag == CMDARG_TAG_TEXT) {
        std::strncpy(a.text, cmdarg_text_get(arg), sizeof a.text - 1);
    }
}

void type(const char *line, Typed *into) {
    g_current = into;
    into->parse = static_cast<u32>(con_parse_line(line, &g_parsed));
    if (into->parse != CON_PARSE_OK) {
        return;
    }
    msg_post_call(TASK_PERS, [](void *) { instr_sys_dispatch(&g_parsed); });
    u32 t = 0;
    for (; t < 6000 && (into->count == 0 || into->answers[into->count - 1].last == 0); t += 10) {
        kthread_delay(1);
    }
    into->after_ms = t;
    g_current = nullptr;
}

bool g_reflector_on;

u32 events_of(s32 line) {
    u32 n = 0;
    for (u32 back = 0; back < EVLOG_TEST_KEEP; ++back) {
        const EvlogTestRecord *r = evlog_test_last(back);
        if (r == nullptr) {
            break;
        }
        n += r->line == line ? 1 : 0;
    }
    return n;
}

int scenario() {
    Shared &s = *shared();
    wait_for([] { return db_is_open(1); }, 5000);
    kthread_delay(200);  // the start has registered its network clients; the console attached
    wait_for([] { return api_socket_state() == API_SOCKET_READY; }, 20'000);
    conventional_data_up();
    msg_post_call(TASK_PERS, [](void *) { con_set_reply_hook(capture); });
    kthread_delay(1);
    // A network serial port listening on the host link, as a bridge to a serial port makes it.
    msg_post_call(TASK_PERS, [](void *) {
        netdev_create_port(5, NETDEV_KIND_TCP_SERVER, hostlink_local_address(), 4001);
    });
    wait_for([] { return netdev_test_state(5) == 3; }, 5000);  // listening
    // A packet-data link that is up when the test starts.
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        const u16 link = net_link_add([](NetBuf *) {});
        net_link_set_ipaddr(link, 0x0A000005);
        net_link_set_netmask(link, 0xFFFFFF00);
        net_link_set_gateway(link, 0x0A000001);
        net_link_set_mtu(link, 576);
        net_link_up(link);
    });
    s.clients_before = net_test_clients();
    s.api_before = api_socket_state();
    s.otap_before = otap_bearer_state();
    s.netser_before = netdev_test_state(5);
    evlog_test_clear();
    if (!g_reflector_on) {
        net_selftest_set_reflector(false);
        type("550 1", &s.typed[0]);
        s.done = 1;
        return 0;
    }
    const char *const lines[LINES] = {"550 1", "550 2", "550 3", "550", "550 1 2", "550 1"};
    for (u32 i = 0; i < LINES; ++i) {
        type(lines[i], &s.typed[i]);
        if (i == 0) {
            s.clients_removed = events_of(NET_SELFTEST_EVLOG_CLIENT);
            s.links_removed = events_of(NET_LINK_EVLOG_REMOVED);
            s.timers_after = net_stack_timers_running() ? 1 : 0;
            s.running_after = net_selftest_running() ? 1 : 0;
            s.hostlink_after = hostlink_netif_started() ? 1 : 0;
            // The start's clients open their sockets again.
            wait_for([] {
                return net_test_clients() == shared()->clients_before &&
                       api_socket_state() == shared()->api_before &&
                       otap_bearer_state() == shared()->otap_before &&
                       netdev_test_state(5) == shared()->netser_before;
            }, 5000);
            s.api_after = api_socket_state();
            s.otap_after = otap_bearer_state();
            s.clients_after = net_test_clients();
            s.netser_after = netdev_test_state(5);
        }
    }
    s.done = 1;
    return 0;
}

sim::Boot boot(bool reflector) {
    std::memset(shared(), 0, sizeof(Shared));
    g_reflector_on = reflector;
    sim::Board board;
    // The default configuration: the start opens the application interface's CoAP socket too.
    EXPECT_EQ(codeplug::program(board, codeplug::images_of(codeplug::default_text())).ended,
              sim::Ended::RETURNED);
    return board.boot(scenario);
}

void expect_outcome(const Typed &t, const char *text) {
    ASSERT_EQ(t.count, 2u);
    EXPECT_EQ(t.answers[0].command, NET_SELFTEST_COMMAND);
    EXPECT_EQ(t.answers[0].code, 0u);
    EXPECT_EQ(t.answers[0].last, 0u) << "the first reply does not end the command";
    EXPECT_EQ(t.answers[1].command, NET_SELFTEST_COMMAND);
    EXPECT_EQ(t.answers[1].last, 1u);
    EXPECT_STREQ(t.answers[1].text, text);
}

}  // namespace

TEST(NetSelftest, TheUdpLoopbackSucceedsAndTheRadioGoesOnAsItStarted) {
    const sim::Boot r = boot(true);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.done, 1u);
    expect_outcome(s.typed[0], "\r\nUDP Loopback - Test Successful\r\n");
    EXPECT_LT(s.typed[0].after_ms, 3000u);
    EXPECT_EQ(s.clients_removed, s.clients_before) << "one event per client removed";
    // The test's own link and the conventional packet-data bearer's, up since the boot.
    EXPECT_EQ(s.links_removed, 2u) << "the links that were up, each removed with an event";
    EXPECT_EQ(s.timers_after, 1u) << "the stack's periodic timers run again";
    EXPECT_EQ(s.running_after, 0u);
    EXPECT_EQ(s.hostlink_after, 1u);
    // The application interface's CoAP socket, the programming bearer and the network serial
    // ports' listeners are back as the start left them.
    EXPECT_EQ(s.api_before, API_SOCKET_READY);
    EXPECT_EQ(s.api_after, s.api_before);
    EXPECT_EQ(s.otap_after, s.otap_before);
    EXPECT_EQ(s.clients_after, s.clients_before);
    EXPECT_EQ(s.netser_before, 3u);  // listening
    EXPECT_EQ(s.netser_after, s.netser_before);
    ASSERT_EQ(s.typed[1].count, 1u);
    EXPECT_EQ(s.typed[1].answers[0].code, 0u);
    EXPECT_STREQ(s.typed[1].answers[0].text, "TCP loopback not yet implemented");
    // An argument outside 1 to 2, none or two: refused by the console's grammar ("{C02}") or,
    // past it, by the handler with status 3.
    for (u32 i : {2u, 3u, 4u}) {
        SCOPED_TRACE(i);
        if (s.typed[i].parse == CON_PARSE_OK) {
            ASSERT_EQ(s.typed[i].count, 1u);
            EXPECT_EQ(s.typed[i].answers[0].code, CMDARG_STATUS_BAD_PARAMETERS);
        } else {
            EXPECT_EQ(s.typed[i].count, 0u);
        }
    }
    expect_outcome(s.typed[5], "\r\nUDP Loopback - Test Successful\r\n");  // again
}

TEST(NetSelftest, WithoutTheReflectorTheTestFailsAfterItsTimeout) {
    const sim::Boot r = boot(false);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.done, 1u);
    expect_outcome(s.typed[0], "\r\nUDP Loopback Test Unsuccessful\r\n");
    EXPECT_GE(s.typed[0].after_ms, 3000u);
}

namespace {

// The console's terminal on serial port 0 (TCP on 127.0.0.1 of the test's namespace).
class ConsoleLine {
  public:
    ~ConsoleLine() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // Connects once the boot listens; then types CR until the console prompts ("\r-").
    bool open(u16 port) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (fd_ < 0) {
                fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(port);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                    close(fd_);
                    fd_ = -1;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
            }
            if (send(fd_, "\r", 1, MSG_NOSIGNAL) != 1) {
                return false;
            }
            if (read_until("\r-", 500)) {
                return true;
            }
        }
        return false;
    }
    bool type(const std::string &line) {
        const std::string typed = line + "\r";
        return send(fd_, typed.data(), typed.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(typed.size());
    }
    // True once the console wrote want (everything so far in text()); false when a quiet
    // stretch of quiet_ms came first.
    bool read_until(const std::string &want, int quiet_ms) {
        while (text_.find(want, seen_) == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            char buf[512];
            ssize_t n = 0;
            if (poll(&p, 1, quiet_ms) <= 0 || (n = recv(fd_, buf, sizeof buf, 0)) <= 0) {
                return false;
            }
            text_.append(buf, static_cast<size_t>(n));
        }
        seen_ = text_.find(want, seen_) + want.size();
        return true;
    }
    const std::string &text() const { return text_; }

  private:
    int fd_ = -1;
    std::string text_;
    size_t seen_ = 0;
};

int idle() {
    for (;;) {
        kthread_delay(100);
    }
}

}  // namespace

TEST(NetSelftest, TypedInTheTestStartTheHostLinkAnswersPingAfterwards) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    const u16 port = free_tcp_port();
    sim::BoardOptions o;
    o.clock = KClockMode::REAL_TIME;
    o.wall_limit_ms = 0;
    o.boot_mode = '%';  // the test start: the console on serial port 0
    o.uarts[2] = {UartFarKind::TCP, port, false, "serial port 0"};
    o.hostlink.mode = sim::net::HostLinkMode::TUN;
    auto board = std::make_unique<sim::Board>(o);
    ASSERT_EQ(codeplug::program(*board, codeplug::images_of(codeplug::default_text())).ended,
              sim::Ended::RETURNED);
    std::thread runner([&board] { board->boot(idle); });
    ConsoleLine console;
    const bool prompted = console.open(port);
    EXPECT_TRUE(prompted) << console.text();
    if (prompted) {
        const std::string before = netns::sh("ping -c 1 -W 5 10.77.0.2");
        EXPECT_NE(before.find("1 received"), std::string::npos) << before;
        ASSERT_TRUE(console.type("550 1"));
        // The reply's text "\r\nUDP Loopback - Test Successful\r\n" as the console writes text:
        // CR LF as CR.
        EXPECT_TRUE(console.read_until("\rUDP Loopback - Test Successful\r", 10'000))
            << testing::PrintToString(console.text());
        // The host link is the stack's interface again and its timers run: ping is answered.
        const std::string after = netns::sh("ping -c 3 -W 5 10.77.0.2");
        EXPECT_NE(after.find("3 received"), std::string::npos) << after;
    }
    board->stop();
    runner.join();
}
