// tests/sim/hostlink_radio.h: the whole radio under the supervisor, in real time, on the default
// configuration, reached over its host link as an outside program reaches it (the CoAP tests of
// the host link and of the voice sessions): shell commands with their output, the radio on a host
// thread with its scenario, and a CoAP ping.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"

namespace hostlink {

// Output and standard error of a shell command.
inline std::string sh(const std::string &command) {
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

// The radio booted with the scenario, its host link in the mode; serial port 1 on a TCP port of
// the host when one is given; with panel, the front panel's endpoint on a free port and the
// display followed into display.png (display_path()). Stopped when it goes.
class RadioOverHostLink {
  public:
    RadioOverHostLink(sim::net::HostLinkMode mode, sim::Scenario scenario, u16 uart0_tcp_port = 0,
                      bool panel = false) {
        sim::BoardOptions o;
        if (uart0_tcp_port != 0) {
            o.uarts[0] = {UartFarKind::TCP, uart0_tcp_port, false, "serial port 1"};
        }
        if (panel) {
            o.panel_port = 0;
        }
        o.clock = KClockMode::REAL_TIME;
        o.wall_limit_ms = 0;
        o.hostlink.mode = mode;
        board_ = std::make_unique<sim::Board>(o);
        codeplug::Description d;
        codeplug::Images images;
        std::string error;
        EXPECT_TRUE(codeplug::parse_file(codeplug::default_path(), &d, &error) &&
                    codeplug::build_all(d, &images, &error))
            << error;
        codeplug::program(*board_, images);
        runner_ = std::thread([this, scenario] { ended_ = board_->boot(scenario); });
    }
    ~RadioOverHostLink() {
        board_->stop();
        runner_.join();
    }
    sim::Board &board() { return *board_; }
    std::string display_path() const { return board_->state_dir() + "/panel/display.png"; }
    u16 coap_port() { return board_->hostlink()->coap_port(); }

  private:
    std::unique_ptr<sim::Board> board_;
    std::thread runner_;
    sim::Boot ended_{};
};

inline sockaddr_in address_of(u32 ip, u16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ip);
    return a;
}

// A CoAP ping (an empty CON) answered with a reset of the same message id; false when nothing
// answers within the wait.
inline bool coap_ping(const sockaddr_in &to, u16 mid, std::chrono::milliseconds wait) {
    const int fd = socket(to.sin_family, SOCK_DGRAM, 0);
    timeval tv{0, 200'000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const u8 ping[4] = {0x40, 0x00, static_cast<u8>(mid >> 8), static_cast<u8>(mid)};
    bool ok = false;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!ok && std::chrono::steady_clock::now() < end) {
        sendto(fd, ping, sizeof ping, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        u8 got[64];
        const ssize_t n = recv(fd, got, sizeof got, 0);
        ok = n == 4 && got[0] == 0x70 && got[1] == 0 && got[2] == ping[2] && got[3] == ping[3];
    }
    close(fd);
    return ok;
}

}  // namespace hostlink
