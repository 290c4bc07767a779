// tests/support/pty_radio.h: the whole radio under the supervisor in real time on a host thread,
// serial port 1 (UART unit 0) on a host pseudo-terminal that the test opens as the peer, as a
// reviewer does with socat or picocom. The scenario and the test meet in the shared page; the
// host side polls it and reads the terminal with limits that are only a safety net against a
// hung boot.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace ptyradio {

constexpr unsigned PORT1_UNIT = 0;  // serial port 1's UART unit

// The radio programmed with the images and booted with the scenario; the shared page is cleared
// first. Stopped when it goes.
template <typename Shared>
class Radio {
  public:
    Radio(int (*scenario)(), const codeplug::Images &images) {
        std::memset(shared_page<Shared>(), 0, sizeof(Shared));
        sim::BoardOptions o;
        o.uarts[PORT1_UNIT] = {UartFarKind::PTY, 0, false, "serial port 1"};
        o.clock = KClockMode::REAL_TIME;
        o.wall_limit_ms = 0;
        board_ = std::make_unique<sim::Board>(o);
        EXPECT_EQ(codeplug::program(*board_, images).ended, sim::Ended::RETURNED);
        runner_ = std::thread([this, scenario] { board_->boot(scenario); });
    }
    ~Radio() {
        board_->stop();
        runner_.join();
    }

    // Polls the shared page until cond holds; false when the limit passed first.
    template <typename Cond>
    static bool until(Cond cond, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!cond(*shared_page<Shared>())) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

  private:
    std::unique_ptr<sim::Board> board_;
    std::thread runner_;
};

// The terminal opened without blocking and set raw; -1 when it cannot be opened.
inline int open_raw(const char *tty) {
    const int fd = open(tty, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// Reads the terminal until what came satisfies done (30 s safety limit only).
template <typename Done>
std::string read_until(int fd, Done done) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done(got) && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<size_t>(n));
            }
        }
    }
    return got;
}

}  // namespace ptyradio
