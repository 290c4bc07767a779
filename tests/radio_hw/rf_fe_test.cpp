// tests/radio_hw/rf_fe_test.cpp: the receiver front end: start-up, the hold of register 13's
// words, the placement of a setting into a bank image, the path switches.
#include "radio_hw/rf_band.h"
#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "tests/radio_hw/rf_fixture.h"

namespace {

class RfFrontEndTest : public RfTest {
  protected:
    void SetUp() override {
        RfTest::SetUp();
        in_iohi([] {
            fpga_banks_reset();
            rf_frontend_init();
        });
    }
    static u32 reg13_word_b() { return fpga_read_field(13, 16, 16); }
};

TEST_F(RfFrontEndTest, StartUpWithoutConfigurationWritesWordBZeroAndAHoldKeepsTheWords) {
    EXPECT_EQ(reg13_word_b(), 0u) << "database 0 closed: word B 0, and the start goes on";
    in_iohi([] {
        EXPECT_EQ(rf_fe_set_word_b(-1), 1u);
        EXPECT_EQ(rf_fe_get_word_b(), -1);
        rf_fe_hold_begin();
        EXPECT_EQ(rf_fe_set_word_b(5), 0u);
        EXPECT_EQ(rf_fe_set_nco_hz(1000), 0u);
        EXPECT_EQ(rf_fe_set_nco_word(77), 1u) << "answers 1 but writes nothing";
    });
    EXPECT_EQ(fpga_read_field(13, 32, 0), 0u) << "the hold zeroed both words and keeps them";
    EXPECT_EQ(rf_fe_not_held(), 0u);
    in_iohi([] {
        rf_fe_hold_end();
        EXPECT_EQ(rf_fe_set_word_b(5), 1u);
    });
    EXPECT_EQ(reg13_word_b(), 5u);
}

TEST_F(RfFrontEndTest, ThePathSwitchesOnlyWhileTheFrontEndIsActive) {
    u32 on = 9;
    in_iohi([&] { on = rf_fe_path_on(); });
    EXPECT_EQ(on, 0u) << "before the defaults";
    EXPECT_EQ(fpga_read_field(4, 1, 3), 0u);
    EXPECT_EQ(fpga_rf_model_rx_strobes(), 0u);
    in_iohi([&] {
        rf_fe_defaults();
        on = rf_fe_path_on();
    });
    EXPECT_EQ(on, 1u);
    EXPECT_EQ(fpga_rf_model_rx_strobes(), 1u) << "the load strobe";
    EXPECT_EQ(fpga_read_field(4, 1, 3), 1u);
    EXPECT_EQ(fpga_read_field(4, 1, 12), 0u) << "automatic PIN switch control on";
    in_iohi([&] { on = rf_fe_path_off(); });
    EXPECT_EQ(on, 1u);
    EXPECT_EQ(fpga_read_field(4, 1, 3), 0u);
}

TEST_F(RfFrontEndTest, ASettingIsPlacedByItsKind) {
    RfFrontEndSetup a{};
    a.kind = RF_SYNTH_KIND_A;
    for (u32 w = 0; w < RF_SYNTH_A_WORDS; ++w) {
        a.a.words[w] = 0x100000 + w;
    }
    a.a.word_b = 0x1234;
    a.ref.ref_word = 1'104'715'146;
    a.ref.nco_word = 0x0ABC;
    a.band_select = 0xB;
    a.shared_select = 0x5;
    a.high_side = 1;
    RfFrontEndSetup b{};
    b.kind = RF_SYNTH_KIND_B;
    b.b.regs[RF_B_R114] = 0x7803;
    b.b.regs[RF_B_R75] = 0x0A40;
    b.b.regs[RF_B_R0] = 0x211C;
    b.b.regs[RF_B_R37] = 0x0205;
    b.b.word_b = 0x0777;
    b.is_tx = 1;
    FpgaImage ia{};
    FpgaImage ib{};
    u32 ok_a = 0;
    u32 ok_b = 0;
    u16 nco_after_b = 1;
    in_iohi([&] {
        ok_a = rf_fe_build_image(&a, ia);
        ok_b = rf_fe_build_image(&b, ib);
        nco_after_b = fpga_shadow().rx_nco_word;
    });
    EXPECT_EQ(ok_a, 1u);
    EXPECT_EQ(ia[0], a.a.words[RF_A_W7]);
    EXPECT_EQ(ia[6], a.a.words[RF_A_W0]);
    EXPECT_EQ(ia[7], 0x0ABCu) << "kind A: the reference part's NCO word";
    EXPECT_EQ(ia[9], 0xB51234u) << "band select 20-23, shared 16-19, word B 0-15";
    EXPECT_EQ(ia[10], 1'104'715'146u);
    EXPECT_EQ(ia[14], 1u << 17);
    EXPECT_EQ(ia[15], 0u);
    EXPECT_EQ(ok_b, 1u);
    EXPECT_EQ(ib[0], 0x0A407803u) << "register 114 low, register 75 high";
    EXPECT_EQ(ib[7], 0x211C0205u);
    EXPECT_EQ(ib[9] & 0xFFFF, 0x0777u);
    EXPECT_EQ(ib[10], 0u) << "kind B has no reference word";
    EXPECT_EQ(ib[15], 1u << 21);
    EXPECT_EQ(nco_after_b, 0u) << "placing kind B sets the NCO word to 0";

    RfRxSetup rx{};
    rx.fe = a;
    rx.gain = 0x7E;
    rx.harmonic = 1;
    FpgaImage image{};
    in_iohi([&] { rf_rx_image_build(&rx, image); });
    EXPECT_EQ(image[15] >> 24, 0xF0u) << "a receive image leaves the build tagged as being written";
    EXPECT_EQ((image[15] >> 22) & 3, 1u) << "kind 1: receive";
    EXPECT_EQ(image[14] & 0xFF, 0x7Eu);
    EXPECT_EQ((image[14] >> 18) & 1, 1u);
}

}  // namespace
