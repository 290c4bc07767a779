// tests/services/acc_status_pty_test.cpp: the accessory status output link on serial port 0, booted
// under the supervisor in real time with the port on a host pseudo-terminal and socat as the
// accessory: the command byte and a keep-alive ping reach the wire, the accessory's answer
// clears them, and five unanswered pings put four pings on the wire and count four misses.
//
// Host-side time limits are only a safety net against a hung boot; nothing is asserted on them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "services/acc_status.h"
#include "ports/portmgr.h"
#include "platform/hw/uart_model.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/pty_peer.h"

namespace {

using ptypeer::g_name_pipe;
using ptypeer::HOST_LIMIT_MS;
using ptypeer::PORT0_UNIT;
constexpr u64 SETTLED_MS = 3'000;
constexpr u32 ANSWER_WAIT_MS = 20'000;

// ---------------------------------------------------------------------------------------------
// In the firmware.

void to_pers(MessageId id, u32 value) {
    alignas(8) u8 m[12] = {};
    const TaskMessage head{12, id, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    std::memcpy(m + 8, &value, sizeof value);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

// Returns 16 when the accessory's answer cleared the command and the ping, plus the misses
// counted after five more pings without an answer.
int drive_link() {
    const u64 start_ms = sys_time_ms();
    while (portmgr_port_handle(0) == nullptr || sys_time_ms() - start_ms < SETTLED_MS) {
        task_sleep_ms(100);
    }
    portmgr_post_release(0);
    portmgr_post_assign(0, ACC_STATUS_SERVICE, &ACC_STATUS_PORT_OPS);
    while (acc_status_state().port != 0) {
        task_sleep_ms(10);
    }
    if (!ptypeer::send_terminal_name()) {  // the link is up
        return -1;
    }
    to_pers(ACC_STATUS_MSG_SET, 3);
    to_pers(ACC_STATUS_MSG_PING, 0);
    int result = 0;
    for (u32 waited = 0; waited < ANSWER_WAIT_MS; waited += 10) {
        task_sleep_ms(10);
        const AccStatusState s = acc_status_state();
        if (s.command_outstanding == 0 && s.ping_outstanding == 0) {
            result = 16;
            break;
        }
    }
    task_sleep_ms(300);
    for (int i = 0; i < 5; ++i) {
        to_pers(ACC_STATUS_MSG_PING, 0);
        task_sleep_ms(50);
    }
    task_sleep_ms(300);
    return result + acc_status_state().missed_pings;
}

// A first boot in simulated time, so that the real-time boot finds its flash formatted.
int wait_for_port_manager() {
    while (portmgr_port_handle(0) == nullptr) {
        task_sleep_ms(100);
    }
    return 0;
}

size_t count_of(const std::string &s, u8 byte) {
    size_t n = 0;
    for (char c : s) {
        n += static_cast<u8>(c) == byte ? 1 : 0;
    }
    return n;
}

TEST(AccStatusPty, CommandAndPingsOnTheWireAndTheMissesOfASilentAccessory) {
    ASSERT_EQ(pipe2(g_name_pipe, O_CLOEXEC), 0);
    char folder[] = "/tmp/acc_status_pty_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    {
        sim::BoardOptions first;
        first.state_dir = folder;
        sim::Board board(first);
        const sim::Boot programmed = codeplug::program(board, codeplug::default_images());
        ASSERT_EQ(programmed.ended, sim::Ended::RETURNED);
        ASSERT_EQ(board.boot(wait_for_port_manager).ended, sim::Ended::RETURNED);
    }
    sim::BoardOptions options;
    options.state_dir = folder;
    options.clock = KClockMode::REAL_TIME;
    options.uarts[PORT0_UNIT] = {UartFarKind::PTY, 0};
    sim::Board board(options);

    sim::Boot boot;
    std::thread booter([&] { boot = board.boot(drive_link); });
    const std::string terminal = ptypeer::read_terminal_name();
    ASSERT_FALSE(terminal.empty()) << "the boot did not name its terminal";

    ptypeer::Socat socat;
    ASSERT_TRUE(socat.start(terminal));
    // The command 0xA3 (sent again every 100 ms until answered, at most three times) and the
    // ping; the accessory answers with one byte.
    const std::string first = socat.read_until_count(ACC_STATUS_PING, 1);
    EXPECT_EQ(count_of(first, ACC_STATUS_PING), 1u);
    EXPECT_GE(count_of(first, 0xA3), 1u);
    EXPECT_EQ(count_of(first, 0xA3) + count_of(first, ACC_STATUS_PING), first.size()) << first;
    ASSERT_TRUE(socat.send("\x55"));
    // Five pings without an answer: four on the wire, then the report instead of the fifth.
    const std::string later = socat.read_until_count(ACC_STATUS_PING, 5, 3'000);
    booter.join();
    socat.stop();
    close(g_name_pipe[0]);
    close(g_name_pipe[1]);

    EXPECT_EQ(count_of(later, ACC_STATUS_PING), 4u) << "bytes: " << later.size();
    EXPECT_EQ(boot.ended, sim::Ended::RETURNED) << "code " << std::hex << boot.code;
    EXPECT_EQ(boot.code, 16u + 4u);  // answered, then four misses counted
    std::filesystem::remove_all(folder);
}

}  // namespace
