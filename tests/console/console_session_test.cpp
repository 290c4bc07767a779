// tests/console/console_session_test.cpp: the radio in its test mode under the supervisor, serial
// port 0 on a TCP port of 127.0.0.1 that every boot listens on again. A boot that crashes on
// purpose (a fatal error, a trap, a watchdog reset), restarts into the loader, or loses its power
// is followed by a plain boot, and a line typed then is answered: the console comes back after
// every kind of restart. And a typed command that used to stop the radio is answered instead.
//
// Host-side time limits are only a safety net against a hung boot; nothing is asserted on them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "hooks/fatal.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "platform/hw/dsp/dsp_model.h"
#include "sim/supervisor.h"
#include "storage/loader.h"
#include "tests/support/free_port.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

constexpr unsigned PORT0_UNIT = 2;  // serial port 0 is UART unit 2
constexpr int HOST_LIMIT_MS = 30'000;


// The terminal at the far end of serial port 0.
struct Terminal {
    int fd = -1;
    bool heard = false;  // the console has answered on this connection
    ~Terminal() { hang_up(); }
    void hang_up() {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
        heard = false;
    }
    // Connects as soon as the boot listens.
    bool dial(u16 port) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HOST_LIMIT_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                return true;  // the console's first prompt is read with the first answer
            }
            hang_up();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Types line and CR once, and reads until the answer ends with want or wait_ms pass
    // without a byte.
    std::string ask_once(const std::string &line, const std::string &want, int wait_ms) {
        std::string got;
        const std::string typed = line + "\r";
        if (send(fd, typed.data(), typed.size(), MSG_NOSIGNAL) < 0) {
            return got;
        }
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, wait_ms) <= 0) {
                return got;
            }
            char buf[512];
            const ssize_t r = recv(fd, buf, sizeof buf, 0);
            if (r <= 0) {
                return got;
            }
            got.append(buf, static_cast<size_t>(r));
            if (got.size() >= want.size() &&
                got.compare(got.size() - want.size(), want.size(), want) == 0) {
                return got;
            }
        }
    }
    // Types line and CR until the answer ends with want (the console may not have its port yet:
    // a line typed before is not read), or the limit passes. Once the console has answered, a
    // line is typed once: a slow answer on a loaded host must not have its command run twice.
    std::string ask(const std::string &line, const std::string &want) {
        if (heard) {
            return ask_once(line, want, HOST_LIMIT_MS);
        }
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HOST_LIMIT_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string typed = line + "\r";
            if (send(fd, typed.data(), typed.size(), MSG_NOSIGNAL) < 0) {
                break;
            }
            got.clear();
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 300) <= 0) {
                    break;
                }
                char buf[512];
                const ssize_t r = recv(fd, buf, sizeof buf, 0);
                if (r <= 0) {
                    return got;
                }
                got.append(buf, static_cast<size_t>(r));
                if (got.rfind("\r-", 0) == 0) {
                    got.erase(0, 2);  // the prompt the console wrote when it got its port
                }
                if (got.size() >= want.size() &&
                    got.compare(got.size() - want.size(), want.size(), want) == 0) {
                    heard = true;
                    return got;
                }
            }
        }
        return got;
    }
};

// In the firmware: once the console has its port, the boot ends the chosen way.
void wait_for_console() {
    while (con_get_port() == nullptr) {
        kthread_delay(KCLOCK_TICKS_PER_S / 100);
    }
}

int end_fatal() {
    wait_for_console();
    fatal(0x1234, 0x55, SYS_HERE());
}

volatile uintptr_t g_bad_address = 0x10;
[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) void store_to_bad_address() {
    *reinterpret_cast<volatile u32 *>(g_bad_address) = 1;
}

int end_trap() {
    wait_for_console();
    store_to_bad_address();
    return 0;
}

int end_loader() {
    wait_for_console();
    sys_restart_to_loader();
}

int end_power() {
    wait_for_console();
    return 0;  // the host then switches the power off and on
}

