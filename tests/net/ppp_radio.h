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

constexpr u32 PORT = 1;       // serial port 1
constexpr unsigned UNIT = 0;  // serial port 1's UART unit on this board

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
};
inline Shared *shared() { return shared_page<Shared>(); }
inline Shared *const g_at_start = shared();

inline const PortClientOps kDataOps = {dclient_port_assigned, dclient_port_released, nullptr, nullptr};

inline int scenario() {
    Shared &s = *shared();
    const char *name = uart_model_pty_name(UNIT);
    std::strncpy(s.tty, name != nullptr ? name : "", sizeof s.tty - 1);
    wait_for([] { return db_is_open(1); }, 20'000);
    wait_for([] {
        return in_task(TASK_SISCM_LOW_LATENCY, [] { return dclient_initialised() ? 1u : 0u; }) != 0;
    }, 20'000);
    portmgr_post_release(PORT);
    portmgr_post_assign(PORT, DCLIENT_SERVICE, &kDataOps);
    wait_for([] {
        return in_task(TASK_SISCM_LOW_LATENCY, [] { return portmgr_port_service(PORT); }) ==
               DCLIENT_SERVICE;
    }, 5000);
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
        kthread_delay(5);
    }
}

// The default configuration with the data clients on and LCP echo requests every second.
inline std::string configuration() {
    std::string text = codeplug::default_text();
    const size_t at = text.find("record 236");
    text.replace(text.find("    2 = 0\n", at), 10, "    2 = 1\n");
    text.replace(text.find("    11 = 0\n", at), 11, "    11 = 1\n");
    return text;
}

class RadioOnPty {
  public:
    RadioOnPty() {
        std::memset(shared(), 0, sizeof(Shared));
        shared()->echo_wanted = 2;
        sim::BoardOptions o;
        o.uarts[UNIT] = {UartFarKind::PTY, 0, false, "serial port 1"};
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
