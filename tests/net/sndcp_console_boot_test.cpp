// The packet-data test commands on a booted radio, in radio time: the serial command interface
// on serial port 1 (UART unit 0, its far side a test buffer where a reviewer puts a
// pseudo-terminal), 'w' frames of classes 2 and 3 typed as a test station would. Outside the test
// personality they are refused with an error frame and neither the test client nor the trace
// writes anything on the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/hw/uart_model.h"
#include "ports/portmgr.h"
#include "serial/sci_frame.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

constexpr unsigned SCI_UNIT = 0;  // serial port 1
constexpr u32 ANSWER_MS = 2000;

struct Shared {
    u32 started;
    char answers[3][128];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

std::string sci_configuration() {
    std::string text = codeplug::default_text();
    text.replace(text.find("    34 = 0 "), 11, "    34 = 1 ");
    return text;
}

std::string with_sum(const std::string &text) {
    unsigned s = 0;
    for (unsigned char c : text) {
        s += c;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - (s & 0xFF)) & 0xFF);
    return text + hex;
}

// Types a 'w' frame and collects what the line carries for a while.
std::string w(const std::string &parameters) {
    const std::string line = with_sum("w" + parameters) + "\r";
    uart_model_test_inject(SCI_UNIT, line.data(), line.size());
    std::string got;
    wait_for(
        [&] {
            got += uart_model_test_take_sent(SCI_UNIT);
            return false;
        },
        ANSWER_MS);
    return got;
}

void keep(u32 n, const std::string &s) {
    std::snprintf(shared()->answers[n], sizeof shared()->answers[n], "%s", s.c_str());
}

int console_session() {
    if (!wait_for(
            [] {
                return portmgr_ports_of_service(SCI_SERVICE).first != PORTMGR_NO_PORT &&
                       sci_started() != 0;
            },
            20'000)) {
        return 1;
    }
    shared()->started = 1;
    w("");  // an empty 'w' lets the open's CR and its answers pass
    keep(0, w("0200"));
    keep(1, w("03021"));
    keep(2, w("0204450000"));
    return 0;
}

TEST(SndcpConsoleBoot, OutsideTheTestPersonalityTheCommandsAreRefused) {
    sim::BoardOptions options;
    options.uarts[SCI_UNIT] = {UartFarKind::TEST};
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(sci_configuration())).ended,
              sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot boot = board.boot(console_session);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    ASSERT_EQ(shared()->started, 1u);
    for (u32 n = 0; n < 3; ++n) {
        const std::string got = shared()->answers[n];
        EXPECT_EQ(got, "." + with_sum("e03003") + "\r.") << n;
        EXPECT_EQ(got.find("S1:"), std::string::npos) << n;
        EXPECT_EQ(got.find("S2:"), std::string::npos) << n;
    }
}

}  // namespace
