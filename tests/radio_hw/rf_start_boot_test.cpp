// tests/radio_hw/rf_start_boot_test.cpp: the RF start in the booted radio, against the FPGA's
// model: banks cleared, the sequencer timing defaults in bank 0, the event enables, the power and
// start-up bits, the register 0 bit 5 probe, the reference select and the slot pairs.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>

#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_txpower.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/evlog_seen.h"

namespace {

struct Results {
    u32 started;
    u32 bit5_present;
    u32 reg[FPGA_REGS];
    u32 bank[FPGA_BANKS][FPGA_BANK_REGS];
    u32 irq_attached;
    s32 power_mode;
    RfTxImageValues row0, row6;  // the power rows' values on the band's lower edge
};
Results *results() {
    static Results *r = static_cast<Results *>(mmap(nullptr, sizeof(Results), PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return r;
}
Results *const g_results_at_start = results();

int read_rf(void) {
    Results *r = results();
    *r = Results{};
    // The CP start runs the RF start; the event enables are among its last steps.
    for (u32 tick = 0; tick < 500 && fpga_rf_model_reg(FPGA_R_EVENT_EN_A) == 0; ++tick) {
        kthread_delay(1);
    }
    kthread_delay(10);
    r->started = fpga_rf_model_reg(FPGA_R_EVENT_EN_A) != 0 ? 1 : 0;
    r->bit5_present = rf_reg0_bit5_present();
    for (u32 i = 0; i < FPGA_REGS; ++i) {
        r->reg[i] = fpga_rf_model_reg(i);
    }
    for (u32 b = 0; b < FPGA_BANKS; ++b) {
        for (u32 i = 0; i < FPGA_BANK_REGS; ++i) {
            r->bank[b][i] = fpga_rf_model_bank(b, i);
        }
    }
    r->irq_attached = kintr_attached(FPGA_VECTOR) != nullptr ? 1 : 0;
    r->power_mode = rf_power_mode_get();
    RfTxSetup setup{};
    rf_tx_setup_for_freq(764'000'000, &setup);
    rf_tx_row_values(764'000'000, 0, &setup, &r->row0);
    rf_tx_row_values(764'000'000, 6, &setup, &r->row6);
    return 0;
}

TEST(RfStartBoot, TheStartLeavesTheFpgaAsTheRadioNeedsIt) {
    sim::Board board;
    codeplug::Description d;
    codeplug::Images images;
    std::string error;
    ASSERT_TRUE(codeplug::parse_file(codeplug::default_path(), &d, &error)) << error;
    ASSERT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot boot = board.boot(read_rf);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << "code " << boot.code;
    const Results &r = *results();
    ASSERT_EQ(r.started, 1u) << "the RF start did not reach the event enables";

    EXPECT_EQ(r.reg[FPGA_R_EVENT_EN_A], FPGA_EVENT_ENABLES);
    EXPECT_EQ(r.reg[FPGA_R_EVENT_EN_B], FPGA_EVENT_ENABLES);
    EXPECT_EQ(r.reg[FPGA_R_CONTROL] & 0x83u, 0x03u) << "bits 0 and 1 set, bit 7 clear";
    EXPECT_EQ(r.reg[FPGA_R_CONTROL] & 0x30u, 0u) << "power mode 0, bit 5 back as it was";
    EXPECT_EQ(r.power_mode, 0);
    EXPECT_EQ(r.bit5_present, 1u);
    EXPECT_EQ(r.irq_attached, 1u);
    EXPECT_EQ((r.reg[FPGA_R_SYNTH] >> 12) & 3u, 0u) << "a 26 MHz oscillator selects code 0";

    // Bank 0: the timing defaults in registers 4-13 (12.288 MHz ticks), low and high halves.
    const u32 ticks[2][10] = {{4000, 4000, 0, 0, 0, 0, 1000, 200, 3500, 500},
                              {500, 1500, 12, 0, 0, 0, 1000, 200, 3500, 500}};
    for (u32 i = 0; i < 10; ++i) {
        const u32 low = ticks[0][i] * 12288 / 1000, high = ticks[1][i] * 12288 / 1000;
        // Rows 104 and 105 are the only low halves in the table; the others stay 0.
        const u32 expected = (i < 2 ? low : 0) | high << 16;
        EXPECT_EQ(r.bank[0][4 + i], expected) << "bank 0 register " << 4 + i;
    }
    // The two slot pairs hold two banks each, every other bank is cleared.
    u32 used = 0;
    for (u32 pair = 0; pair < 2; ++pair) {
        for (u32 slot = 0; slot < 2; ++slot) {
            const u32 bank = (r.bank[0][pair] >> (4 * slot)) & 0xF;
            ASSERT_NE(bank, 0u) << "pair " << pair << " slot " << slot;
            EXPECT_EQ((r.bank[bank][15] >> 22) & 3u, pair == 0 ? 1u : 2u) << "the kind";
            used |= 1u << bank;
        }
    }
    // The programmed ramp profiles hold a bank each: profile 0 rises over 32 samples and holds,
    // profile 1 rises over all 64 (row 6 uses row 5's profile).
    for (const RfTxImageValues *row : {&r.row0, &r.row6}) {
        ASSERT_NE(row->ramp_bank, RF_TX_RAMP_NONE);
        EXPECT_EQ((used & (1u << row->ramp_bank)), 0u) << "a ramp bank of its own";
        used |= 1u << row->ramp_bank;
    }
    EXPECT_EQ(r.bank[r.row0.ramp_bank][0], 0x25190D00u) << "samples 0-3, first byte lowest";
    EXPECT_EQ(r.bank[r.row0.ramp_bank][15], 0xFFFFFFFFu);
    EXPECT_EQ(r.bank[r.row6.ramp_bank][15], 0xFFFFFEFEu);
    // The programmed row bytes and tables, not the defaults.
    EXPECT_EQ(r.row6.row_a, 80u) << "row 6 repeats row 5";
    EXPECT_EQ(r.row6.power_value, 1023u);
    EXPECT_EQ(r.row0.row_a, 0u);
    EXPECT_EQ(r.row0.freq_value, 100u);
    for (u32 b = 1; b < FPGA_BANKS; ++b) {
        if ((used & (1u << b)) != 0) {
            continue;
        }
        for (u32 i = 0; i < FPGA_BANK_REGS; ++i) {
            EXPECT_EQ(r.bank[b][i], 0u) << "bank " << b << " register " << i;
        }
    }
    EXPECT_FALSE(board.tuning_log().empty()) << "the supervisor reads the tuning log";
}

// The default configuration with one text replaced by another.
std::string default_cfg_with(const std::string &from, const std::string &to) {
    std::string cfg = codeplug::default_text();
    const size_t at = cfg.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? cfg : cfg.replace(at, from.size(), to);
}

sim::Boot boot_with(const std::string &cfg, sim::Scenario scenario) {
    sim::Board board;
    EXPECT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    return board.boot(scenario);
}

int read_power_rows(void) {
    read_rf();
    return evlog_test_seen(RF_TXPOWER_EVLOG_TABLES) ? 1 : 0;
}

TEST(RfStartBoot, APowerTableThatDoesNotFitItsBreakpointsGivesTheBuiltInTables) {
    std::string cfg = default_cfg_with("field 2 bits 16 count 2", "field 2 bits 16 count 3");
    cfg.replace(cfg.find("    2 = 100, 140"), 16, "    2 = 100, 120, 140");
    const sim::Boot boot = boot_with(cfg, read_power_rows);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED);
    EXPECT_EQ(boot.code, 1u) << "the fall-back is recorded";
    const Results &r = *results();
    EXPECT_EQ(r.row6.row_a, 128u);
    EXPECT_EQ(r.row0.power_value, 0u);
    EXPECT_NE(r.row0.ramp_bank, RF_TX_RAMP_NONE);
}

TEST(RfStartBoot, MoreThanSevenRampProfilesGiveTheBuiltInTables) {
    std::string cfg = codeplug::default_text();
    const size_t from = cfg.find("record 80 ");
    const size_t to = cfg.find("\nrecord ", from + 1);
    ASSERT_NE(from, std::string::npos);
    std::string profiles = "record 80\n  fields 1\n  field 0 bits 8 count 64\n";
    for (int i = 0; i < 8; ++i) {
        profiles += "  instance " + std::to_string(i) + "\n    0 = 0, 128, 255\n";
    }
    cfg.replace(from, to - from, profiles);
    const sim::Boot boot = boot_with(cfg, read_power_rows);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << "a programmed count never stops the start";
    EXPECT_EQ(boot.code, 1u) << "the fall-back is recorded";
    const Results &r = *results();
    EXPECT_EQ(r.row6.row_a, 128u);
    EXPECT_NE(r.row0.ramp_bank, RF_TX_RAMP_NONE);
}

}  // namespace