class ConsoleSession : public testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(fresh_board()); }
    // A board of its own, its configuration programmed (a stopped board stays stopped).
    void fresh_board(KClockMode clock = KClockMode::SIMULATED) {
        port_ = free_tcp_port();
        sim::BoardOptions options;
        options.clock = clock;
        options.boot_mode = '%';  // the test mode: the console on serial port 0
        // The receiver answers its tuning sweep with a peak at setting 137 (DSP command 43).
        options.models_ready = [] { dsp_model_knobs().tune_peak_setting = 137; };
        options.uarts[PORT0_UNIT] = {UartFarKind::TCP, port_};
        board_.reset();
        board_.emplace(options);
        ASSERT_EQ(codeplug::program(*board_, codeplug::default_images()).ended,
                  sim::Ended::RETURNED);
    }
    // Boots (the firmware and scenario, when given) on a host thread and dials serial port 0
    // (unless dial is false: a boot that may end before the host could dial).
    void start(sim::Scenario scenario, bool dial = true) {
        booter_ = std::thread([this, scenario] { boot = board_->boot(scenario); });
        if (dial) {
            ASSERT_TRUE(terminal.dial(port_));
        }
    }
    void finish() {
        if (booter_.joinable()) {
            booter_.join();
        }
        terminal.hang_up();
    }
    void TearDown() override {
        if (booter_.joinable()) {
            board_->stop();
        }
        finish();
    }

    Terminal terminal;
    sim::Boot boot;
    std::optional<sim::Board> board_;

  private:
    u16 port_ = 0;
    std::thread booter_;
};

