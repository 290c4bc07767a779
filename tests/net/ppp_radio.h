// tests/net/ppp_radio.h: the whole radio under the supervisor in real time with its serial port 1
// on a host pseudo-terminal assigned to the PPP data service (the default configuration with the
// data clients on and LCP echo requests every second), for the PPP system tests and the PPP
// throughput benchmark. The boot's scenario keeps the profile's state, the panel's text of the
// reported address and the echo flag on a page shared with the test; the test waits on it.
#pragma once
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/dclient.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "ports/portmgr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "sockets/ip_hooks.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"
#include "tests/support/netns.h"
#include "ui/engine/ui_address.h"
#include "ui/engine/ui_head.h"

namespace pppradio {

using namespace std::chrono_literals;

constexpr u32 PORT = 1;        // serial port 1
constexpr unsigned UNIT = 0;   // serial port 1's UART unit on this board
constexpr u32 PORT0 = 0;       // serial port 0: the configuration gives it the PPP service
constexpr unsigned UNIT0 = 2;  // its UART unit
constexpr u32 PORT2 = 2;       // serial port 2

// What the boot shares with the test.
struct Shared {
    char tty[64];        // serial port 1's pseudo-terminal
    u32 assigned;        // port 1 holds the PPP data service
    u32 state;           // the profile's state, kept current
    u32 ups;             // times the profile went up
    u32 downs;           // times an up profile left state 2
    char panel[UI_IPV4_TEXT_BYTES];  // the panel's text of the reported address
    u32 kind;            // the reported link result
    u32 echo_wanted;     // the test's echo flag (2: leave as configured)
    u32 echo_now;
    u32 task10_runs;     // calls task 10 ran for the scenario (it is not stuck)
    u32 tx_queued;       // bytes waiting in the profile's transmit queue
    // With more_ports (set before the boot): serial port 0, which the start gives the PPP data
    // service as configured, is on a pseudo-terminal too (tty0), and serial port 2 is assigned
    // to the service after port 1.
    u32 more_ports;
    char tty0[64];
    u32 state0, state2;
    // With credentials (set before the boot): the user name and password the radio asks for.
    char user[32], password[32];
};
inline Shared *shared() { return shared_page<Shared>(); }
inline Shared *const g_at_start = shared();

inline const PortClientOps kDataOps = {dclient_port_assigned, dclient_port_released, nullptr, nullptr};

inline int scenario() {
    Shared &s = *shared();
    const char *name = uart_model_pty_name(UNIT);
    std::strncpy(s.tty, name != nullptr ? name : "", sizeof s.tty - 1);
    if (s.more_ports != 0) {
        const char *name0 = uart_model_pty_name(UNIT0);
        std::strncpy(s.tty0, name0 != nullptr ? name0 : "", sizeof s.tty0 - 1);
    }
    wait_for([] { return db_is_open(1); }, 20'000);
    wait_for([] {
        return in_task(TASK_SISCM_LOW_LATENCY, [] { return dclient_initialised() ? 1u : 0u; }) != 0;
    }, 20'000);
    for (u32 port : {PORT, PORT2}) {
        if (port != PORT && s.more_ports == 0) {
            continue;
        }
        static u32 assigning;
        assigning = port;
        portmgr_post_release(port);
        portmgr_post_assign(port, DCLIENT_SERVICE, &kDataOps);
        wait_for([] {
            return in_task(TASK_SISCM_LOW_LATENCY, [] { return portmgr_port_service(assigning); }) ==
                   DCLIENT_SERVICE;
        }, 5000);
    }
    s.assigned = 1;
    u32 last = 0;
    for (;;) {
        s.state = in_task(TASK_SISCM_LOW_LATENCY, [] {
            ++shared()->task10_runs;
            shared()->tx_queued = dclient_tx_queued(PORT);
            return dclient_state(PORT);
        });
        if (s.state == DCLIENT_UP && last != DCLIENT_UP) {
            ++s.ups;
        } else if (s.state != DCLIENT_UP && last == DCLIENT_UP) {
            ++s.downs;
        }
        last = s.state;
        in_task(TASK_UIMMI_ENGINE, [] {
            ui_format_ipv4(ui_head_address_b(ui_current_head()), shared()->panel);
            shared()->kind = ui_head_address_kind(ui_current_head());
        });
        if (s.echo_wanted < 2) {
            in_task(TASK_SISCM_LOW_LATENCY, [] { net_set_ping_reply(static_cast<u8>(shared()->echo_wanted)); });
        }
        s.echo_now = in_task(TASK_SISCM_LOW_LATENCY, [] { return static_cast<u32>(net_ping_reply()); });
        if (s.more_ports != 0) {
            s.state0 = in_task(TASK_SISCM_LOW_LATENCY, [] { return dclient_state(PORT0); });
            s.state2 = in_task(TASK_SISCM_LOW_LATENCY, [] { return dclient_state(PORT2); });
        }
        kthread_delay(5);
    }
}

// The default configuration with the data clients on and LCP echo requests every second.
// With a user name set on the shared page, the radio asks for it and its password.
inline std::string configuration() {
    std::string text = codeplug::default_text();
    const size_t at = text.find("record 236");
    text.replace(text.find("    2 = 0\n", at), 10, "    2 = 1\n");
    text.replace(text.find("    11 = 0\n", at), 11, "    11 = 1\n");
    if (shared()->user[0] != '\0') {
        const size_t end = text.find("    11 = 1\n", at) + 11;
        text.insert(end, std::string("    12 = \"") + shared()->user + "\"\n    13 = \"" +
                             shared()->password + "\"\n");
    }
    return text;
}

class RadioOnPty {
  public:
    // more_ports: serial port 0 on a pseudo-terminal, serial port 2 serves PPP too; user and
    // password: the
    // credentials the radio asks for (none: no login).
    explicit RadioOnPty(bool more_ports = false, const std::string &user = "",
                        const std::string &password = "") {
        std::memset(shared(), 0, sizeof(Shared));
        shared()->echo_wanted = 2;
        shared()->more_ports = more_ports ? 1 : 0;
        std::strncpy(shared()->user, user.c_str(), sizeof shared()->user - 1);
        std::strncpy(shared()->password, password.c_str(), sizeof shared()->password - 1);
        sim::BoardOptions o;
        o.uarts[UNIT] = {UartFarKind::PTY, 0, false, "serial port 1"};
        if (more_ports) {
            o.uarts[UNIT0] = {UartFarKind::PTY, 0, false, "serial port 0"};
        }
        o.clock = KClockMode::REAL_TIME;
        o.wall_limit_ms = 0;
        board_ = std::make_unique<sim::Board>(o);
        programmed_ = codeplug::program(*board_, codeplug::images_of(configuration())).ended ==
                      sim::Ended::RETURNED;
        runner_ = std::thread([this] {
            end_ = board_->boot(scenario);
            ended_ = true;
        });
    }
    bool programmed() const { return programmed_; }
    // The boot ended (the scenario never returns: the radio stopped on its own); how.
    bool ended() const { return ended_; }
    sim::Boot end() const { return end_; }
    ~RadioOnPty() {
        board_->stop();
        runner_.join();
    }
    // Waits (safety limit only) until cond holds on the shared page.
    template <typename Cond>
    static bool until(Cond cond, std::chrono::milliseconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!cond(*shared())) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

  private:
    std::unique_ptr<sim::Board> board_;
    std::thread runner_;
    bool programmed_ = false;
    std::atomic<bool> ended_{false};
    sim::Boot end_{};
};

// The project's PPP peer on tty, dialling first, its line recorded in capture (none: empty).
inline std::vector<std::string> peer_command(const std::string &tools, const std::string &tty,
                                             const std::string &capture) {
    std::vector<std::string> c = {netns::python(), tools + "/ppp_peer.py", tty, "--dial", "AT",
                                  "--dial", "ATDT123"};
    if (!capture.empty()) {
        c.push_back("--capture");
        c.push_back(capture);
    }
    return c;
}

}  // namespace pppradio
