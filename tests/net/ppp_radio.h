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

#include "lwip/netif.h"
#include "callctl/chan_ctx.h"
#include "keys/kmm_api.h"
#include "net/dclient.h"
#include "net/nat_fwd.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "ports/portmgr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "sockets/hostlink_netif.h"
#include "sockets/ip_hooks.h"
#include "sockets/ip_nat.h"
#include "sockets/net_link.h"
#include "storage/config_db.h"
#include "storage/evlog.h"
#include "storage/nv_store.h"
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
    // With an outside link (set before the boot): the host link on a TUN interface plays the
    // packet-data link the terminal's traffic leaves through, translated (namespace outside).
    u32 outside;
    u32 outside_ready;  // 1: translation on; else the step that failed (2 and up)
    // With keyload (set before the boot, with more_ports): the terminal's address (field 0x1EC04)
    // is the local key-management peer's, 192.168.0.2, and once port 0 listens the radio enters
    // local key loading (what the panel's value 8 asks); port0_service is port 0's service then.
    u32 keyload;
    u32 keyload_entered;
    u32 port0_service;
    s32 events[3][16];   // with keyload: the latest event lines and their words, newest first
    u32 inhibit_nv;      // with keyload: the inhibit state NV item 32 holds (its first 4 bytes)
    u32 network;         // with keyload: the current channel's network
    // With no_kmm_inhibit (set before the boot): the conventional network (network 1, the
    // radio's) takes no inhibit and no uninhibit from key management (fields 0x1C830, 0x1C831).
    u32 no_kmm_inhibit;
};
inline Shared *shared() { return shared_page<Shared>(); }
inline Shared *const g_at_start = shared();