TEST_F(ConsoleSession, TheConsoleAnswersAfterEveryKindOfRestart) {
    const struct {
        const char *name;
        sim::Scenario scenario;
        sim::Ended ended;
    } cases[] = {
        {"fatal", end_fatal, sim::Ended::FATAL},
        {"trap", end_trap, sim::Ended::FATAL},
        {"loader", end_loader, sim::Ended::LOADER},
        {"power cycle", end_power, sim::Ended::RETURNED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(fresh_board());
        ASSERT_NO_FATAL_FAILURE(start(c.scenario, false));
        finish();
        ASSERT_EQ(boot.ended, c.ended);
        if (c.ended == sim::Ended::RETURNED) {
            board_->power_cycle();
        }
        if (c.ended == sim::Ended::FATAL) {
            // The start that reports the crash halts and restarts 4 s later.
            ASSERT_NO_FATAL_FAILURE(start(nullptr, false));
            finish();
            ASSERT_EQ(boot.ended, sim::Ended::LOADER);
        }

        ASSERT_NO_FATAL_FAILURE(start(nullptr));
        EXPECT_EQ(terminal.ask("12", "{C01}\r-"), "{C01}\r-") << "after the restart";
        board_->stop();
        finish();
    }
}

// The engine starts the display at boot, so the raw command reaches it and is done: the answer is
// the bare prompt (which ask() would take for the greeting, hence ask_once once the console runs).
TEST_F(ConsoleSession, TheDisplaysRawCommandReachesTheDisplayTheEngineStarted) {
    ASSERT_NO_FATAL_FAILURE(start(nullptr));
    EXPECT_EQ(terminal.ask("12", "\r-"), "{C01}\r-");
    EXPECT_EQ(terminal.ask_once("856 0 0", "\r-", HOST_LIMIT_MS), "\r-");
    EXPECT_EQ(terminal.ask_once("856 0", "\r-", HOST_LIMIT_MS), "{C02}\r-") << "one byte short";
    EXPECT_EQ(terminal.ask("12", "\r-"), "{C01}\r-");
    board_->stop();
    finish();
    EXPECT_EQ(boot.ended, sim::Ended::POWER_CUT);
}

TEST_F(ConsoleSession, RefusalsSayWhyWhereTheCommandHasAText) {
    ASSERT_NO_FATAL_FAILURE(start(nullptr));
    const struct {
        const char *line;
        const char *answer;
    } cases[] = {
        {"151 2024-02-30", "Invalid date/time string\r{C02}\r-"},
        {"151 1969-12-31 23:59:59", "Invalid date/time string\r{C02}\r-"},
        {"151 2024-02-29", "RTC does NOT have valid time, please specify date AND time..\r{C02}\r-"},
        {"591 error 9", "{C02}\r-"},  // no such damage: refused, nothing created
        {"591 error x", "error parsing command\r-"},
        {"591 frobnicate", "{C02}\r-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(terminal.ask(c.line, "\r-"), c.answer);
    }
    board_->stop();
    finish();
}

TEST_F(ConsoleSession, ALongListingComesWholeInPieces) {
    ASSERT_NO_FATAL_FAILURE(start(nullptr));
    ASSERT_EQ(terminal.ask("12", "{C01}\r-"), "{C01}\r-");  // the console has its port
    std::string names;
    for (int i = 0; i < 30; ++i) {
        const std::string name = "ru/listed_file_" + std::to_string(100 + i);
        EXPECT_EQ(terminal.ask("591 alloc " + name + " 10", "\r-"), "File allocated\r-");
        names += "      10 " + name + "\r";
    }
    // The prefix leaves out the files the radio keeps there itself (its OTAP log and records).
    const std::string listing = terminal.ask("591 ls ru/listed", "\r-");
    EXPECT_GT(names.size(), 340u);  // more than one text holds
    EXPECT_EQ(listing, names + "-");
    EXPECT_EQ(terminal.ask("12", "\r-"), "{C01}\r-");
    board_->stop();
    finish();
}

// In real time, so the person's line comes while the file is still on its way (in simulated time
// the whole file would be out first).
TEST_F(ConsoleSession, ALineTypedDuringCatStopsIt) {
    ASSERT_NO_FATAL_FAILURE(fresh_board(KClockMode::REAL_TIME));
    ASSERT_NO_FATAL_FAILURE(start(nullptr));
    ASSERT_EQ(terminal.ask("12", "{C01}\r-"), "{C01}\r-");  // the console has its port
    ASSERT_EQ(terminal.ask_once("591 alloc ru/big 20000", "\r-", 10'000), "File allocated\r-");
    const std::string typed = "591 cat ru/big\r";
    ASSERT_EQ(send(terminal.fd, typed.data(), typed.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(typed.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string answer = terminal.ask("", "\r-");
    EXPECT_LT(answer.size(), 10'000u) << "the file went on";
    EXPECT_EQ(answer.substr(answer.size() - 11), "(stopped)\r-");
    EXPECT_EQ(terminal.ask("12", "\r-"), "{C01}\r-");
    board_->stop();
    finish();
}

// Every command number with no arguments, then with the smallest numbers the forms take: each is
// answered (a prompt ends it) and none stops the radio.
TEST_F(ConsoleSession, NoTypedCommandStopsTheRadio) {
    ASSERT_NO_FATAL_FAILURE(start(nullptr));
    EXPECT_EQ(terminal.ask("12", "\r-"), "{C01}\r-");
    const char *const args[] = {"", " 0", " 1 1", " 0 0 0"};
    std::string unanswered;
    for (u32 number = 1; number < 1000; ++number) {
        if (con_id_of_number(number) == 0) {
            continue;
        }
        for (const char *a : args) {
            const std::string line = std::to_string(number) + a;
            const std::string answer = terminal.ask_once(line, "\r-", 3000);
            // A report an earlier command sends when its work ends (a playback's "Playback
            // Done") may follow this line's prompt: the prompt is what answers the line.
            if (answer.find("\r-") == std::string::npos) {
                unanswered += line + " [" + answer.substr(0, 40) + "]\n";
                // Let a late answer end before the next line.
                terminal.ask_once("", "\r-", 3000);
            }
        }
    }
    EXPECT_EQ(unanswered, "");
    board_->stop();
    finish();
    EXPECT_EQ(boot.ended, sim::Ended::POWER_CUT);
}

// Whether the running board's RF tuning log holds a line with text. The radio's process writes
// the log to its file every 100 ms of wall time, so the file is read until the line is there
// (at most 10 s).
bool tuning_line_seen(sim::Board &board, const std::string &text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        for (const std::string &line : board.tuning_log()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// The test transmission keys the transmitter through call control on a channel put up by its
// number, and its final answer follows call control's report: done once the transmission
// started (0x0C07), refused with no protocol mode to carry it (0x0C0A); while keyed it answers
// "Already in Tx Mode". The test mode request (32) ends the transmission: 33 keys again.
TEST_F(ConsoleSession, TheTestTransmissionKeysTheTransmitterAndTheTestModeRequestReleasesIt) {
    ASSERT_NO_FATAL_FAILURE(start(nullptr));
    EXPECT_EQ(terminal.ask("12", "\r-"), "{C01}\r-");
    EXPECT_EQ(terminal.ask("33", "\r-"), "{C03}\r-") << "no channel: call control refuses";
    EXPECT_EQ(terminal.ask("404 2", "\r-"), "\r-");
    EXPECT_EQ(terminal.ask("400 1", "\r-"), "\r-") << "the channel is loaded";
    EXPECT_EQ(terminal.ask("33", "\r-"), "\r-") << "on the air";
    EXPECT_EQ(terminal.ask("33", "\r-"), "Already in Tx Mode\r-");
    EXPECT_TRUE(tuning_line_seen(*board_, "on air at")) << "the RF tuning log shows it on the air";
    EXPECT_EQ(terminal.ask("400 1", "\r-"), "{C03}\r-") << "no channel change while keyed";
    EXPECT_EQ(terminal.ask("32", "\r-"), "\r-") << "answered once off the air";
    EXPECT_TRUE(tuning_line_seen(*board_, "off air")) << "and off it";
    EXPECT_EQ(terminal.ask("33", "\r-"), "\r-") << "released: it keys again";
    EXPECT_EQ(terminal.ask("32", "\r-"), "\r-");
    EXPECT_EQ(terminal.ask("12", "\r-"), "{C01}\r-");
    board_->stop();
    finish();
}

// The RF calibration, reference offset, digital line and measurement commands on the booted
// radio: the deviation calibration's frequency, the VCO values with one final reply, the offset
// help as lines, a line of this board that has no output, the averaged level readings.
TEST_F(ConsoleSession, RfCalibrationAndLineCommandsAnswerOnTheBootedRadio) {
    ASSERT_NO_FATAL_FAILURE(start(nullptr));
    EXPECT_EQ(terminal.ask("12", "\r-"), "{C01}\r-");
    const std::string help = terminal.ask("407 ?", "\r-");
    EXPECT_EQ(std::count(help.begin(), help.end(), '\r'), 17) << help;
    EXPECT_EQ(help.rfind("   *** RAVERA_CMD_ID_OVERRIDE_SYNTH_REF_OFFSET ***\r", 0), 0u) << help;
    const struct {
        const char *line;
        const char *answer;
    } cases[] = {
        {"298 0", " 145640000\r\r-"},
        // The VCO values the start's calibration measured on the FPGA model's line.
        {"508", "vcxo values: NOT VALID\r 0\r 0\r 0\r 0\rvco values: VALID\r"
                " 3137\r 3113\r 3125\r 3137\r 3125\r 3113\r 3125\r 3137\r-"},
        {"407", " 0\r 0\r-"},
        {"407 5", "\r-"},
        {"407 R", "Override Released\r\r-"},
        {"396 5 0 1", "Digital I/O Line ID does NOT have a PHYSICAL OUTPUT line mapped\r\r-"},
        {"399 5 1 1", "Digital I/O 5 NOT assigned as an OUTPUT\r\r-"},
        {"393 12 -2", "\r-"},
        {"395", " 65534\r-"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(terminal.ask(c.line, "\r-"), c.answer) << c.line;
    }
    // The reference calibration on 851.0125 MHz with no test signal (the DSP model reports no
    // error): the offset of the receive chain's rounding and the doubled sum, in form 1; its
    // verification passes (tx, rx, the sum less the front end's estimate); a single measurement.
    EXPECT_EQ(terminal.ask("297 851012500 1", "\r-"), " 1\r 0\r-");
    EXPECT_EQ(terminal.ask("300 0 0", "\r-"), " 0\r 0\r -95841\r-");
    EXPECT_EQ(terminal.ask("297 0", "\r-"), " 0\r-");
    // A VCO calibration from the console: the eight measured values as one final reply, then the
    // sanity text as another; the values are then the ones in use.
    EXPECT_EQ(terminal.ask("302 0 10", "put into effect\r-"),
              " 3137\r 3113\r 3125\r 3137\r 3125\r 3113\r 3125\r 3137\r-"
              "passed sanity check. Cal'd values put into effect\r-");
    EXPECT_EQ(terminal.ask("302 1", "\r-"),
              " 3137\r 3113\r 3125\r 3137\r 3125\r 3113\r 3125\r 3137\r-");
    EXPECT_EQ(terminal.ask("301 1", "\r-"), " 0\r 0\r 0\r 0\r-");
    // The tuning sweep finds the receiver's peak: coarse over every fifth setting, fine around
    // the best, and answers the setting with its mean reading.
    EXPECT_EQ(terminal.ask("117 851012500", "\r-"), " 137\r 2000\r-");
    // Band offsets set and read back; both frequencies at once; registers 12 and 13 raw; the
    // lock events of both synthesizers while subscribed (the receiver and transmitter report
    // their state at once).
    EXPECT_EQ(terminal.ask("371 12 -7", "\r-"), "\r-");
    EXPECT_EQ(terminal.ask("371", "\r-"), " 12\r -7\r-");
    EXPECT_EQ(terminal.ask("371 0", "\r-"), "\r-");
    EXPECT_EQ(terminal.ask("101 851012500", "\r-"), "\r-");
    EXPECT_EQ(terminal.ask("406", "\r-"), " 0\r 0\r-");
    EXPECT_EQ(terminal.ask("73 1", "\r-"), "LOCK (RX)\rLOCK (TX)\r\r-");
    EXPECT_EQ(terminal.ask("73 0", "\r-"), "\r-");
    // The level check and the level average answer once their 50 paced readings are in.
    EXPECT_EQ(terminal.ask("313 0", "\r-"), " 0\r 0\r-");
    EXPECT_EQ(terminal.ask("387", "\r-"), " 0\r-");
    board_->stop();
    finish();
}

// The synthesizer's test parameters, the receive calibration's corrections, the level settings
// and the gain table on the booted radio with a test channel up: sets read back, the stored
// adjust is 0 once the offsets are reset, and bad arguments answer 3 ({C02}) or 4 ({C03}).
TEST_F(ConsoleSession, RfParameterLevelAndBandTableCommandsAnswerOnTheBootedRadio) {
    ASSERT_NO_FATAL_FAILURE(start(nullptr));
    EXPECT_EQ(terminal.ask("12", "\r-"), "{C01}\r-");
    EXPECT_EQ(terminal.ask("404 2", "\r-"), "\r-");
    EXPECT_EQ(terminal.ask("400 1", "\r-"), "\r-") << "the channel is loaded";
    const struct {
        const char *line;
        const char *answer;
    } cases[] = {
        {"333 T 1 9", "\r-"},
        {"333 T 1", " 9\r-"},
        {"333 R 0 64", "{C02}\r-"},  // the R divider stops at 63
        {"333 R 6", "{C02}\r-"},     // no such key
        {"333 T 4 4000000", "\r-"},
        {"333 R 4", " 4000000\r-"},  // one denominator for both sides
        {"376 1500", "\r-"},         // the receive channel's gain byte: 128
        {"376", " 1506\r-"},
        {"376 100 3", "\r-"},        // the transmit channel's byte at that place: 9
        {"376 0 2", " 106\r-"},
        {"376", " 1506\r-"},         // the receive side keeps its own
        {"376 10 4", "{C02}\r-"},
        {"376 3001 1", "{C02}\r-"},
        {"379 1500", "\r-"},
        {"379", " 1506\r-"},
        {"340", "\r-"},
        {"377", " 0\r-"},
        {"341", "\r-"},
        {"388 1000 1400 1495 1565 1812 430 120 60 30 0", "\r-"},
        {"388 1000 1400 1495 1565 1812 430 120 60", "{C02}\r-"},
        {"388 1000 1400 1495 1565 1812 430 120 60 30 -1", "{C02}\r-"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(terminal.ask(c.line, "\r-"), c.answer) << c.line;
    }
    board_->stop();
    finish();
}

}  // namespace

// The test pattern (console 10) in the test start: with the test transmission keyed (33),
// "10 0 12345678" (the words 1234 and 5678, run together as the console reads them) is taken,
// and while the pattern runs the console refuses every other command (32 among them); "10" alone
// ends it and 32 then takes the transmitter off the air.
TEST_F(ConsoleSession, TheTestPatternIsTakenAndHoldsTheConsole) {
    ASSERT_NO_FATAL_FAILURE(start(nullptr));
    EXPECT_EQ(terminal.ask("12", "\r-"), "{C01}\r-");
    EXPECT_EQ(terminal.ask("404 2", "\r-"), "\r-");
    EXPECT_EQ(terminal.ask("400 1", "\r-"), "\r-");
    EXPECT_EQ(terminal.ask("33", "\r-"), "\r-") << "on the air";
    EXPECT_EQ(terminal.ask("10 0 12345678", "\r-"), "\r-");
    EXPECT_EQ(terminal.ask("32", "\r-"), "{C03}\r-") << "the pattern holds the console";
    EXPECT_EQ(terminal.ask("10", "\r-"), "\r-") << "ended";
    EXPECT_EQ(terminal.ask("32", "\r-"), "\r-") << "the console is free again: off the air";
}

// The slot self-test typed on the booted radio: slot 63 programmed with the 286-byte image, read
// back and verified, its steps reported as the answer goes on; the recorder's disable and lock
// release answer at once.
TEST_F(ConsoleSession, TheSlotSelfTestTypedOnTheConsoleProgramsAndVerifiesTheSlot) {
    ASSERT_NO_FATAL_FAILURE(start(nullptr));
    EXPECT_EQ(terminal.ask("12", "\r-"), "{C01}\r-");
    const std::string got = terminal.ask("517 T", "Slot verification passed\r-\r-");
    EXPECT_NE(got.find("Test Command Successful"), std::string::npos) << got;
    EXPECT_NE(got.find("Slot verification passed"), std::string::npos) << got;
    EXPECT_EQ(got.find("DIRIRU_VA_ERROR"), std::string::npos) << got;
    EXPECT_EQ(terminal.ask("518 d", "\r-"), "\r-");
    EXPECT_EQ(terminal.ask("518 r", "\r-"), "\r-");
    EXPECT_EQ(terminal.ask("517 E", "\r-"), "Not Supported on this build\r-");
}
