// tests/platform/hw/cfi_flash_model_test.cpp: the parallel flash's commands and status, busy times
// in virtual time, suspend and resume, locks, write enable, the identifier space, power cuts at
// every step, and what survives a restart and a power cycle.
#include "platform/hw/cfi_flash_model.h"

#include <gtest/gtest.h>

#include <ostream>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/byteorder.h"
#include "platform/hw/board.h"
#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr u16 READY = CFI_STATUS_READY;
constexpr u32 SMALL1 = 0x2000;    // 8 KB blocks 1, 2, 3
constexpr u32 SMALL2 = 0x4000;
constexpr u32 SMALL3 = 0x6000;
constexpr u32 LARGE_A = 0x60000;  // 64 KB blocks
constexpr u32 LARGE_B = 0x70000;

// What a power cut hands back to the test instead of ending the process.
std::jmp_buf g_cut_jump;
BootEnd g_end_why;
u32 g_end_detail;
void jump_back(BootEnd why, u32 detail) {
    g_end_why = why;
    g_end_detail = detail;
    std::longjmp(g_cut_jump, 1);
}

class Flash : public testing::Test {
  protected:
    std::vector<u8> backing = std::vector<u8>(CFI_FLASH_BACKING_BYTES, 0);  // a new file
    std::vector<u8> stack_a = std::vector<u8>(KSTACK_BYTES(8192));
    std::vector<u8> stack_b = std::vector<u8>(KSTACK_BYTES(8192));

    void SetUp() override {
        KConfig cfg;
        cfg.builtin_tick = false;  // timer 1 of the processor model drives the tick
        kernel_init(cfg);
        leon2_model_attach();
        leon2_model_set_watchdog_running(false);
        cfi_flash_model_cut_power_at_step(0);
        cfi_flash_model_clear_counts();
        cfi_flash_model_attach(backing.data(), backing.size());
        write_enable(true);
    }
    void TearDown() override {
        cfi_flash_model_detach();
        regbus_detach_all();
        kernel_shutdown();
    }

    static void write_enable(bool on) { reg_write32(LEON2_MCFG1, on ? LEON2_MCFG1_PROM_WRITE_ENABLE : 0); }
    static void cmd(u32 addr, u16 value) { reg_write16(addr, value); }
    static u16 read(u32 addr) { return reg_read16(addr); }
    // Polls the status at addr until ready, as the firmware's wait loop does.
    static u16 wait_ready(u32 addr) {
        for (int i = 0; i < 1'000'000; ++i) {
            const u16 s = read(addr);
            if ((s & READY) != 0) {
                return s;
            }
        }
        ADD_FAILURE() << "flash never became ready";
        return 0;
    }
    static void unlock(u32 addr) {
        cmd(addr, 0x60);
        cmd(addr, 0xD0);
    }
    static u16 program(u32 addr, u16 data) {
        cmd(addr, 0x10);
        cmd(addr, data);
        const u16 s = wait_ready(addr);
        cmd(addr, 0xFFFF);
        return s;
    }
    static u16 erase(u32 addr) {
        cmd(addr, 0x20);
        cmd(addr, 0xD0);
        const u16 s = wait_ready(addr);
        cmd(addr, 0xFFFF);
        return s;
    }
    // A new image in the same backing, with the array filled by pattern (board byte order).
    void fresh_image(u16 (*pattern)(u32 word_index) = nullptr) {
        cfi_flash_model_detach();
        cfi_flash_model_format(backing.data(), backing.size(), CFI_FLASH_DEFAULT_UNIQUE_ID);
        if (pattern != nullptr) {
            for (u32 i = 0; i < CFI_FLASH_BYTES / 2; ++i) {
                be16_put(&backing[2 * i], pattern(i));
            }
        }
        cfi_flash_model_attach(backing.data(), backing.size());
    }
    // Runs body with the power cut at step n; the step it was cut at, or 0 when body finished.
    template <class Body>
    static u32 cut_at(u32 n, Body body) {
        cfi_flash_model_cut_power_at_step(n);
        board_set_end_hook(jump_back);
        g_end_detail = 0;
        if (setjmp(g_cut_jump) == 0) {
            body();
        } else {
            EXPECT_EQ(g_end_why, BootEnd::POWER_CUT);
        }
        board_set_end_hook(nullptr);
        cfi_flash_model_cut_power_at_step(0);
        return g_end_detail;
    }
};

