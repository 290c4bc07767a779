// tests/radio_hw/rf_cutback_boot_test.cpp: the power cut-back in the booted radio on the default
// configuration, against the FPGA and converter models. The radio transmits at power level 5;
// the power amplifier's sensor then reads 87 and 95 degrees C (the configured thresholds are 75,
// 80, 85 and 90): the supervision rewrites register 12 of the active transmit bank with row 1,
// then row 0, and puts row 5 back when the amplifier has cooled. Each rewrite is a line of the
// model's tuning log, and every row's ramp-profile bank holds the configured profile.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/hw/adc_model.h"
#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_txchan.h"
#include "radio_hw/rf_txpower.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"

namespace {

constexpr u32 kFreq = 806'012'500;
constexpr u32 kLevel = 5;

// The sensor's voltage for a temperature: 1857.70 mV at 0 degrees C, 11.77 mV less a degree.
constexpr s32 mv_at(s32 celsius) { return (185770 - celsius * 1177) / 100; }

struct Phase {
    const char *what;
    s32 celsius;
    u32 band;  // the temperature band the supervision reaches
    u32 row;   // the transmit row it leaves in register 12
};
constexpr Phase kPhases[] = {
    {"transmitting at room temperature", 25, 0, kLevel},
    {"87 degrees: past threshold 2", 87, 2, 1},
    {"95 degrees: past threshold 3", 95, 3, 0},
    {"cooled to 25 degrees", 25, 0, kLevel},
};
constexpr u32 kPhaseCount = sizeof kPhases / sizeof kPhases[0];

struct Seen {
    u32 band;
    u32 cap;
    u32 bank;           // the active transmit slot's bank
    u32 reg12;          // what that bank's register 12 holds
    u32 expected12;     // row bytes A and B, power value and ramp bank of the phase's row
    u32 logged;         // the tuning log shows the rewrite
    u32 ramp[FPGA_BANK_REGS];  // the row's ramp-profile bank
};
struct Results {
    u32 on_air;
    Seen phase[kPhaseCount];
};
Results *results() {
    static Results *r = static_cast<Results *>(mmap(nullptr, sizeof(Results),
                                                    PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return r;
}
Results *const g_results_at_start = results();

std::atomic<u32> g_answered;
std::atomic<u32> g_code;
void tx_done(const RfModeResult *r, const RfTxParams *) {
    g_code = r->code;
    g_answered = 1;
}
u32 wait_answer(void) {
    for (u32 tick = 0; tick < 200 && g_answered == 0; ++tick) {
        kthread_delay(1);
    }
    const u32 got = g_answered;
    g_answered = 0;
    return got;
}

u32 reg12_of(const RfTxImageValues &v) {
    return u32{v.row_a} | u32{v.row_b} << 8 | u32{v.power_value} << 16 | u32{v.ramp_bank} << 28;
}

bool logged(u32 bank, u32 value) {
    char line[64];
    std::snprintf(line, sizeof line, "tx bank %u register 12 = 0x%08x", bank, value);
    for (const std::string &l : fpga_rf_model_log()) {
        if (l.find(line) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int run_hot(void) {
    kthread_delay(300);  // the radio is up: the RF section started in the CP task's start hook
    Results *res = results();
    *res = Results{};
    const RfTxParams none{.frequency = 0, .mode_index = 0, .power_level = kLevel};
    RfTxChannel *tx = rf_chan_alloc(&none);
    if (tx == nullptr) {
        return 1;
    }
    rf_chan_configure(tx, tx_done, kFreq, 0, kLevel);
    if (wait_answer() == 0 || g_code != 8) {
        return 2;
    }
    rf_request_tx(tx, tx_done);
    if (wait_answer() == 0 || g_code != 5) {
        return 3;
    }
    res->on_air = fpga_rf_model_tuning().on_air ? 1 : 0;
    RfTxSetup setup{};
    rf_tx_setup_for_freq(kFreq, &setup);
    for (u32 i = 0; i < kPhaseCount; ++i) {
        const Phase &p = kPhases[i];
        Seen &s = res->phase[i];
        adc_model_set_mv(ADC_MODEL_TEMPERATURE_INPUT, mv_at(p.celsius));
        // The converter averages ten readings of the 50 ms cycle: within 3 s of radio time.
        for (u32 tick = 0; tick < 300 && rf_sup_temperature_band_now() != p.band; ++tick) {
            kthread_delay(1);
        }
        kthread_delay(20);
        s.band = rf_sup_temperature_band_now();
        s.cap = rf_tx_cutback_cap();
        (void)rf_tx_slot_bank(rf_tx_active_slot(), &s.bank);
        s.reg12 = fpga_rf_model_bank(s.bank, 12);
        RfTxImageValues v{};
        rf_tx_row_values(kFreq, p.row, &setup, &v);
        s.expected12 = reg12_of(v);
        s.logged = i == 0 || logged(s.bank, s.expected12) ? 1 : 0;
        for (u32 r = 0; r < FPGA_BANK_REGS; ++r) {
            s.ramp[r] = v.ramp_bank != RF_TX_RAMP_NONE ? fpga_rf_model_bank(v.ramp_bank, r) : 0;
        }
    }
    return 0;
}

// The configured profiles (record 80): 0 rises over 32 samples and holds, 1 over 64; rows 0
// and 1 use profile 0 (record 79), the others profile 1.
constexpr u8 kProfile0[32] = {0x00, 0x0D, 0x19, 0x25, 0x32, 0x3E, 0x4A, 0x56, 0x62, 0x6D, 0x78,
                              0x83, 0x8E, 0x98, 0xA2, 0xAB, 0xB4, 0xBD, 0xC5, 0xCD, 0xD4, 0xDB,
                              0xE1, 0xE7, 0xEC, 0xF0, 0xF4, 0xF7, 0xFA, 0xFC, 0xFE, 0xFF};
constexpr u8 kProfile1[64] = {
    0x00, 0x06, 0x0D, 0x13, 0x19, 0x1F, 0x25, 0x2C, 0x32, 0x38, 0x3E, 0x44, 0x4A, 0x50, 0x56, 0x5C,
    0x62, 0x67, 0x6D, 0x73, 0x78, 0x7E, 0x83, 0x88, 0x8E, 0x93, 0x98, 0x9D, 0xA2, 0xA7, 0xAB, 0xB0,
    0xB4, 0xB9, 0xBD, 0xC1, 0xC5, 0xC9, 0xCD, 0xD0, 0xD4, 0xD7, 0xDB, 0xDE, 0xE1, 0xE4, 0xE7, 0xE9,
    0xEC, 0xEE, 0xF0, 0xF2, 0xF4, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFE, 0xFF, 0xFF};

// The 16 bank words of a profile: four samples a word, the first in bits 0-7.
void profile_words(u32 row, u32 words[FPGA_BANK_REGS]) {
    u8 samples[64];
    for (u32 i = 0; i < 64; ++i) {
        samples[i] = row <= 1 ? (i < 32 ? kProfile0[i] : 0xFF) : kProfile1[i];
    }
    for (u32 w = 0; w < FPGA_BANK_REGS; ++w) {
        const u8 *b = samples + 4 * w;
        words[w] = u32{b[0]} | u32{b[1]} << 8 | u32{b[2]} << 16 | u32{b[3]} << 24;
    }
}

TEST(RfCutbackBoot, HeatCutsThePowerRowInTheActiveBankAndCoolingPutsItBack) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(codeplug::default_text())).ended,
              sim::Ended::RETURNED);
    const sim::Boot boot = board.boot(run_hot);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    ASSERT_EQ(boot.code, 0u);
    const Results &r = *results();
    EXPECT_EQ(r.on_air, 1u);
    for (u32 i = 0; i < kPhaseCount; ++i) {
        const Phase &p = kPhases[i];
        const Seen &s = r.phase[i];
        SCOPED_TRACE(p.what);
        EXPECT_EQ(s.band, p.band);
        EXPECT_EQ(s.cap, p.band == 2 ? 1u : p.band == 3 ? 0u : RF_TX_CAP_FULL);
        EXPECT_NE(s.bank, 0u);
        EXPECT_EQ(s.reg12, s.expected12) << std::hex << s.reg12 << " against " << s.expected12;
        EXPECT_EQ(s.logged, 1u) << "the tuning log shows the rewrite of register 12";
        u32 words[FPGA_BANK_REGS];
        profile_words(p.row, words);
        for (u32 w = 0; w < FPGA_BANK_REGS; ++w) {
            EXPECT_EQ(s.ramp[w], words[w]) << "ramp bank word " << w;
        }
    }
    EXPECT_NE(r.phase[1].expected12, r.phase[0].expected12) << "row 1 differs from row 5";
    EXPECT_NE(r.phase[2].expected12, r.phase[1].expected12) << "row 0 differs from row 1";
}

}  // namespace
