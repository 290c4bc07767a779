// tests/otap/otap_bank_powercut_test.cpp: power loss at every SPI flash step of an activation's
// flash writes and of a rollback's: the status-word transition, then the boot switch word's
// erase and writes. After each cut the next power-up must start a bank that holds an image, the
// one the words name (the old bank until the transition is complete, the new one after it), the
// firmware must read the same active bank from the words as the boot loader did, and once a cut
// has left the new side no later cut may bring back the old one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "otap/activation/otap_switch.h"
#include "otap/install/otap_area.h"
#include "otap/sys_bank.h"
#include "platform/hw/spi_nor_model.h"
#include "platform/regs/bank_ctl.h"
#include "storage/spiflash.h"
#include "tests/otap/otap_board.h"
#include "tests/storage/fs_client_helpers.h"

namespace {

using namespace otaptest;
using fstest::shared;

constexpr u32 word_address(u32 bank) {
    return spi_boot_bank_base(bank) + SPI_BOOT_BANK_BYTES - SPI_STATUS_WORD_BACK;
}
constexpr u32 MARGIN = 1;

u32 spi_steps() { return spi_nor_model_programs() + spi_nor_model_erases(); }

// Activation: bank 1 runs (state 4), bank 2 holds the new image (state 1). Transition 0, then
// the boot switch word armed (sector erased, 63) and confirmed (31).
u32 activate() {
    if (otap_bank_transition(OTAP_STATUS_SPI, 0) != 1) {
        return 1;
    }
    return otap_switch_arm() == 1 && otap_switch_confirm() == 1 ? 0 : 2;
}

// Rollback: bank 2 runs the new image (state 4), bank 1 the old one (state 8); the trial failed
// (switch word 1). Transition 2, then the switch word cleared.
u32 roll_back() {
    if (otap_bank_transition(OTAP_STATUS_SPI, 2) != 1) {
        return 1;
    }
    return otap_switch_clear() == 1 ? 0 : 2;
}

u32 (*g_operation)();

int operation() {
    fsclient::wait_ready();
    shared()->steps_at_start = spi_steps();
    const u32 r = g_operation();
    shared()->steps_at_end = spi_steps();
    return static_cast<int>(r);
}

int check() {
    shared()->words[0] = sys_boot_bank();
    shared()->words[1] = otap_boot_bank_active();
    u8 marker[8];
    spiflash_read(spi_boot_bank_base(sys_boot_bank()) + SPI_BOOT_BANK_BYTES - SPI_TRAILER_BYTES,
                  marker, sizeof marker);
    shared()->words[2] = std::string(reinterpret_cast<char *>(marker), 8) == "*/iBbbEl" ? 1 : 0;
    return 0;
}

struct Row {
    const char *name;
    u32 (*operation)();
    u16 bank1;
    u16 bank2;
    u32 switch_word;
    u32 old_bank;
    u32 new_bank;
};

const Row kRows[] = {
    {"activation", activate, 0xFFF0, 0xFFFE, 0xFFFFFFFF, 1, 2},
    {"rollback", roll_back, 0xFF70, 0xFFF0, 1, 2, 1},
};

void prepare(sim::Board &board, const Row &r) {
    std::vector<u8> trailer(SPI_TRAILER_BYTES, 0);
    std::memcpy(trailer.data(), "*/iBbbEl", 8);
    for (u32 bank : {1u, 2u}) {
        board.spi_flash().write(spi_boot_bank_base(bank) + SPI_BOOT_BANK_BYTES - SPI_TRAILER_BYTES,
                                trailer);
        const u16 w = bank == 1 ? r.bank1 : r.bank2;
        const u8 b[2] = {u8(w >> 8), u8(w)};
        board.spi_flash().write(word_address(bank), b);
    }
    const u8 s[4] = {u8(r.switch_word >> 24), u8(r.switch_word >> 16), u8(r.switch_word >> 8),
                     u8(r.switch_word)};
    board.spi_flash().write(SPI_BOOT_SWITCH_ADDRESS, s);
    board.power_cycle();
}

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

class OtapBankPowerCut : public testing::TestWithParam<Row> {};

TEST_P(OtapBankPowerCut, StartsAConsistentSideAfterACutAtEveryStep) {
    const Row &r = GetParam();
    sim::Board board;
    g_operation = r.operation;
    // Calibration: the operation without a cut, and the side it leaves.
    prepare(board, r);
    ASSERT_TRUE(passes(board, operation));
    const u32 first = shared()->steps_at_start + 1;
    const u32 last = shared()->steps_at_end + MARGIN;
    ASSERT_GE(shared()->steps_at_end, shared()->steps_at_start + 2);
    ASSERT_TRUE(passes(board, check));
    EXPECT_EQ(shared()->words[0], r.new_bank);

    bool seen_new = false;
    for (u32 step = first; step <= last; ++step) {
        SCOPED_TRACE(testing::Message() << r.name << ", power cut at SPI flash step " << step);
        prepare(board, r);
        board.spi_flash().cut_power_at_step(step);
        const sim::Boot cut = board.boot(operation);
        ASSERT_TRUE(cut.ended == sim::Ended::POWER_CUT || cut.ended == sim::Ended::RETURNED)
            << boot_end_name(cut.ended);
        ASSERT_TRUE(passes(board, check));
        const u32 bank = shared()->words[0];
        EXPECT_TRUE(bank == r.old_bank || bank == r.new_bank) << bank;
        EXPECT_EQ(board.loader_choice().boot_bank, bank);
        EXPECT_EQ(shared()->words[1], bank - 1) << "the firmware reads another active bank";
        EXPECT_EQ(shared()->words[2], 1u) << "the started bank holds no image";
        if (bank == r.new_bank) {
            seen_new = true;
        } else {
            EXPECT_FALSE(seen_new) << "the old side came back after a later cut";
        }
    }
    EXPECT_TRUE(seen_new);
}

INSTANTIATE_TEST_SUITE_P(Rows, OtapBankPowerCut, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &i) { return std::string(i.param.name); });

}  // namespace
