// tests/ports/portmgr_loader_test.cpp: the start-up owner of serial port 0 with the radio booted
// under the supervisor, port 0 on a host pseudo-terminal driven by socat: a typed byte comes back
// with a space once the console has had a port, and a '^' typed after the first 1.5 s of uptime
// is not echoed but powers the radio down: the power-down loop runs alone and echoes nothing.
//
// Host-side time limits are only a safety net against a hung boot; nothing is asserted on them.
#include <gtest/gtest.h>

#include <string>

#include "ports/portmgr.h"
#include "platform/kernel/kernel.h"
#include "tests/support/pty_peer.h"

namespace {

constexpr int SCENARIO_DONE = 0x5A;

// ---------------------------------------------------------------------------------------------
// In the firmware: the console's first port turns the start-up owner's echo on (pipe port 11
// stands in for the console's port) once the uptime is past the loader's grace, so every echoed
// byte proves a '^' typed after it counts; then the scenario waits while port 0 stays with the
// start-up owner.

int stand_in_attach(PortHandle *, u32) { return 0; }
void stand_in_detach(PortHandle *) {}
constexpr PortClientOps kConsoleStandIn = {stand_in_attach, stand_in_detach, nullptr, nullptr};

int wait_with_echo_on() {
    if (!ptypeer::send_terminal_name()) {
        return -1;
    }
    kthread_delay(static_cast<u32>((PORTMGR_LOADER_GRACE_MS + 100) * KCLOCK_TICKS_PER_S / 1000));
    portmgr_post_assign(PORTMGR_PORT_PIPE_FIRST, 0, &kConsoleStandIn);
    portmgr_post_release(PORTMGR_PORT_PIPE_FIRST);
    static KSem never;  // nothing posts it: only the power-down ends this boot
    ksem_init(&never, 0);
    ksem_wait(&never);
    return SCENARIO_DONE;
}

using PortmgrLoader = ptypeer::PtyBoardTest;

TEST_F(PortmgrLoader, TypedBytesEchoAndALateCaretPowersTheRadioDown) {
    ASSERT_NO_FATAL_FAILURE(start(wait_with_echo_on));
    // Bytes typed before the echo is on are read and dropped: type until the echo is on.
    std::string echoed;
    for (int tries = 0; tries < ptypeer::HOST_LIMIT_MS / 200 && echoed.find("x ") == std::string::npos; ++tries) {
        ASSERT_TRUE(socat.send("x"));
        echoed += socat.read_until("x ", 200);
    }
    EXPECT_NE(echoed.find("x "), std::string::npos);
    ASSERT_TRUE(socat.send("^"));
    // The radio is off now: the power-down loop runs alone and nothing echoes any more.
    const std::string after = socat.read_until("^ ", 500);
    ASSERT_TRUE(socat.send("y"));
    const std::string later = socat.read_until("y ", 500);
    board().stop();
    finish();

    EXPECT_EQ(after.find('^'), std::string::npos);  // a request, not echoed
    EXPECT_EQ(later.find('y'), std::string::npos);
    EXPECT_EQ(boot.ended, sim::Ended::POWER_CUT);  // the stop, not the scenario's end
}

}  // namespace