// The outside link of the translation test. The PPP link and the host link both take their
// addresses from fields 0x1EC03 (the radio) and 0x1EC04 (the terminal): the PPP link as the
// terminal's link negotiates them, and the host link, playing the packet-data link, has the
// radio's address 10.0.0.5 as its own (the one address the radio has outside) on 10.0.0.0/24,
// where the supervisor's TUN interface holds 10.0.0.1. Field 0x1EC04 (192.168.0.2) is the host
// link's gateway as well, which routes nothing there: the PPP link, added after the host link,
// comes first with that address as its peer. The test turns translation on for the host link in
// task 10 as a packet-data link's start does for its own, with the configuration's forwarding
// profile 1 as its static entries, and gives it the MTU 576 of a packet-data link.
namespace outside {
constexpr u32 RADIO = 0x0A000005;     // 10.0.0.5
constexpr u32 NAMESPACE = 0x0A000001;  // 10.0.0.1: the TUN interface's own address
constexpr u32 TERMINAL = 0xC0A80002;   // 192.168.0.2
constexpr u16 MTU = 576;
constexpr u16 PROFILE = 1;

inline u32 enable_translation() {
    netif *host = nullptr;
    netif *n;
    NETIF_FOREACH(n) {
        if (n->name[0] == 'h' && n->name[1] == 'l') {
            host = n;
        }
    }
    if (host == nullptr || hostlink_local_address() != RADIO) {
        return 2;
    }
    host->mtu = MTU;
    if (nat_add_interface(host, 0) != 0) {
        return 3;
    }
    u16 count = 0;
    const NatFwdProfile *profiles = nat_fwd_profiles(&count);
    for (u16 p = 0; profiles != nullptr && p < count; ++p) {
        for (u16 r = 0; profiles[p].key == PROFILE && r < profiles[p].rule_count; ++r) {
            const NetLinkStaticNat &rule = profiles[p].rules[r];
            if (rule.protocol != 0 &&
                ipnat_add_static_tcp_entry(host, rule.outside_port, 1, rule.inside_port,
                                           &rule.inside_address) != 0) {
                return 4;
            }
            if (rule.protocol != 1 &&
                ipnat_add_static_udp_entry(host, rule.outside_port, 0, rule.inside_port,
                                           &rule.inside_address) != 0) {
                return 5;
            }
        }
    }
    return 1;
}
}  // namespace outside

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
    if (s.more_ports != 0) {
        // Port 0 is the data service's from the start and takes its PPP unit first; a fresh
        // radio's start-up calibration can hold that start back past the client's own.
        wait_for([] {
            return in_task(TASK_SISCM_LOW_LATENCY, [] { return dclient_state(PORT0); }) ==
                   DCLIENT_OPENING;
        }, 20'000);
    }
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
    if (s.keyload != 0) {
        in_task(TASK_PERS, [] {
            kmm_api_enter_local_keyload(0);
            return 0u;
        });
        s.keyload_entered = 1;
    }
    if (s.outside != 0) {
        wait_for([] { return hostlink_netif_started(); }, 20'000);
        s.outside_ready = in_task(TASK_SISCM_LOW_LATENCY, [] { return outside::enable_translation(); });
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
            s.port0_service =
                in_task(TASK_SISCM_LOW_LATENCY, [] { return portmgr_port_service(PORT0); });
        }
        if (s.keyload != 0) {
            in_task(TASK_PERS, [] {
                u8 image[8] = {};
                nv_read(NV_ITEM_RADIO_INHIBIT, image, sizeof image);
                shared()->inhibit_nv = be32_get(image);
                shared()->network = chan_get_network_index();
                for (u32 i = 0; i < 16; ++i) {
                    const EvlogTestRecord *r = evlog_test_last(i);
                    shared()->events[0][i] = r != nullptr ? r->line : 0;
                    shared()->events[1][i] = r != nullptr ? static_cast<s32>(r->aux1) : 0;
                    shared()->events[2][i] = r != nullptr ? static_cast<s32>(r->aux2) : 0;
                }
                return 0u;
            });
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
    if (shared()->keyload != 0) {
        text.replace(text.find("    4 = 10, 77, 0, 1\n", at), 21, "    4 = 192, 168, 0, 2\n");
    }
    if (shared()->no_kmm_inhibit != 0) {
        const size_t net1 = text.find("instance 1                    # conventional P25\n");
        const std::string flags = "    48 = 1                      # 0x1C830, 0x1C831: inhibit, "
                                  "uninhibit by key management\n    49 = 1\n";
        text.replace(text.find(flags, net1), flags.size(), "    48 = 0\n    49 = 0\n");
    }
    if (shared()->outside != 0) {
        const auto change = [&text](size_t from, const std::string &was, const std::string &now) {
            text.replace(text.find(was, from), was.size(), now);
        };
        change(at, "    3 = 10, 77, 0, 2\n", "    3 = 10, 0, 0, 5\n");
        change(at, "    4 = 10, 77, 0, 1\n", "    4 = 192, 168, 0, 2\n");
        // Forwarding profile 1's rule (TCP port 80 of the radio's address to 8080) leads to the
        // terminal.
        change(text.find("record 92 "), "    4 = 0x0A4D0001\n", "    4 = 0xC0A80002\n");
        // The host link plays the packet-data link here: the conventional network's packet data
        // is off, so the packet-data activation does not bring its own bearer up as the default
        // route in the host link's place.
        change(text.find("instance 1                    # conventional P25\n"), "    42 = 1\n",
               "    42 = 0\n");
    }
    return text;
}

class RadioOnPty {
  public:
    // more_ports: serial port 0 on a pseudo-terminal, serial port 2 serves PPP too; user and
    // password: the
    // credentials the radio asks for (none: no login).
    // outside_link: the host link on a TUN interface as the translated outside link (namespace
    // outside). keyload: local key loading on port 0 (more_ports too). no_kmm_inhibit: the
    // radio's network takes no inhibit from key management.
    explicit RadioOnPty(bool more_ports = false, const std::string &user = "",
                        const std::string &password = "", bool outside_link = false,
                        bool keyload = false, bool no_kmm_inhibit = false) {
        std::memset(shared(), 0, sizeof(Shared));
        shared()->no_kmm_inhibit = no_kmm_inhibit ? 1 : 0;
        shared()->outside = outside_link ? 1 : 0;
        shared()->keyload = keyload ? 1 : 0;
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
        if (outside_link) {
            o.hostlink.mode = sim::net::HostLinkMode::TUN;
            o.hostlink.radio_address = outside::RADIO;
            o.hostlink.peer_address = outside::NAMESPACE;
        }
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
