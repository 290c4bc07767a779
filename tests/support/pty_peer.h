// tests/support/pty_peer.h: the radio programmed with the default configuration and booted under the
// supervisor on a host thread, serial port 0 on a host pseudo-terminal, and socat on it as the
// terminal program. The boot (a child process) names its terminal through a pipe; the host starts
// socat on that name and types and reads through a pair of pipes.
//
// Host-side time limits are only a safety net against a hung boot; nothing is asserted on them.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/hw/uart_model.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"

extern char **environ;

namespace ptypeer {

// Serial port 0 is UART channel 0, which this board wires to UART unit 2.
constexpr unsigned PORT0_UNIT = 2;
constexpr int HOST_LIMIT_MS = 30'000;

inline int g_name_pipe[2] = {-1, -1};  // the boot tells the host the terminal's name

// In the boot: sends the name of port 0's pseudo-terminal to the host. False when it cannot.
inline bool send_terminal_name() {
    const char *name = uart_model_pty_name(PORT0_UNIT);
    return write(g_name_pipe[1], name, std::strlen(name) + 1) >= 0;
}

// On the host: the name the boot sent, or an empty text when none came in time.
inline std::string read_terminal_name() {
    std::string terminal;
    for (;;) {
        pollfd p{g_name_pipe[0], POLLIN, 0};
        char c = 0;
        if (poll(&p, 1, HOST_LIMIT_MS) <= 0 || read(g_name_pipe[0], &c, 1) != 1 || c == 0) {
            break;
        }
        terminal.push_back(c);
    }
    return terminal;
}

// socat between a pair of pipes and the terminal.
struct Socat {
    pid_t pid = -1;
    int to = -1;    // what we write, socat sends to the terminal
    int from = -1;  // what the terminal sends, socat gives us

    bool start(const std::string &terminal) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        const std::string far = "FILE:" + terminal + ",raw,echo=0";
        const char *argv[] = {"socat", "-", far.c_str(), nullptr};
        const int rc =
            posix_spawnp(&pid, "socat", &fa, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        to = in[1];
        from = out[0];
        return rc == 0;
    }
    bool send(const std::string &s) const {
        return write(to, s.data(), s.size()) == static_cast<ssize_t>(s.size());
    }
    // Reads until the text received so far ends with want, or nothing comes for wait_ms.
    std::string read_until(const std::string &want, int wait_ms = HOST_LIMIT_MS) const {
        std::string got;
        while (got.size() < want.size() ||
               got.compare(got.size() - want.size(), want.size(), want) != 0) {
            pollfd p{from, POLLIN, 0};
            if (poll(&p, 1, wait_ms) <= 0) {
                break;
            }
            char buf[512];
            const ssize_t r = read(from, buf, sizeof buf);
            if (r <= 0) {
                break;
            }
            got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }
    // Reads until count bytes equal to want have come, or nothing comes for wait_ms.
    std::string read_until_count(u8 want, size_t count, int wait_ms = HOST_LIMIT_MS) const {
        std::string got;
        size_t seen = 0;
        while (seen < count) {
            pollfd p{from, POLLIN, 0};
            if (poll(&p, 1, wait_ms) <= 0) {
                break;
            }
            char buf[64];
            const ssize_t r = read(from, buf, sizeof buf);
            if (r <= 0) {
                break;
            }
            for (ssize_t i = 0; i < r; ++i) {
                seen += static_cast<u8>(buf[i]) == want ? 1 : 0;
            }
            got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }
    void stop() {
        if (to >= 0) {
            close(to);
            to = -1;
        }
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (from >= 0) {
            close(from);
            from = -1;
        }
    }
};

// A test with the radio booted and socat on serial port 0. start() boots; finish() waits for the
// boot's end (after board().stop() when the scenario never returns) and stops socat. A test that
// fails before finish() is cleaned up the same way, the boot stopped first.
class PtyBoardTest : public testing::Test {
  protected:
    // Programs the default configuration, boots scenario (which calls send_terminal_name first)
    // on a host thread and starts socat on the terminal it names. Call in ASSERT_NO_FATAL_FAILURE.
    void start(sim::Scenario scenario, sim::BoardOptions options = {}) {
        ASSERT_EQ(pipe2(g_name_pipe, O_CLOEXEC), 0);
        options.uarts[PORT0_UNIT] = {UartFarKind::PTY, 0};
        board_.emplace(options);
        const sim::Boot programmed = codeplug::program(*board_, codeplug::default_images());
        ASSERT_EQ(programmed.ended, sim::Ended::RETURNED);

        booter_ = std::thread([this, scenario] { boot = board_->boot(scenario); });
        const std::string terminal = read_terminal_name();
        ASSERT_FALSE(terminal.empty()) << "the boot did not name its terminal";
        ASSERT_TRUE(socat.start(terminal));
    }
    sim::Board &board() { return *board_; }
    void finish() {
        if (booter_.joinable()) {
            booter_.join();
        }
        socat.stop();
        for (int &fd : g_name_pipe) {
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
        }
    }
    void TearDown() override {
        if (booter_.joinable() && board_.has_value()) {
            board_->stop();
        }
        finish();
    }

    Socat socat;
    sim::Boot boot;  // how the boot ended, once finish() returned

  private:
    std::optional<sim::Board> board_;
    std::thread booter_;
};

}  // namespace ptypeer
