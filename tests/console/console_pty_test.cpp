// tests/console/console_pty_test.cpp: the radio booted under the supervisor with the command
// console on serial port 0, a host pseudo-terminal, and socat as the terminal program: typed
// lines go through the UART, the console's line editor and parser, the instrumentation
// dispatcher and its handlers, and the answers come back to the terminal.
//
// Host-side time limits are only a safety net against a hung boot; nothing is asserted on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ports/portmgr.h"
#include "runtime/timer.h"
#include "console/console.h"
#include "tests/support/pty_peer.h"

namespace {

using ptypeer::Socat;

// In the firmware: hand port 0 to the console, then keep the boot running until the host stops
// the board.
int console_on_port0() {
    if (!ptypeer::send_terminal_name()) {
        return -1;
    }
    while (portmgr_port_handle(0) == nullptr) {
        task_sleep_ms(100);  // the port manager starts after the tasks' release
    }
    portmgr_post_release(0);
    portmgr_post_assign(0, CON_SERVICE, &CON_CLIENT_OPS);
    for (;;) {
        task_sleep_ms(1000);
    }
}

// Reads until the text received ends with the prompt (or the safety limit passes).
std::string answer(const Socat &socat) { return socat.read_until("\r-"); }
std::string ask(const Socat &socat, const std::string &line) {
    return socat.send(line + "\r") ? answer(socat) : std::string("(not sent)");
}

using ConsolePty = ptypeer::PtyBoardTest;

TEST_F(ConsolePty, TypedCommandsAreAnsweredOnSerialPort0) {
    ASSERT_NO_FATAL_FAILURE(start(console_on_port0));
    EXPECT_EQ(answer(socat), "\r-");  // the console's first prompt
    EXPECT_EQ(ask(socat, ""), "\r-");

    const struct {
        const char *line;
        const char *answer;
    } cases[] = {
        // no arguments, an integer list, a byte list, a text: commands without a
        // handler of their own get table B's default answer with the parsed arguments
        {"820", "Command Not Implemented; Parameters: <none>\r-"},
        {"820 0x1F", "Command Not Implemented; Parameters: 31 \r-"},
        {"820 7", "Command Not Implemented; Parameters: 7 \r-"},
        // a text: the crypto test command refuses a line without " = "
        {"740 hello radio", "{C02}\r-"},
        // a tokenized line: the RAM client store's console
        {"596 hexdump", "Please specify a client\r-"},
        // a number the table lacks, a number ended by a letter, and a line that fits no form
        {"12", "{C01}\r-"},
        {"361x", "{C01}\r-"},
        {"101 40", "{C02}\r-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ask(socat, c.line), c.answer);
    }
    // A byte list: 64 bytes as hexadecimal pairs, the transmit ramp's coefficients.
    std::string bytes;
    for (int i = 0; i < 64; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", i);
        bytes += pair;
    }
    EXPECT_EQ(ask(socat, "373 " + bytes), "Writing TX ramp coefficients to FPGA\r-");
    EXPECT_EQ(ask(socat, "373 0102"), "{C02}\r-") << "64 bytes or none";
    // The RF section's FPGA registers, raw: a write shows the whole address, a read its low half;
    // register 11's low byte reads back what was written.
    EXPECT_EQ(ask(socat, "501 11 5"), "FPGA_REG[11:4294967295] -> 0x80000C2C : 0x00000005\r\r-");
    EXPECT_EQ(ask(socat, "500 11"), "FPGA_REG[11:4294967295] -> 0x0C2C : 0x00000005\r\r-");
    EXPECT_EQ(ask(socat, "507"), " 5\r-");
    EXPECT_EQ(ask(socat, "500 17"), "{C02}\r-");

    // The trunking link-control override's report, line by line; a form it does not know.
    const std::string report = ask(socat, "761");
    EXPECT_EQ(report.rfind("TRUNKING LINK CONTROL OVERRIDE = OFF\r \rCURRENT RADIO STATE:\r", 0), 0u)
        << report;
    EXPECT_NE(report.find("\rREQUIRED RADIO STATE:\rLink = Control Channel Downlink\r"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.substr(report.size() - 2), "\r-");
    EXPECT_EQ(ask(socat, "761 0 1"), "{C02}\r-");

    // The outbound TSBK logging table: one opcode set shows in the listing's first line; the
    // site table of a radio without a loaded trunked network answers at once.
    EXPECT_EQ(ask(socat, "762 5 0"), "\r-");
    const std::string osp = ask(socat, "762");
    EXPECT_EQ(osp.rfind("TSBK OSP Logging:\r( 0 1) ( 1 1) ( 2 1) ( 3 1) ( 4 1) ( 5 0) ( 6 1) ( 7 1)\r", 0),
              0u)
        << osp;
    EXPECT_EQ(ask(socat, "762 5 1"), "\r-");
    EXPECT_EQ(ask(socat, "763 64 1"), "{C02}\r-");
    EXPECT_EQ(ask(socat, "703 14 1"), "{C02}\r-");
    const std::string sites = ask(socat, "760");
    EXPECT_NE(sites.find("No Trunked Channels available\r"), std::string::npos) << sites;
    EXPECT_EQ(sites.substr(sites.size() - 2), "\r-");

    // The transmit call parameters: the target unit set, then shown space-padded; a field
    // outside 0..5 refused.
    EXPECT_EQ(ask(socat, "721 2 74565"), "\r-");
    const std::string params = ask(socat, "721");
    EXPECT_NE(params.find(" 2:TRG( 12345) "), std::string::npos) << params;
    EXPECT_EQ(ask(socat, "721 6 5"), "{C02}\r-");

    // The air-interface log: its monitor mode set and shown, its class filter listed.
    EXPECT_EQ(ask(socat, "702 1"), "\r-");
    EXPECT_EQ(ask(socat, "702"), " 1\r-");
    EXPECT_EQ(ask(socat, "702 10"), "{C02}\r-");
    const std::string filter = ask(socat, "703");
    EXPECT_EQ(filter.rfind("Logging Filter:\r 1:On  (Voice Blocks)\r", 0), 0u) << filter;
    EXPECT_EQ(ask(socat, "702 0"), "\r-");
    // The current channel and the transmit call parameters for a test station; the test block.
    const std::string channel = ask(socat, "750 2");
    EXPECT_EQ(channel.rfind("Tx=", 0), 0u) << channel;
    EXPECT_EQ(channel.size(), 29u) << channel;  // 26 characters, the line end, the prompt
    EXPECT_EQ(ask(socat, "750 3"), "{C02}\r-");
    EXPECT_EQ(ask(socat, "751 1 2 3 4 5 6 7 8 9"), "\r-");
    EXPECT_EQ(ask(socat, "751").substr(0, 11), "00100020000");
    EXPECT_EQ(ask(socat, "753 1 2 3 4 5 6 7 8 9 10"), "{C02}\r-");
    EXPECT_EQ(ask(socat, "753 1 2 3 4 5 6 7 8 9 10 11"), "\r-");
    // Call control's counters (NV item 12) in one line.
    EXPECT_EQ(ask(socat, "707 7"), "RESET(0) TSBK(0) GRP(0) UU(0) DP(0)\r\r-");
    // The P25 service commands: the key slots of a radio without keys; the inhibit payload
    // refused outside the test personality; the packet-data test twice; the option's range.
    const std::string keys = ask(socat, "755");
    EXPECT_EQ(keys.rfind("00 EMPTY\r01 EMPTY\r", 0), 0u) << keys.substr(0, 300);
    EXPECT_NE(keys.find("\r131 EMPTY\r\r-"), std::string::npos) << keys.substr(keys.size() > 40 ? keys.size() - 40 : 0);
    EXPECT_EQ(ask(socat, "722 4 1"), "{C03}\r-");
    EXPECT_EQ(ask(socat, "752 1 2 3 4 5 6 7 8 9 10"), "\r-");
    EXPECT_EQ(ask(socat, "752 1 2 3 4 5 6 7 8 9 10"), "\r-");
    EXPECT_EQ(ask(socat, "764 2"), "{C02}\r-");

    // The Phase 2 test command: a transmit-offset and no-sync pattern word reaches the DSP with
    // command 138; a select outside the RF band answers 3.
    EXPECT_EQ(ask(socat, "713 5 6 2"), "\r-");
    EXPECT_EQ(ask(socat, "713 5 5 1"), "\r-");
    EXPECT_EQ(ask(socat, "713 3 1 1"), "TX Audio On\r\r-");
    EXPECT_EQ(ask(socat, "713 3 0"), "TX Audio Off\r\r-");
    // The trace file is written behind the radio: it is read again until the line has come
    // (the host limit is only a safety net).
    const auto traced = [this](const std::string &want) {
        for (int i = 0; i < 200; ++i) {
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
    EXPECT_TRUE(traced("host>dsp cmd 138 command R=0 argc=1 2:in=0051")) << "offset 2, without sync, the tone";
    EXPECT_TRUE(traced("host>dsp cmd 138 command R=0 argc=1 2:in=0038")) << "the transmission's end";
    EXPECT_EQ(ask(socat, "713 1 4000 0 0"), "{C02}\r-");

    // A tokenized line: the real-time clock's console. The clock chip starts each boot without a
    // valid time; once set, it reads back the time set plus the radio time that passed. The
    // radio runs in simulated time here, where an idle board jumps ahead while the host types,
    // so the answer is a well-formed time from the one set up to an hour later.
    EXPECT_EQ(ask(socat, "151"), "RTC does NOT have valid time.\r-");
    EXPECT_EQ(ask(socat, "151 2024-02-29 23:59:58"), "\r-");
    const std::string rtc = ask(socat, "151");
    ASSERT_EQ(rtc.size(), 21u) << rtc;
    EXPECT_EQ(rtc.substr(19), "\r-") << rtc;
    const std::string clock = rtc.substr(0, 19);
    for (size_t i = 0; i < clock.size(); ++i) {
        EXPECT_EQ(std::isdigit(static_cast<unsigned char>(clock[i])) != 0,
                  std::string("dddd-dd-dd dd:dd:dd")[i] == 'd')
            << rtc;
    }
    EXPECT_GE(clock, "2024-02-29 23:59:58") << rtc;
    EXPECT_LT(clock, "2024-03-01 00:59:58") << rtc;

    // A long reply in pieces: the dump of the event journal's client region, as hexadecimal
    // bytes, one continuation piece after another, ended by the prompt.
    const std::string dump = ask(socat, "596 hexdump eventJournal");
    EXPECT_EQ(dump.rfind("Client 'eventJournal' was ", 0), 0u) << dump.substr(0, 80);
    EXPECT_EQ(dump.substr(dump.find("boot.") + 5, 1), "\r") << "the dump starts a line of its own";
    EXPECT_GE(std::count(dump.begin(), dump.end(), '\r'), 4) << "one CR per piece";
    EXPECT_EQ(dump.find_first_not_of("0123456789ABCDEF\r-", dump.find("boot.") + 5),
              std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 2), "\r-");
    // After it the console takes lines again.
    EXPECT_EQ(ask(socat, "12"), "{C01}\r-");

    board().stop();
    finish();
    EXPECT_NE(boot.ended, sim::Ended::FATAL);
    EXPECT_NE(boot.ended, sim::Ended::TRAP);
}

// The power control lines of 374: each reads its state, and a switch shows in the next read; the
// RF section's lines are pins the RF FPGA drives from its register 0, bits 24-29 (the register's
// raw read, 500, shows them).
TEST_F(ConsolePty, PowerLinesReadAndSwitch) {
    ASSERT_NO_FATAL_FAILURE(start(console_on_port0));
    EXPECT_EQ(answer(socat), "\r-");
    // Register 0's line pins, from the raw read's answer "FPGA_REG[0:...] -> 0x0C00 : 0x........".
    const auto pins = [this] {
        const std::string a = ask(socat, "500 0");
        const size_t at = a.find(" : 0x");
        return at == std::string::npos ? std::string("(no value) " + a) : a.substr(at + 5, 2);
    };
    // Every line is on after the start: the supplies, synthesizers, receiver and transmitter
    // enabled, nothing inhibited, powered down or held in reset.
    for (const char *line : {"1", "21", "41", "42", "43", "61", "62", "63", "81", "82"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(ask(socat, std::string("374 ") + line), " 1\r-");
    }
    EXPECT_EQ(pins(), "0F");
    const struct {
        const char *line;
        const char *pins;  // after the switch off; "" for a board line
    } cases[] = {
        {"1", "0E"}, {"43", "1F"}, {"62", "2F"}, {"82", ""}, {"63", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        EXPECT_EQ(ask(socat, "374 " + line + " 0"), "\r-");
        EXPECT_EQ(ask(socat, "374 " + line), " 0\r-");
        if (c.pins[0] != '\0') {
            EXPECT_EQ(pins(), c.pins);
        }
        EXPECT_EQ(ask(socat, "374 " + line + " 1"), "\r-");
        EXPECT_EQ(ask(socat, "374 " + line), " 1\r-");
    }
    EXPECT_EQ(pins(), "0F");
    // A line the table lacks, and a line with a state and more.
    EXPECT_EQ(ask(socat, "374 5"), "{C02}\r-");
    EXPECT_EQ(ask(socat, "374 1 1 1"), "{C02}\r-");
}

}  // namespace