// --- commands and status, one scripted case per path --------------------------------------------

enum class Op : u8 { W, R, WAIT };
struct Step {
    Op op;
    u32 addr;
    u16 value;  // W: written; R and WAIT: expected
};
struct CommandCase {
    const char *name;
    std::vector<Step> steps;
};
void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

const CommandCase kCommandCases[] = {
    {"fresh_array_is_erased", {{Op::R, 0x0, 0xFFFF}, {Op::R, 0x3FFFFE, 0xFFFF}}},
    {"status_mode_reads_status_anywhere", {{Op::W, 0x0, 0x70}, {Op::R, 0x3F0000, READY}}},
    {"program_locked_block_fails_unchanged",
     {{Op::W, SMALL1, 0x10}, {Op::W, SMALL1, 0x1234}, {Op::R, SMALL1, 0x92},
      {Op::W, 0x0, 0xFFFF}, {Op::R, SMALL1, 0xFFFF}}},
    {"erase_locked_block_fails",
     {{Op::W, SMALL1, 0x20}, {Op::W, SMALL1, 0xD0}, {Op::R, SMALL1, 0xA2}}},
    {"errors_stay_until_clear_status",
     {{Op::W, SMALL1, 0x40}, {Op::W, SMALL1, 0x0}, {Op::W, 0x0, 0x70}, {Op::R, 0x0, 0x92},
      {Op::W, 0x0, 0x50}, {Op::R, 0x0, READY}}},
    {"program_clears_bits_only",
     {{Op::W, SMALL1, 0x60}, {Op::W, SMALL1, 0xD0}, {Op::R, SMALL1, READY},
      {Op::W, SMALL1 + 2, 0x10}, {Op::W, SMALL1 + 2, 0x0FF0}, {Op::WAIT, SMALL1, READY},
      {Op::W, SMALL1 + 2, 0x40}, {Op::W, SMALL1 + 2, 0xF00F}, {Op::WAIT, SMALL1, READY},
      {Op::W, SMALL1 + 4, 0x10}, {Op::W, SMALL1 + 4, 0x3C5A}, {Op::WAIT, SMALL1, READY},
      {Op::W, 0x0, 0xFFFF}, {Op::R, SMALL1, 0xFFFF}, {Op::R, SMALL1 + 2, 0x0000},
      {Op::R, SMALL1 + 4, 0x3C5A}}},
    {"lock_after_unlock_refuses_again",
     {{Op::W, SMALL1, 0x60}, {Op::W, SMALL1, 0xD0}, {Op::W, SMALL1 + 0x1FFE, 0x60},
      {Op::W, SMALL1 + 0x1FFE, 0x01}, {Op::W, SMALL1, 0x10}, {Op::W, SMALL1, 0x0}, {Op::R, 0x0, 0x92}}},
    {"unlock_is_per_block",
     {{Op::W, SMALL1, 0x60}, {Op::W, SMALL1, 0xD0}, {Op::W, SMALL2, 0x10}, {Op::W, SMALL2, 0x0},
      {Op::R, 0x0, 0x92}}},
    {"erase_sets_the_whole_block_only",
     {{Op::W, SMALL1, 0x60}, {Op::W, SMALL1, 0xD0}, {Op::W, SMALL2, 0x60}, {Op::W, SMALL2, 0xD0},
      {Op::W, SMALL1, 0x10}, {Op::W, SMALL1, 0x0}, {Op::WAIT, 0, READY},
      {Op::W, SMALL2 - 2, 0x10}, {Op::W, SMALL2 - 2, 0x0}, {Op::WAIT, 0, READY},
      {Op::W, SMALL2, 0x10}, {Op::W, SMALL2, 0x0}, {Op::WAIT, 0, READY},
      {Op::W, SMALL1 + 0x100, 0x20}, {Op::W, SMALL1 + 0x100, 0xD0}, {Op::WAIT, 0, READY},
      {Op::W, 0x0, 0xFFFF}, {Op::R, SMALL1, 0xFFFF}, {Op::R, SMALL2 - 2, 0xFFFF},
      {Op::R, SMALL2, 0x0000}}},
    {"identifier_space",
     {{Op::W, 0x0, 0x90}, {Op::R, 0x100, 0xFFFE}, {Op::R, 0x102, 0x0123}, {Op::R, 0x104, 0x4567},
      {Op::R, 0x106, 0x89AB}, {Op::R, 0x108, 0xCDEF}, {Op::R, 0x10A, 0xFFFF},
      {Op::R, 0x118, 0xFFFF}, {Op::W, 0x0, 0xFFFF}, {Op::R, 0x102, 0xFFFF}}},
    {"suspend_with_nothing_busy_has_no_effect",
     {{Op::W, 0x0, 0xB0}, {Op::R, 0x0, 0xFFFF}, {Op::W, 0x0, 0x70}, {Op::R, 0x0, READY}}},
    {"resume_with_nothing_suspended_reads_status",
     {{Op::W, 0x0, 0xD0}, {Op::R, 0x0, READY}}},
};

