// tests/platform/hw/leon2_model_test.cpp: the processor's timers, watchdog, interrupt controller
// and memory/cache registers, in simulated time with timer 1 driving the kernel tick.
#include "platform/hw/leon2_model.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <unistd.h>

#include "platform/hw/board.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"

namespace {

class Leon2 : public testing::Test {
  protected:
    void SetUp() override {
        KConfig cfg;
        cfg.builtin_tick = false;  // timer 1 of the model raises vector 8
        kernel_init(cfg);
        leon2_model_attach();
    }
    void TearDown() override {
        regbus_detach_all();
        kernel_shutdown();
    }
    static void advance_to_ns(u64 t) { kernel_advance_ns(t - khw_now_ns()); }
    static u32 pending() { return reg_read32(LEON2_IRQ_PENDING); }
};

// --- timer 1: the 10 ms tick ---------------------------------------------------------------------

TEST_F(Leon2, Timer1TicksTheKernelEvery10ms) {
    leon2_model_set_watchdog_running(false);
    advance_to_ns(9'999'999);
    EXPECT_EQ(kclock_ticks(), 0u);
    advance_to_ns(10'000'000);
    EXPECT_EQ(kclock_ticks(), 1u);
    advance_to_ns(1'000'000'000);
    EXPECT_EQ(kclock_ticks(), 100u);
    EXPECT_EQ(reg_read32(LEON2_TIMER1_RELOAD), LEON2_TIMER1_RESET_RELOAD);
    EXPECT_EQ(reg_read32(LEON2_TIMER1_CONTROL), LEON2_TIMER_ENABLE | LEON2_TIMER_RELOAD);
}

struct CounterAt {
    u64 ns;
    u32 counter;
};

TEST_F(Leon2, Timer1CounterReadsFromTheReloadDownToZeroWithinAPeriod) {
    // One count is 976.5625 ns; count 10,239 (the counter at 0) begins at 9,999,023.4375 ns.
    const CounterAt cases[] = {
        {0, 10'239},         {976, 10'239},      {977, 10'238},          {5'000'000, 5'119},
        {9'999'023, 1},      {9'999'024, 0},     {10'000'000, 10'239},   {15'000'000, 5'119},
        {1'000'000'000, 10'239},
    };
    for (const CounterAt &c : cases) {
        advance_to_ns(c.ns);
        EXPECT_EQ(reg_read32(LEON2_TIMER1_COUNTER), c.counter) << "at " << c.ns << " ns";
    }
}

// The firmware's raw clock is ticks * 10,240 + (10,239 - counter): it must count every 1/1,024,000
// s without a jump or a stall at period edges.
TEST_F(Leon2, TickCountAndCounterMakeAClockWithoutJumps) {
    leon2_model_set_watchdog_running(false);
    u64 t = 0;
    for (int i = 0; i < 300; ++i) {
        t += 333'331;  // wanders across period edges
        advance_to_ns(t);
        const u64 raw = kclock_ticks() * 10'240 + (10'239 - reg_read32(LEON2_TIMER1_COUNTER));
        ASSERT_EQ(raw, t * 1'024'000 / 1'000'000'000) << "at " << t << " ns";
    }
}

// --- timer 2: the one-shot of the high-resolution timers ----------------------------------------

TEST_F(Leon2, Timer2OneShotRaisesVector9OnceAndStops) {
    EXPECT_EQ(reg_read32(LEON2_TIMER2_CONTROL), 0u);
    reg_write32(LEON2_TIMER2_RELOAD, 1'023);  // 1,024 counts: 1 ms
    reg_write32(LEON2_TIMER2_CONTROL, LEON2_TIMER_ENABLE | LEON2_TIMER_LOAD);
    kernel_advance_ns(999'999);
    EXPECT_EQ(pending() & (1u << 9), 0u);
    EXPECT_EQ(reg_read32(LEON2_TIMER2_COUNTER), 0u);
    kernel_advance_ns(1);
    EXPECT_NE(pending() & (1u << 9), 0u);
    EXPECT_EQ(reg_read32(LEON2_TIMER2_CONTROL), 0u);  // enable cleared
    EXPECT_EQ(reg_read32(LEON2_TIMER2_COUNTER), LEON2_TIMER_MAX);
    reg_write32(LEON2_IRQ_CLEAR, 1u << 9);
    kernel_advance_ms(50);
    EXPECT_EQ(pending() & (1u << 9), 0u);
}

TEST_F(Leon2, Timer2StoppedEarlyKeepsItsCountAndNeverFires) {
    reg_write32(LEON2_TIMER2_COUNTER, 2'047);
    reg_write32(LEON2_TIMER2_CONTROL, LEON2_TIMER_ENABLE);
    advance_to_ns(1'000'000);  // 1,024 counts
    reg_write32(LEON2_TIMER2_CONTROL, 0);
    EXPECT_EQ(reg_read32(LEON2_TIMER2_COUNTER), 1'023u);
    kernel_advance_ms(100);
    EXPECT_EQ(reg_read32(LEON2_TIMER2_COUNTER), 1'023u);
    EXPECT_EQ(pending() & (1u << 9), 0u);
    // Enabling again counts on from where it stopped.
    reg_write32(LEON2_TIMER2_CONTROL, LEON2_TIMER_ENABLE);
    kernel_advance_ns(1'000'000);
    EXPECT_NE(pending() & (1u << 9), 0u);
}

TEST_F(Leon2, Timer2WithReloadRepeats) {
    reg_write32(LEON2_TIMER2_RELOAD, 511);  // 512 counts = 500 us
    reg_write32(LEON2_TIMER2_CONTROL, LEON2_TIMER_ENABLE | LEON2_TIMER_RELOAD | LEON2_TIMER_LOAD);
    KInterrupt intr;
    static u32 taken;
    taken = 0;
    kintr_create(9, 0, 0, [](u32 v, uintptr_t) -> u32 {
        ++taken;
        kintr_acknowledge(v);
        return KINTR_HANDLED;
    }, nullptr, &intr);
    kintr_attach(&intr);
    kintr_unmask(9);
    kernel_advance_ms(5);
    EXPECT_EQ(taken, 10u);
}

// --- interrupt controller ------------------------------------------------------------------------

TEST_F(Leon2, InterruptControllerIsAViewOfTheKernelsLines) {
    reg_write32(LEON2_IRQ_MASK, 0xABCE0000 | (1u << 8) | (1u << 12) | 1u);
    EXPECT_EQ(kirq_mask_word(), (1u << 8) | (1u << 12));  // bit 0 is no line
    EXPECT_EQ(reg_read32(LEON2_IRQ_MASK), 0xABCE0000 | (1u << 8) | (1u << 12));

    kirq_raise(5);
    EXPECT_EQ(pending(), 1u << 5);
    reg_write32(LEON2_IRQ_FORCE, (1u << 3) | (1u << 7));
    EXPECT_EQ(pending(), (1u << 3) | (1u << 5) | (1u << 7));
    EXPECT_EQ(reg_read32(LEON2_IRQ_FORCE), 0u);
    reg_write32(LEON2_IRQ_CLEAR, (1u << 5) | (1u << 7) | (1u << 9));
    EXPECT_EQ(pending(), 1u << 3);
    EXPECT_EQ(kirq_pending_word(), 1u << 3);
    reg_write32(LEON2_IRQ_PENDING, 1u << 11);
    EXPECT_EQ(kirq_pending_word(), 1u << 11);
}

// --- memory configuration and cache control -----------------------------------------------------

TEST_F(Leon2, PromWriteEnableFollowsBit11AndOtherBitsAreKept) {
    EXPECT_FALSE(leon2_model_prom_write_enabled());
    reg_write32(LEON2_MCFG1, LEON2_MCFG1_PROM_WRITE_ENABLE | LEON2_MCFG1_BIT10 | 0x1F);
    EXPECT_TRUE(leon2_model_prom_write_enabled());
    EXPECT_EQ(reg_read32(LEON2_MCFG1), LEON2_MCFG1_PROM_WRITE_ENABLE | LEON2_MCFG1_BIT10 | 0x1F);
    reg_write32(LEON2_MCFG1, LEON2_MCFG1_BIT10);
    EXPECT_FALSE(leon2_model_prom_write_enabled());
    reg_write32(LEON2_MCFG3, 0x12345678);
    EXPECT_EQ(reg_read32(LEON2_MCFG3), 0x12345678u);
}

TEST_F(Leon2, CacheFlushIsDoneByTheTimeTheWriteCompletes) {
    reg_write32(LEON2_CCR, LEON2_CCR_FLUSH_DATA | LEON2_CCR_FLUSH_INSTR | 0xF);
    EXPECT_EQ(reg_read32(LEON2_CCR), 0xFu);
    EXPECT_EQ(reg_read32(LEON2_CCR) & (LEON2_CCR_DATA_FLUSH_PENDING | LEON2_CCR_INSTR_FLUSH_PENDING),
              0u);
}

TEST_F(Leon2, PrescalerDividesTheClockBy96) {
    EXPECT_EQ(reg_read32(LEON2_PRESCALER_RELOAD), 95u);
    EXPECT_EQ(reg_read32(LEON2_PRESCALER_COUNTER), 95u);
    kernel_advance_ns(500);  // 49 clocks of 10.17 ns
    EXPECT_EQ(reg_read32(LEON2_PRESCALER_COUNTER), 95u - 49u);
    reg_write32(LEON2_PRESCALER_RELOAD, 95);
    EXPECT_DEATH(reg_write32(LEON2_PRESCALER_RELOAD, 47), "1,024,000 per second only");
}

// --- watchdog ------------------------------------------------------------------------------------

TEST_F(Leon2, WatchdogReloadedEverySecondKeepsTheBoardAlive) {
    for (int s = 0; s < 20; ++s) {
        kernel_advance_ms(1'000);
        reg_write32(LEON2_WATCHDOG, LEON2_WATCHDOG_RELOAD);
    }
    EXPECT_EQ(khw_now_ns(), 20'000'000'000u);
}

void print_time_and_exit(BootEnd why, u32 detail) {
    std::fprintf(stderr, "ended %s/%u at %llu ns\n", boot_end_name(why), detail,
                 static_cast<unsigned long long>(khw_now_ns()));
    _exit(static_cast<int>(why));
}

TEST_F(Leon2, WatchdogNotReloadedEndsTheBoot1600msAfterTheLastReload) {
    kernel_advance_ms(700);
    reg_write32(LEON2_WATCHDOG, LEON2_WATCHDOG_RELOAD);
    board_set_end_hook(print_time_and_exit);
    EXPECT_EXIT(kernel_advance_ms(10'000), testing::ExitedWithCode(3),
                "ended WATCHDOG/0 at 2300000000 ns");
    board_set_end_hook(nullptr);
}

TEST_F(Leon2, WatchdogRunsFromPowerOn) {
    board_set_end_hook(print_time_and_exit);
    EXPECT_EXIT(kernel_advance_ms(10'000), testing::ExitedWithCode(3),
                "ended WATCHDOG/0 at 1600000000 ns");
    board_set_end_hook(nullptr);
}

// --- accesses the model does not expect ---------------------------------------------------------

struct BadAccess {
    const char *name;
    void (*access)();
    const char *message;
};
void PrintTo(const BadAccess &c, std::ostream *os) { *os << c.name; }

const BadAccess kBadAccesses[] = {
    {"watchdog_other_value", [] { reg_write32(LEON2_WATCHDOG, 0x10000); }, "other than the reload"},
    {"watchdog_16_bit", [] { reg_write16(LEON2_WATCHDOG, 0x19); }, "other than the reload"},
    {"watchdog_read", [] { reg_read32(LEON2_WATCHDOG); }, "not read"},
    {"timer_16_bit", [] { reg_read16(LEON2_TIMER1_COUNTER); }, "32-bit accesses only"},
    {"mcfg_byte", [] { reg_write8(LEON2_MCFG1, 0); }, "32-bit accesses only"},
    {"irq_clear_read", [] { reg_read32(LEON2_IRQ_CLEAR); }, "write only"},
    {"unlisted_0x0C", [] { reg_read32(0x8000000C); }, "no device owns this address"},
    {"timer_0x5C", [] { reg_read32(0x8000005C); }, "no device owns this address"},
};

class Leon2Failure : public Leon2, public testing::WithParamInterface<BadAccess> {};

TEST_P(Leon2Failure, StopsTheTestWithTheReason) {
    EXPECT_DEATH(GetParam().access(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Leon2, Leon2Failure, testing::ValuesIn(kBadAccesses),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
