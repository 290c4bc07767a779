// tests/p25sig/tdma_select_boot_test.cpp: the radio booted with the command console on a host
// pseudo-terminal: the Phase 2 test command takes the physical channel into the two-slot mode
// (the DSP gets the slot, the channel identity with its colour code and the TDMA start) and
// gives it back to the conventional channel; the test transmission set-up answers when the
// conventional client has taken the channel.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "console/console.h"
#include "ports/portmgr.h"
#include "runtime/timer.h"
#include "tests/support/booted.h"
#include "tests/support/pty_peer.h"

namespace {

int console_on_port0() {
    if (!ptypeer::send_terminal_name()) {
        return -1;
    }
    // The console is offered once the start has settled: a select typed while the start-up still
    // loads the power-up channel would race its claim of the session.
    if (!boot_settled()) {
        return -2;
    }
    while (portmgr_port_handle(0) == nullptr) {
        task_sleep_ms(100);
    }
    portmgr_post_release(0);
    portmgr_post_assign(0, CON_SERVICE, &CON_CLIENT_OPS);
    for (;;) {
        task_sleep_ms(1000);
    }
}

using TdmaSelectBoot = ptypeer::PtyBoardTest;

TEST_F(TdmaSelectBoot, ThePhase2SelectConfiguresTheSlotAndTheDeselectGivesTheChannelBack) {
    ASSERT_NO_FATAL_FAILURE(start(console_on_port0));
    EXPECT_EQ(socat.read_until("\r-"), "\r-");
    const auto ask = [this](const std::string &line) {
        return socat.send(line + "\r") ? socat.read_until("\r-") : std::string("(not sent)");
    };
    // The trace file is written behind the radio: read again until the line has come.
    const auto traced = [this](const std::string &want) {
        for (int i = 0; i < 400; ++i) {
            std::ifstream trace(board().state_dir() + "/dsp-trace");
            std::string l;
            while (std::getline(trace, l)) {
                if (l.find(want) != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // The test transmission set-up answers once the conventional client has the radio's channel
    // (a session still switching refuses the claim with 4, {C03}); its end answers the same way.
    const auto until_taken = [&ask](const std::string &line) {
        std::string answer = ask(line);
        for (int i = 0; i < 240 && answer == "{C03}\r-"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            answer = ask(line);
        }
        return answer;
    };
    EXPECT_EQ(until_taken("710 3"), "\r-");
    EXPECT_EQ(until_taken("710 0"), "\r-");
    EXPECT_TRUE(traced("host>dsp cmd 136 command R=0 argc=1 2:in=0000")) << "the set-up's end";
    EXPECT_EQ(ask("710 15"), "{C02}\r-");
    // WACN 0xBEE00, system 0xE94, colour code 0x2A5; logical channel 1.
    EXPECT_EQ(ask("713 5 10 781824 3732 677"), "\r-");
    // The option's own select is still switching the channel when the next line comes on a slow
    // build: the session refuses the claim meanwhile ({C02}), and its frequencies are not yet the
    // new channel's ({C03}). The select is asked again until the switch has ended.
    std::string selected = ask("713 1 0 0 1");
    for (int i = 0; i < 240 && (selected == "{C02}\r-" || selected == "{C03}\r-"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        selected = ask("713 1 0 0 1");
    }
    EXPECT_EQ(selected, "Select Physical Channel Request (713) OK\r\r-");
    EXPECT_TRUE(traced("host>dsp cmd 137 command R=0 argc=2 2:in=0001")) << "slot 1";
    EXPECT_TRUE(traced("host>dsp cmd 133 command R=0 argc=2 4:in=BEE00E94 2:in=02A5"))
        << "the identity and the colour code";
    EXPECT_TRUE(traced("host>dsp cmd 136 command R=0 argc=1 2:in=0001")) << "TDMA on";
    EXPECT_EQ(ask("713 0"), "Deselect Physical Channel Request (713) OK - now in FM mode\r\r-");
    EXPECT_TRUE(traced("host>dsp cmd 131 command R=0 argc=0")) << "the slot reset at the hand-back";
    // The conventional client has the channel again: the set-up takes it from there.
    EXPECT_EQ(until_taken("710 0"), "\r-");
    board().stop();
    finish();
}

}  // namespace
