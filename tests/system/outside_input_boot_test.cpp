// tests/system/outside_input_boot_test.cpp: the default radio in its normal start, booted under the
// supervisor in simulated time, against input from outside: a stray '^' on any of its ports
// switches nothing off (the power-down request is the command console's, and the console has a
// port only in the test start); and booted 200 times, then fed a megabyte of random bytes on each
// serial port and 10,000 bad datagrams on each UDP port, its event log stays below a quarter full
// (its boots record nothing, and events that outside input causes are recorded at a bounded rate).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/hw/regbus.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "platform/net/hostlink_model.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/program.h"
#include "sim/evlog_image.h"
#include "sim/supervisor.h"
#include "storage/flash.h"
#include "tests/support/booted.h"
#include "tests/support/config_mutation.h"

namespace {

struct Shared {
    u32 home;               // the home screen was up before the input
    u32 home_after;         // and after it
    u32 fed_ms;             // radio time the feeding took
};
Shared *const g_shared_at_start = shared_page<Shared>();

// A board programmed with the default configuration; a power-down ends the boot (nobody would
// press the power key again).
std::unique_ptr<sim::Board> default_board() {
    sim::BoardOptions options;
    options.end_at_power_down = true;
    auto board = std::make_unique<sim::Board>(options);
    EXPECT_EQ(codeplug::program(*board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    return board;
}

bool wait_for_home() {
    while (msg_seq_current() < MSG_SEQ_RUNNING) {
        kthread_delay(1);
    }
    return wait_for([] { return cfgmut::home_is_up(); }, cfgmut::HOME_WAIT_MS);
}

// "x^", then a lone '^' and one ending a line, on each serial port well after the start-up
// owner's grace; the radio must still show its home screen. (The default radio's normal start
// gives no service the network serial ports.)
int carets_on_every_port() {
    Shared &s = *shared_page<Shared>();
    s.home = wait_for_home() ? 1 : 0;
    kthread_delay(2 * KCLOCK_TICKS_PER_S);
    for (unsigned unit = 0; unit < UART_UNITS; ++unit) {
        uart_model_test_inject(unit, "x^", 2);
        kthread_delay(KCLOCK_TICKS_PER_S);
        uart_model_test_inject(unit, "^\r^", 3);
        kthread_delay(KCLOCK_TICKS_PER_S);
    }
    kthread_delay(5 * KCLOCK_TICKS_PER_S);
    s.home_after = cfgmut::home_is_up() ? 1 : 0;
    return 0;
}

TEST(OutsideInputBoot, AStrayCaretOnAnyPortOfANormalStartSwitchesNothingOff) {
    auto board = default_board();
    const sim::Boot b = board->boot(carets_on_every_port);
    const Shared &s = *shared_page<Shared>();
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code " << b.code;
    EXPECT_EQ(s.home, 1u);
    EXPECT_EQ(s.home_after, 1u);
}

// ---- Random input -------------------------------------------------------------------------------

constexpr u32 SERIAL_BYTES = 1'000'000;     // on each serial port
constexpr u32 DATAGRAMS = 10'000;           // on each UDP port
constexpr u32 RADIO = 0x0A4D0002;           // 10.77.0.2
constexpr u32 TERMINAL = 0x0A4D0001;        // 10.77.0.1, the tethered terminal
constexpr u16 UDP_PORTS[] = {5683, 49200};  // CoAP and the OTAP bearer of the default radio
constexpr u32 CHUNK = 512;                  // serial bytes per unit and step
constexpr u32 DATAGRAMS_PER_STEP = 8;
constexpr u32 BURST = 100;

void put16(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}

// A datagram that is wrong in one of several ways: random bytes, a CoAP header over random
// options and payload, or an IPv4 header with a bad length, version or checksum; from the terminal
// or a foreign address.
std::vector<u8> bad_packet(std::mt19937 &rnd, u16 port) {
    const auto below = [&rnd](u32 n) { return static_cast<u32>(rnd() % n); };
    std::vector<u8> payload(below(600));
    for (u8 &b : payload) {
        b = static_cast<u8>(rnd());
    }
    if (port == 5683 && below(2) == 0 && payload.size() >= 4) {
        payload[0] = static_cast<u8>(0x40 | below(0x40));  // version 1, any type and token length
    }
    std::vector<u8> p(28 + payload.size());
    p[0] = 0x45;
    put16(&p[2], static_cast<u32>(p.size()));
    p[8] = 64;
    p[9] = 17;
    const u32 source = below(4) == 0 ? 0xC0A80000 | below(0x10000) : TERMINAL;
    for (int b = 0; b < 4; ++b) {
        p[12 + b] = static_cast<u8>(source >> (24 - 8 * b));
        p[16 + b] = static_cast<u8>(RADIO >> (24 - 8 * b));
    }
    u32 sum = 0;
    for (int i = 0; i < 20; i += 2) {
        sum += static_cast<u32>(p[i] << 8 | p[i + 1]);
    }
    while (sum > 0xFFFF) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    put16(&p[10], ~sum & 0xFFFF);
    put16(&p[20], 1024 + below(60000));
    put16(&p[22], port);
    put16(&p[24], static_cast<u32>(8 + payload.size()));
    std::copy(payload.begin(), payload.end(), p.begin() + 28);
    switch (below(8)) {
    case 0:
        p[10] ^= 0x5A;  // header checksum
        break;
    case 1:
        put16(&p[2], static_cast<u32>(p.size() + 1 + below(100)));  // longer than it is
        break;
    case 2:
        put16(&p[24], static_cast<u32>(p.size() + below(100)));  // UDP length past the end
        break;
    case 3:
        p.resize(1 + below(static_cast<u32>(p.size())));  // cut anywhere
        break;
    default:
        break;
    }
    return p;
}

// The whole feeding: each step gives every serial port a chunk of random bytes and every UDP
// port a few bad datagrams, paced at the fastest serial line's rate; then the slower lines are
// waited for.
int feed_random_input() {
    Shared &s = *shared_page<Shared>();
    s.home = wait_for_home() ? 1 : 0;
    std::mt19937 rnd(83);
    const u64 start_ms = sys_time_ms();
    u32 slowest_baud = UART_BAUD[7];
    std::vector<u8> chunk(CHUNK);
    u32 sent[std::size(UDP_PORTS)] = {};
    for (u32 fed = 0; fed < SERIAL_BYTES; fed += CHUNK) {
        for (unsigned unit = 0; unit < UART_UNITS; ++unit) {
            for (u8 &b : chunk) {
                b = static_cast<u8>(rnd());
            }
            uart_model_test_inject(unit, chunk.data(), chunk.size());
            const u32 code = reg_read32(uart_speed_reg(unit));
            const u32 baud = uart_baud(code);
            slowest_baud = baud < slowest_baud ? baud : slowest_baud;
        }
        // Now and then a burst with no pause, more than the receive buffers hold.
        const bool burst = fed / CHUNK % 64 == 63;
        for (u32 i = 0; i < std::size(UDP_PORTS); ++i) {
            const u32 count = burst ? BURST : DATAGRAMS_PER_STEP;
            for (u32 k = 0; k < count && sent[i] < DATAGRAMS; ++k, ++sent[i]) {
                const std::vector<u8> p = bad_packet(rnd, UDP_PORTS[i]);
                hostlink_model_post(p.data(), p.size());
                if (!burst) {
                    kthread_delay(1);
                }
            }
        }
        kthread_delay(CHUNK * 10 * KCLOCK_TICKS_PER_S / UART_BAUD[7] + 1);
    }
    for (u32 i = 0; i < std::size(UDP_PORTS); ++i) {
        for (; sent[i] < DATAGRAMS; ++sent[i]) {
            const std::vector<u8> p = bad_packet(rnd, UDP_PORTS[i]);
            hostlink_model_post(p.data(), p.size());
            kthread_delay(1);
        }
    }
    // The slowest line still carries what was put on it.
    const u64 line_ms = u64{SERIAL_BYTES} * 10 * 1000 / slowest_baud;
    const u64 spent_ms = sys_time_ms() - start_ms;
    if (line_ms > spent_ms) {
        kthread_delay(static_cast<u32>((line_ms - spent_ms) / KCLOCK_TICK_MS) + KCLOCK_TICKS_PER_S);
    }
    kthread_delay(5 * KCLOCK_TICKS_PER_S);
    s.fed_ms = static_cast<u32>(sys_time_ms() - start_ms);
    s.home_after = cfgmut::home_is_up() ? 1 : 0;
    return 0;
}

int boot_to_home() {
    Shared &s = *shared_page<Shared>();
    s.home = wait_for_home() ? 1 : 0;
    kthread_delay(cfgmut::HOME_SETTLE_MS / KCLOCK_TICK_MS);
    return 0;
}

u32 region_bytes() {
    return flash_region_block_count(FLASH_REGION_EVLOG) << flash_region_block_shift(FLASH_REGION_EVLOG);
}

TEST(OutsideInputBoot, TwoHundredBootsAndRandomInputOnEveryPortLeaveTheEventLogBelowAQuarterFull) {
    auto board = default_board();
    const sim::EvlogImage programmed = sim::evlog_image_read(board->flash().image());
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(testing::Message() << "boot " << i);
        if (i % 50 == 49) {
            board->power_cycle();  // cold starts too
        }
        const sim::Boot b = board->boot(boot_to_home);
        ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code " << b.code;
        ASSERT_EQ(shared_page<Shared>()->home, 1u);
    }
    const sim::EvlogImage booted = sim::evlog_image_read(board->flash().image());
    EXPECT_EQ(booted.entries(), programmed.entries()) << sim::evlog_image_json(booted);

    const sim::Boot fed = board->boot(feed_random_input);
    const Shared &s = *shared_page<Shared>();
    ASSERT_EQ(fed.ended, sim::Ended::RETURNED) << "code " << fed.code;
    EXPECT_EQ(s.home_after, 1u);
    const sim::EvlogImage log = sim::evlog_image_read(board->flash().image());
    RecordProperty("fed_ms", std::to_string(s.fed_ms));
    RecordProperty("log_bytes", std::to_string(log.end));
    EXPECT_LT(log.end, region_bytes() / 4) << sim::evlog_image_json(log);
}

}  // namespace
