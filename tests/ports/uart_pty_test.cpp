// tests/ports/uart_pty_test.cpp: the radio booted under the supervisor with serial port 0 on a
// host pseudo-terminal, driven by socat from the host: typed lines reach the firmware through
// the UART model, the receive fast path and the channel driver, and its answers come back out
// through the transmit ring and the model to the terminal.
//
// Host-side time limits are only a safety net against a hung boot; nothing is asserted on them.
#include <gtest/gtest.h>


#include <string>

#include "ports/port.h"
#include "ports/portmgr.h"
#include "platform/kernel/kernel.h"
#include "runtime/timer.h"
#include "tests/support/pty_peer.h"

namespace {

constexpr u32 TEST_SERVICE = 24;
constexpr u64 SETTLED_MS = 5'000;  // virtual time since the scenario started

// ---------------------------------------------------------------------------------------------
// In the firmware: a service that takes port 0 from the port manager and answers every line
// with "echo:" and the line; "quit" ends the boot with the number of lines answered.

PortHandle *g_port = nullptr;
KSem g_attached;

int client_attach(PortHandle *h, u32) {
    g_port = h;
    ksem_post(&g_attached);
    return 0;
}
void client_detach(PortHandle *) {}
constexpr PortClientOps kClient = {.attach = client_attach, .detach = client_detach,
                                   .bridge_attach = nullptr, .bridge_detach = nullptr};

void write_all(const std::string &s) {
    (void)port_write_wait(g_port, s.data(), static_cast<u16>(s.size()));
}

int echo_lines() {
    if (!ptypeer::send_terminal_name()) {
        return -1;
    }
    ksem_init(&g_attached, 0);
    // The port manager starts after the tasks' release, and services take their ports while
    // the radio comes up: take port 0 once that has settled.
    const u64 start_ms = sys_time_ms();
    while (portmgr_port_handle(0) == nullptr || sys_time_ms() - start_ms < SETTLED_MS) {
        task_sleep_ms(100);
    }
    portmgr_post_release(0);
    portmgr_post_assign(0, TEST_SERVICE, &kClient);
    ksem_wait(&g_attached);
    write_all("ready\n");
    int lines = 0;
    std::string line;
    for (;;) {
        char c = 0;
        if (port_read_wait(g_port, &c, 1) != 1) {
            continue;
        }
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        if (line == "quit") {
            write_all("bye\n");
            // The pseudo-terminal closes with the board: stay up until the far side, having
            // read "bye", types one more byte, however long the host takes to pass it on.
            while (port_read_wait(g_port, &c, 1) != 1) {
            }
            return lines;
        }
        write_all("echo:" + line + "\n");
        ++lines;
        line.clear();
    }
}

using UartPty = ptypeer::PtyBoardTest;

TEST_F(UartPty, TypedLinesReachTheFirmwareAndItsAnswersComeBack) {
    ASSERT_NO_FATAL_FAILURE(start(echo_lines));
    const std::string hello = socat.read_until("ready\n");
    EXPECT_TRUE(hello.ends_with("ready\n")) << hello;  // after whatever the radio said first
    ASSERT_TRUE(socat.send("hello radio\n"));
    EXPECT_EQ(socat.read_until("echo:hello radio\n"), "echo:hello radio\n");
    // A line longer than a transmit burst and a receive FIFO, both ways.
    std::string long_line;
    for (int i = 0; i < 700; ++i) {
        long_line.push_back(static_cast<char>('a' + i % 26));
    }
    ASSERT_TRUE(socat.send(long_line + "\n"));
    EXPECT_EQ(socat.read_until("echo:" + long_line + "\n"), "echo:" + long_line + "\n");
    ASSERT_TRUE(socat.send("quit\n"));
    EXPECT_EQ(socat.read_until("bye\n"), "bye\n");
    ASSERT_TRUE(socat.send("."));  // read: the scenario may end
    finish();

    EXPECT_EQ(boot.ended, sim::Ended::RETURNED) << "code " << std::hex << boot.code;
    EXPECT_EQ(boot.code, 2u);
}

}  // namespace
