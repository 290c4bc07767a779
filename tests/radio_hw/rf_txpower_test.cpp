// tests/radio_hw/rf_txpower_test.cpp: transmit power rows against the cap, the cut-back and its
// restore, with the built-in tables (no configuration).
#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "radio_hw/rf_txpower.h"
#include "tests/radio_hw/rf_fixture.h"

namespace {

class RfPowerTest : public RfTest {
  protected:
    RfTxChannel *a = nullptr;
    RfTxChannel *b = nullptr;

    void SetUp() override {
        RfTest::SetUp();
        in_iohi([] {
            fpga_banks_reset();
            rf_frontend_init();
            rf_rx_profile_load();
            rfseq_reset();  // loads the power tables: the built-in ones here
            rfseq_enable();
            rf_mode_init();
        });
        from_task([this] {
            const RfTxParams pa{.frequency = 806'012'500, .mode_index = 1, .power_level = 4};
            const RfTxParams pb{.frequency = 806'512'500, .mode_index = 1, .power_level = 4};
            a = rf_chan_alloc(&pa);
            b = rf_chan_alloc(&pb);
            rf_chan_configure(a, nullptr, pa.frequency, pa.mode_index, pa.power_level);
            rf_chan_configure(b, nullptr, pb.frequency, pb.mode_index, pb.power_level);
        });
        apply(a);
    }
    void apply(RfTxChannel *ch) {
        in_iohi([ch] { rf_chan_apply(ch); });
    }
    // The active transmit bank's register 12: row bytes, power value and ramp bank.
    static u32 active_reg12() {
        u32 bank = 0;
        EXPECT_EQ(rf_tx_slot_bank(rf_tx_active_slot(), &bank), 1u);
        return fpga_rf_model_bank(bank, 12);
    }
    static u32 ramp_bank_of(u32 row) {
        RfTxSetup setup{};
        RfTxImageValues v{};
        rf_tx_setup_for_freq(806'012'500, &setup);
        rf_tx_row_values(806'012'500, row, &setup, &v);
        return v.ramp_bank;
    }
    static u32 row_now() { return rf_chan_get_power_row(nullptr); }
};

TEST_F(RfPowerTest, TheBuiltInTablesGiveEveryRowItsValues) {
    RfTxSetup setup{};
    rf_tx_setup_for_freq(806'012'500, &setup);
    EXPECT_EQ(setup.tag, 255);
    const u16 power[RF_TX_ROWS] = {0, 200, 200, 200, 200, 200, 1023};
    const u8 rowv[RF_TX_ROWS] = {0, 255, 255, 255, 255, 255, 255};
    for (u32 r = 0; r < RF_TX_ROWS; ++r) {
        EXPECT_EQ(setup.power_value[r], power[r]) << r;
        EXPECT_EQ(setup.row_value[r], rowv[r]) << r;
        RfTxImageValues v{};
        rf_tx_row_values(806'012'500, r, &setup, &v);
        EXPECT_EQ(v.row_a, 128) << r;
        EXPECT_EQ(v.row_b, 128) << r;
    }
    EXPECT_NE(ramp_bank_of(0), RF_TX_RAMP_NONE);
    EXPECT_EQ(ramp_bank_of(1), ramp_bank_of(0)) << "rows 0 and 1 rise over 32 samples";
    EXPECT_NE(ramp_bank_of(2), ramp_bank_of(1));
    EXPECT_EQ(ramp_bank_of(6), ramp_bank_of(2));
    EXPECT_EQ(fpga_rf_model_bank(ramp_bank_of(0), 8), 0xFFFFFFFFu) << "then holds full power";
    EXPECT_EQ(fpga_rf_model_bank(ramp_bank_of(2), 0), 0x13'0D'06'00u);
}

TEST_F(RfPowerTest, TheCapLowersTheRowAndTheActiveBankIsRewrittenOnce) {
    EXPECT_EQ(row_now(), 4u);
    EXPECT_EQ(active_reg12() >> 28, ramp_bank_of(4));
    const u32 before = active_reg12();
    in_iohi([] { rf_tx_cutback(1, 0); });
    EXPECT_EQ(rf_tx_cutback_cap(), 1u);
    EXPECT_EQ(row_now(), 1u);
    EXPECT_EQ(active_reg12() >> 28, ramp_bank_of(1));
    EXPECT_EQ(active_reg12() & 0x0FFFFFFFu, before & 0x0FFFFFFFu);
    // The same cap again changes nothing; a higher level than the cap keeps the cap's row.
    in_iohi([] { rf_tx_cutback(1, 0); });
    from_task([this] { rf_post_io_request(a, nullptr, 6); });
    EXPECT_EQ(row_now(), 1u);
    in_iohi([] { rf_tx_cutback(RF_TX_CAP_FULL, 0); });
    EXPECT_EQ(row_now(), 6u);
    EXPECT_EQ((active_reg12() >> 16) & 0x3FF, 1023u);
    // A cap above 6 is refused and kept out.
    RfTxParams p{.frequency = 806'012'500, .mode_index = 1, .power_level = 6};
    RfTxImageRecord record{};
    in_iohi([&] { EXPECT_EQ(rf_tx_power_row_set(7, &p, &record), 0u); });
    EXPECT_EQ(rf_tx_cutback_cap(), RF_TX_CAP_FULL);
}

TEST_F(RfPowerTest, ARestartingCutBackLiftsItselfInReceiveOrAtAnotherFrequency) {
    // Back in receive when the 30 s are over: the cap is lifted then and there.
    event(rf_seq_on_rx_reached);
    in_iohi([] { rf_tx_cutback(2, 1); });
    EXPECT_EQ(row_now(), 2u);
    kernel_advance_ms(29'000);
    EXPECT_EQ(row_now(), 2u);
    kernel_advance_ms(1'100);
    EXPECT_EQ(row_now(), 4u);
    EXPECT_EQ(rf_tx_cutback_cap(), RF_TX_CAP_FULL);

    // On air when they are over: the cut-back lingers on this frequency...
    in_iohi([] { rf_tx_cutback(2, 1); });
    event(rf_seq_on_tx_on);
    kernel_advance_ms(30'100);
    EXPECT_EQ(row_now(), 2u);
    apply(a);
    EXPECT_EQ(row_now(), 2u) << "the same frequency keeps the cut-back";
    // ...and ends at the application of a channel on another one.
    apply(b);
    EXPECT_EQ(rf_tx_cutback_cap(), RF_TX_CAP_FULL);
    EXPECT_EQ(rf_chan_get_power_row(b), 4u);
}

}  // namespace
