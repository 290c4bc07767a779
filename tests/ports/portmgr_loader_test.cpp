// tests/ports/portmgr_loader_test.cpp: the start-up owner of serial port 0 with the radio booted
// under the supervisor, port 0 on a host pseudo-terminal driven by socat: a typed byte comes back
// with a space once the console has had a port. In the normal start a '^' typed after the first
// 1.5 s of uptime is a byte like any other (echoed, the radio runs on). In the test start the
// command console holds port 0, and a '^' typed there sets the boot loader's port to port 0 and
// asks for the power-down: the power-down sequence ends the boot in a restart into the boot
// loader on that port.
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

// Types until the echo is on (bytes typed before it are read and dropped).
void type_until_echo(const ptypeer::Socat &socat) {
    std::string echoed;
    for (int tries = 0; tries < ptypeer::HOST_LIMIT_MS / 200 && echoed.find("x ") == std::string::npos; ++tries) {
        ASSERT_TRUE(socat.send("x"));
        echoed += socat.read_until("x ", 200);
    }
    EXPECT_NE(echoed.find("x "), std::string::npos);
}

TEST_F(PortmgrLoader, InTheNormalStartALateCaretIsEchoedAndTheRadioRunsOn) {
    sim::BoardOptions options;
    options.end_at_power_down = true;
    ASSERT_NO_FATAL_FAILURE(start(wait_with_echo_on, options));
    ASSERT_NO_FATAL_FAILURE(type_until_echo(socat));
    ASSERT_TRUE(socat.send("^"));
    EXPECT_NE(socat.read_until("^ ").find("^ "), std::string::npos);
    ASSERT_TRUE(socat.send("x"));
    EXPECT_NE(socat.read_until("x ").find("x "), std::string::npos) << "the radio runs on";
    board().stop();
    finish();
    EXPECT_EQ(boot.ended, sim::Ended::POWER_CUT);
}

// In the test start the command console holds port 0, and the '^' is its power-down request.
TEST_F(PortmgrLoader, InTheTestStartACaretAtTheConsolePowersTheRadioDown) {
    sim::BoardOptions options;
    options.end_at_power_down = true;
    options.boot_mode = '%';
    ASSERT_NO_FATAL_FAILURE(start(wait_with_echo_on, options));
    // An empty line is answered with the prompt once the console reads its port.
    std::string prompt;
    for (int tries = 0; tries < ptypeer::HOST_LIMIT_MS / 200 && prompt.find('-') == std::string::npos; ++tries) {
        ASSERT_TRUE(socat.send("\r"));
        prompt += socat.read_until("-", 200);
    }
    ASSERT_NE(prompt.find('-'), std::string::npos);
    ASSERT_TRUE(socat.send("^"));
    finish();  // nothing but the power-down ends this boot

    // The request runs the power-down sequence, which restarts into the boot loader.
    EXPECT_EQ(boot.ended, sim::Ended::LOADER);
}

}  // namespace