class FlashCommand : public Flash, public testing::WithParamInterface<CommandCase> {};

TEST_P(FlashCommand, Script) {
    int i = 0;
    for (const Step &s : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "step " << i++);
        switch (s.op) {
        case Op::W: cmd(s.addr, s.value); break;
        case Op::R: EXPECT_EQ(read(s.addr), s.value) << std::hex << "at 0x" << s.addr; break;
        case Op::WAIT: EXPECT_EQ(wait_ready(s.addr), s.value); break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Flash, FlashCommand, testing::ValuesIn(kCommandCases),
                         [](const auto &p) { return std::string(p.param.name); });

// --- busy times ----------------------------------------------------------------------------------

struct BusyCase {
    const char *name;
    u32 addr;
    u16 setup;  // 0x10 program, 0x20 erase
    u16 second;
    u64 busy_ns;
};
void PrintTo(const BusyCase &c, std::ostream *os) { *os << c.name; }

class FlashBusy : public Flash, public testing::WithParamInterface<BusyCase> {};

TEST_P(FlashBusy, PollingMovesTimeToTheEndAndEveryTickOnTheWayIsTaken) {
    const BusyCase &c = GetParam();
    unlock(c.addr);
    kernel_advance_ns(3'000'000);  // start off the tick grid
    const u64 start = khw_now_ns();
    const u64 ticks = kclock_ticks();
    cmd(c.addr, c.setup);
    cmd(c.addr, c.second);
    EXPECT_EQ(wait_ready(c.addr), READY);
    EXPECT_EQ(khw_now_ns() - start, c.busy_ns);
    EXPECT_EQ(kclock_ticks() - ticks, (start + c.busy_ns) / 10'000'000 - start / 10'000'000);
}

const BusyCase kBusyCases[] = {
    {"word_program", SMALL1, 0x10, 0x0000, CFI_FLASH_PROGRAM_NS},
    {"erase_8k", SMALL1, 0x20, 0xD0, CFI_FLASH_ERASE_8K_NS},
    {"erase_64k", LARGE_A, 0x20, 0xD0, CFI_FLASH_ERASE_64K_NS},
};
INSTANTIATE_TEST_SUITE_P(Flash, FlashBusy, testing::ValuesIn(kBusyCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(Flash, ArrayAddressesReadTheStatusWhileBusy) {
    unlock(LARGE_A);
    cmd(LARGE_A, 0x20);
    cmd(LARGE_A, 0xD0);
    EXPECT_EQ(read(LARGE_A + 0x100), 0x0000);  // busy: status, not array data
    EXPECT_EQ(khw_now_ns(), 10'000'000u);      // the read spent time up to the first tick
    EXPECT_EQ(reg_read8(0x3FFFFF), 0x00);
}

// A thread polling an erase lets the tick and higher-priority threads run while it waits.
TEST_F(Flash, ThreadPollingAnEraseSharesTheProcessor) {
    static u64 done_at;
    static u32 high_runs;
    done_at = 0;
    high_runs = 0;
    unlock(LARGE_A);
    static KThread eraser, high;
    kthread_create(&eraser, 10, [](uintptr_t) {
        reg_write16(LARGE_A, 0x20);
        reg_write16(LARGE_A, 0xD0);
        while ((reg_read16(LARGE_A) & READY) == 0) {
        }
        done_at = khw_now_ns();
    }, 0, "eraser", stack_a.data(), stack_a.size());
    kthread_create(&high, 5, [](uintptr_t) {
        for (;;) {
            kthread_delay(1);
            ++high_runs;
        }
    }, 0, "high", stack_b.data(), stack_b.size());
    kthread_resume(&high);
    kthread_resume(&eraser);
    kernel_advance_ms(1'000);
    EXPECT_EQ(done_at, CFI_FLASH_ERASE_64K_NS);
    EXPECT_EQ(high_runs, 100u);
}

// --- suspend and resume ---------------------------------------------------------------------------

TEST_F(Flash, EraseSuspendServesOtherBlocksAndResumesWithTheTimeLeft) {
    unlock(LARGE_B);
    ASSERT_EQ(program(LARGE_B, 0x1234), READY);
    unlock(LARGE_A);
    const u64 start = khw_now_ns();
    cmd(LARGE_A, 0x20);
    cmd(LARGE_A, 0xD0);
    kernel_advance_ms(100);

    cmd(LARGE_A, 0xB0);
    cmd(LARGE_A, 0x70);
    EXPECT_EQ(wait_ready(LARGE_A), READY | CFI_STATUS_ERASE_SUSPENDED);
    const u64 suspended_at = khw_now_ns();
    EXPECT_EQ(suspended_at - start, 100'000'000 + CFI_FLASH_SUSPEND_NS);

    cmd(0x0, 0xFFFF);
    EXPECT_EQ(read(LARGE_B), 0x1234);  // array data from another block
    cmd(LARGE_B + 2, 0x10);            // a program into another block is allowed
    cmd(LARGE_B + 2, 0x5678);
    EXPECT_EQ(wait_ready(LARGE_B), READY | CFI_STATUS_ERASE_SUSPENDED);
    cmd(0x0, 0xFFFF);
    EXPECT_EQ(read(LARGE_B + 2), 0x5678);

    kernel_advance_ms(300);  // a suspended erase makes no progress
    const u64 resumed_at = khw_now_ns();
    cmd(LARGE_A, 0x50);
    cmd(LARGE_A, 0x70);
    cmd(LARGE_A, 0xD0);
    EXPECT_EQ(wait_ready(LARGE_A), READY);
    EXPECT_EQ(khw_now_ns() - start - (resumed_at - suspended_at), CFI_FLASH_ERASE_64K_NS);
    cmd(0x0, 0xFFFF);
    EXPECT_EQ(read(LARGE_A), 0xFFFF);
    EXPECT_EQ(read(LARGE_A + 0xFFFE), 0xFFFF);
    EXPECT_EQ(read(LARGE_B), 0x1234);
}

TEST_F(Flash, SuspendOfAProgramWithinTheLatencyJustFinishesIt) {
    unlock(SMALL1);
    cmd(SMALL1, 0x10);
    cmd(SMALL1, 0x00FF);
    cmd(SMALL1, 0xB0);
    cmd(SMALL1, 0x70);
    EXPECT_EQ(wait_ready(SMALL1), READY);  // no 0x04: nothing to resume
    cmd(SMALL1, 0xFFFF);
    EXPECT_EQ(read(SMALL1), 0x00FF);
}

TEST_F(Flash, ReadInTheBlockOfASuspendedEraseFails) {
    unlock(SMALL1);
    cmd(SMALL1, 0x20);
    cmd(SMALL1, 0xD0);
    cmd(SMALL1, 0xB0);
    wait_ready(SMALL1);
    cmd(0x0, 0xFFFF);
    EXPECT_EQ(read(SMALL2), 0xFFFF);
    EXPECT_DEATH(read(SMALL1 + 0x1FFE), "array read in the block of the suspended erase");
    u8 buf[4];
    EXPECT_DEATH(reg_read_block(SMALL1 - 2, buf, sizeof buf), "suspended erase");
}

// --- write enable --------------------------------------------------------------------------------

TEST_F(Flash, WritesWithoutPromWriteEnableAreRefusedAndCounted) {
    unlock(SMALL1);
    cmd(0x0, 0xFFFF);
    write_enable(false);
    cmd(SMALL1, 0x10);
    cmd(SMALL1, 0x0000);
    cmd(SMALL1, 0x20);
    cmd(SMALL1, 0xD0);
    EXPECT_EQ(cfi_flash_model_refused_writes(), 4u);
    EXPECT_EQ(read(SMALL1), 0xFFFF);  // still read-array mode, nothing programmed
    write_enable(true);
    EXPECT_EQ(program(SMALL1, 0x0000), READY);
    EXPECT_EQ(read(SMALL1), 0x0000);
    EXPECT_EQ(cfi_flash_model_programs(), 1u);
    EXPECT_EQ(cfi_flash_model_erases(), 0u);
}

// --- array reads ---------------------------------------------------------------------------------

TEST_F(Flash, ArrayReadsAreInBoardByteOrderAtEveryWidth) {
    unlock(SMALL1);
    program(SMALL1, 0x1234);
    program(SMALL1 + 2, 0x5678);
    EXPECT_EQ(reg_read8(SMALL1), 0x12);
    EXPECT_EQ(reg_read8(SMALL1 + 1), 0x34);
    EXPECT_EQ(reg_read32(SMALL1), 0x12345678u);
    u8 buf[3] = {};
    reg_read_block(SMALL1 + 1, buf, sizeof buf);
    EXPECT_EQ(buf[0], 0x34);
    EXPECT_EQ(buf[1], 0x56);
    EXPECT_EQ(buf[2], 0x78);
    cmd(0x0, 0x70);  // in status mode a block read gives the status bytes
    reg_read_block(SMALL1, buf, 2);
    EXPECT_EQ(buf[0], 0x00);
    EXPECT_EQ(buf[1], READY);
}

// --- identifier space: unique number and protection register ------------------------------------

TEST_F(Flash, EachImageCarriesTheUniqueNumberItWasMadeWith) {
    cfi_flash_model_detach();
    cfi_flash_model_format(backing.data(), backing.size(), 0xFEDCBA9876543210ull);
    cfi_flash_model_attach(backing.data(), backing.size());
    cmd(0x0, 0x90);
    u64 id = 0;
    for (u32 a = CFI_ID_UNIQUE; a < CFI_ID_USER; a += 2) {
        id = (id << 16) | read(a);
    }
    EXPECT_EQ(id, 0xFEDCBA9876543210ull);
}

TEST_F(Flash, ProtectionRegisterClearsBitsUntilLocked) {
    auto otp = [](u32 addr, u16 data) {
        cmd(0x0, 0xC0);
        cmd(addr, data);
        const u16 s = wait_ready(0x0);
        cmd(0x0, 0x50);
        return s;
    };
    EXPECT_EQ(otp(0x10A, 0x12FF), READY);
    EXPECT_EQ(otp(0x10A, 0xFF34), READY);
    EXPECT_EQ(otp(0x118, 0xA5A5), READY);
    EXPECT_EQ(otp(0x102, 0x0000), READY | CFI_STATUS_PROGRAM_ERROR | CFI_STATUS_LOCKED);
    EXPECT_EQ(otp(0x100, 0xFFFD), READY);  // lock the user bytes
    EXPECT_EQ(otp(0x10C, 0x0000), READY | CFI_STATUS_PROGRAM_ERROR | CFI_STATUS_LOCKED);
    cmd(0x0, 0x90);
    EXPECT_EQ(read(0x100), 0xFFFC);
    EXPECT_EQ(read(0x102), 0x0123);  // the factory number stays
    EXPECT_EQ(read(0x10A), 0x1234);
    EXPECT_EQ(read(0x10C), 0xFFFF);
    EXPECT_EQ(read(0x118), 0xA5A5);
}

// --- restart and power cycle ---------------------------------------------------------------------

TEST_F(Flash, RestartKeepsTheChipAsItWasAndAPowerCycleEndsItsWork) {
    unlock(LARGE_A);
    unlock(SMALL2);
    cmd(LARGE_A, 0x20);
    cmd(LARGE_A, 0xD0);
    kernel_advance_ms(200);
    cfi_flash_model_detach();  // the boot ends; the chip goes on
    cfi_flash_model_attach(backing.data(), backing.size());
    const u64 again = khw_now_ns();
    EXPECT_EQ(read(0x0), 0x0000);  // still busy, in status mode
    EXPECT_EQ(wait_ready(0x0), READY);
    EXPECT_EQ(khw_now_ns() - again, CFI_FLASH_ERASE_64K_NS - 200'000'000);
    EXPECT_EQ(program(SMALL2, 0x0001), READY);  // the unlock survived the restart

    // An erase suspended at a restart is still suspended after it.
    cmd(SMALL2, 0x20);
    cmd(SMALL2, 0xD0);
    cmd(SMALL2, 0xB0);
    wait_ready(SMALL2);
    cfi_flash_model_detach();
    cfi_flash_model_attach(backing.data(), backing.size());
    EXPECT_EQ(read(SMALL2), READY | CFI_STATUS_ERASE_SUSPENDED);

    // A power cycle: the suspended erase ends partly done (it had hardly started), read-array
    // mode, every block locked again.
    cfi_flash_model_detach();
    cfi_flash_model_power_up(backing.data());
    cfi_flash_model_attach(backing.data(), backing.size());
    EXPECT_EQ(read(SMALL2), 0x0001);
    cmd(0x0, 0x70);
    EXPECT_EQ(read(0x0), READY);
    EXPECT_EQ(program(LARGE_A, 0x0000), READY | CFI_STATUS_PROGRAM_ERROR | CFI_STATUS_LOCKED);
}

u16 word_pattern(u32 i) { return static_cast<u16>(0x0101 * ((i % 200) + 1)); }

TEST_F(Flash, PowerLossThreeQuartersThroughAnEraseLeavesHalfErasedHalfPreprogrammed) {
    fresh_image(word_pattern);
    unlock(LARGE_A);
    cmd(LARGE_A, 0x20);
    cmd(LARGE_A, 0xD0);
    kernel_advance_ns(CFI_FLASH_ERASE_64K_NS * 3 / 4);
    cfi_flash_model_detach();
    cfi_flash_model_power_up(backing.data());
    cfi_flash_model_attach(backing.data(), backing.size());
    EXPECT_EQ(read(LARGE_A), 0xFFFF);
    EXPECT_EQ(read(LARGE_A + 0x7FFE), 0xFFFF);
    EXPECT_EQ(read(LARGE_A + 0x8000), 0x0000);
    EXPECT_EQ(read(LARGE_A + 0xFFFE), 0x0000);
    EXPECT_EQ(read(LARGE_A + 0x10000), word_pattern((LARGE_A + 0x10000) / 2));
}

// --- power cuts at every step ---------------------------------------------------------------------

TEST_F(Flash, PowerCutAtEveryWordOfAProgramLeavesOldNewOrPartOfTheClearedBits) {
    constexpr u32 WORDS = 6;
    const u16 old_words[WORDS] = {0xFFFF, 0xF0F0, 0x1234, 0xFFFF, 0xAAAA, 0x7FFE};
    const u16 new_words[WORDS] = {0x0000, 0x0FF0, 0xFFFF, 0x5A5A, 0x5555, 0x0FF1};
    for (u32 step = 1;; ++step) {
        SCOPED_TRACE(testing::Message() << "power cut at step " << step);
        fresh_image();
        unlock(SMALL1);
        for (u32 i = 0; i < WORDS; ++i) {
            program(SMALL1 + 2 * i, old_words[i]);
        }
        const u32 cut = cut_at(step, [&] {
            for (u32 i = 0; i < WORDS; ++i) {
                program(SMALL1 + 2 * i, new_words[i]);
            }
        });
        for (u32 i = 0; i < WORDS; ++i) {
            const u16 w = read(SMALL1 + 2 * i);
            const u16 done = old_words[i] & new_words[i];
            if (cut == 0 || i + 1 < cut) {
                EXPECT_EQ(w, done) << "word " << i;
            } else if (i + 1 == cut) {
                EXPECT_EQ(w & ~old_words[i], 0) << "word " << i << " set a bit";
                EXPECT_EQ(done & ~w, 0) << "word " << i << " lost a bit it keeps";
            } else {
                EXPECT_EQ(w, old_words[i]) << "word " << i;
            }
        }
        if (cut == 0) {
            EXPECT_EQ(step, WORDS + 1);
            break;
        }
        EXPECT_EQ(cut, step);
        // The chip came back powered up: read-array mode, every block locked.
        EXPECT_EQ(program(SMALL1, 0x0000), READY | CFI_STATUS_PROGRAM_ERROR | CFI_STATUS_LOCKED);
    }
}

TEST_F(Flash, PowerCutAtEveryEraseLeavesAnErasedPrefixThenZerosThenOldData) {
    const u32 blocks[] = {SMALL1, SMALL2, SMALL3};
    constexpr u32 WORDS = CFI_FLASH_SMALL_BLOCK_BYTES / 2;
    for (u32 step = 1;; ++step) {
        SCOPED_TRACE(testing::Message() << "power cut at step " << step);
        fresh_image(word_pattern);
        for (u32 b : blocks) {
            unlock(b);
        }
        cfi_flash_model_clear_counts();
        const u32 cut = cut_at(step, [&] {
            for (u32 b : blocks) {
                erase(b);
            }
        });
        for (u32 k = 0; k < 3; ++k) {
            const u32 base = blocks[k];
            u32 i = 0;
            if (cut == 0 || k + 1 < cut) {
                for (; i < WORDS && read(base + 2 * i) == 0xFFFF; ++i) {
                }
                EXPECT_EQ(i, WORDS) << "block " << k << " not erased";
            } else if (k + 1 == cut) {
                for (; i < WORDS && read(base + 2 * i) == 0xFFFF; ++i) {
                }
                const u32 erased = i;
                for (; i < WORDS && read(base + 2 * i) == 0x0000; ++i) {
                }
                for (; i < WORDS && read(base + 2 * i) == word_pattern(base / 2 + i); ++i) {
                }
                EXPECT_EQ(i, WORDS) << "block " << k << " is no erased prefix, zeros, old data";
                EXPECT_LT(erased, WORDS) << "block " << k << " was erased in full";
            } else {
                for (; i < WORDS && read(base + 2 * i) == word_pattern(base / 2 + i); ++i) {
                }
                EXPECT_EQ(i, WORDS) << "block " << k << " changed";
            }
        }
        if (cut == 0) {
            EXPECT_EQ(step, 4u);
            EXPECT_EQ(cfi_flash_model_erases(), 3u);
            break;
        }
    }
}

// --- accesses the chip does not expect ---------------------------------------------------------

struct BadAccess {
    const char *name;
    void (*access)();
    const char *message;
};
void PrintTo(const BadAccess &c, std::ostream *os) { *os << c.name; }

const BadAccess kBadAccesses[] = {
    {"byte_write", [] { reg_write8(0x0, 0xFF); }, "16-bit writes only"},
    {"word32_write", [] { reg_write32(0x0, 0xFFFF); }, "16-bit writes only"},
    {"unknown_command", [] { reg_write16(0x0, 0x33); }, "unknown flash command"},
    {"erase_without_confirm",
     [] {
         reg_write16(0x0, 0x20);
         reg_write16(0x0, 0xFF);
     },
     "confirm 0xD0"},
    {"read_array_while_busy",
     [] {
         reg_write16(0x0, 0x60);
         reg_write16(0x0, 0xD0);
         reg_write16(0x0, 0x20);
         reg_write16(0x0, 0xD0);
         reg_write16(0x0, 0xFFFF);
     },
     "while busy"},
    {"identifier_outside_protection",
     [] {
         reg_write16(0x0, 0x90);
         reg_read16(0x0);
     },
     "identifier read outside"},
    {"protection_program_outside",
     [] {
         reg_write16(0x0, 0xC0);
         reg_write16(0x120, 0);
     },
     "outside the protection register"},
    {"program_into_suspended_erase_block",
     [] {
         reg_write16(0x0, 0x60);
         reg_write16(0x0, 0xD0);
         reg_write16(0x0, 0x20);
         reg_write16(0x0, 0xD0);
         reg_write16(0x0, 0xB0);
         while ((reg_read16(0x0) & READY) == 0) {
         }
         reg_write16(0x100, 0x10);
         reg_write16(0x100, 0);
     },
     "block of the suspended erase"},
};

class FlashFailure : public Flash, public testing::WithParamInterface<BadAccess> {};

TEST_P(FlashFailure, StopsTheTestWithTheReason) {
    EXPECT_DEATH(GetParam().access(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Flash, FlashFailure, testing::ValuesIn(kBadAccesses),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
