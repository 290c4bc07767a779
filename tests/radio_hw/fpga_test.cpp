// tests/radio_hw/fpga_test.cpp: the FPGA register access against the FPGA's model: timing values,
// banks and their shadow, level outputs, bank slots, the two serial ports with their bounded
// polls, and the interrupt's dispatch to the sequencer handlers.
#include "radio_hw/fpga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/board/board_tasks_fixture.h"
#include "tests/board/thread_runner.h"

namespace {

class FpgaTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        fpga_banks_reset();
        fpga_slots_init();
    }
};

TEST_F(FpgaTest, TimingValuesAreCheckedPerRowAndKeptInBankZeroTicks) {
    struct Case {
        const char *what;
        u32 (*op)();
        u32 expected;
    };
    const Case cases[] = {
        {"5333 us is the largest value", [] { return fpga_timing_set(0, 5333); }, FPGA_TIMING_OK},
        {"5334 us is refused", [] { return fpga_timing_set(0, 5334); }, FPGA_TIMING_ERR_RANGE},
        {"id 204 takes at most 4000 us", [] { return fpga_timing_set(2, 4001); }, FPGA_TIMING_ERR_RANGE},
        {"index 12 does not exist", [] { return fpga_timing_set(12, 0); }, FPGA_TIMING_ERR_INDEX},
        {"by id: a listed id is checked", [] { return fpga_timing_set_by_id(204, 4001); }, FPGA_TIMING_ERR_WRITE},
        {"by id: 106 is not listed, unchecked", [] { return fpga_timing_set_by_id(106, 5000); }, FPGA_TIMING_OK},
        {"by id: 114 is no timing id", [] { return fpga_timing_set_by_id(114, 1); }, FPGA_TIMING_ERR_WRITE},
        {"get: 200 is no timing id", [] { u32 us; return fpga_timing_get(200, &us); }, FPGA_TIMING_ERR_ID},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.op(), c.expected) << c.what;
    }
    u32 us = 0;
    ASSERT_EQ(fpga_timing_set(0, 5333), FPGA_TIMING_OK);
    ASSERT_EQ(fpga_timing_get(104, &us), FPGA_TIMING_OK);
    EXPECT_EQ(us, 5333u);

    // The defaults land in bank 0 registers 4-13, low half ids 10x, high half ids 20x.
    ASSERT_EQ(fpga_timing_load_defaults(), FPGA_TIMING_OK);
    EXPECT_EQ(fpga_rf_model_bank(0, 4), 4000u * 12288 / 1000 | (500u * 12288 / 1000) << 16);
    EXPECT_EQ(fpga_rf_model_bank(0, 5), 4000u * 12288 / 1000 | (1500u * 12288 / 1000) << 16);
    EXPECT_EQ(fpga_rf_model_bank(0, 12), (3500u * 12288 / 1000) << 16);
    EXPECT_EQ(fpga_timing_get(212, nullptr), FPGA_TIMING_ERR_ID);
    EXPECT_TRUE(recorded(FPGA_EVLOG_TIMING_NULL));
}

TEST_F(FpgaTest, BanksAreAllocatedLowestFirstAndReadFromTheShadow) {
    u32 out = 7;
    EXPECT_EQ(fpga_bank_read_field(3, 0, 8, 0, &out), 0u) << "bank 3 is not enabled yet";
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(fpga_bank_write_reg(3, 0, 1), 0u);
    for (u32 bank = 1; bank <= 15; ++bank) {
        EXPECT_EQ(fpga_bank_alloc(), bank);
    }
    EXPECT_EQ(fpga_bank_alloc(), FPGA_BANK_NONE);
    fpga_bank_free(7);
    fpga_bank_free(0);   // ignored
    fpga_bank_free(16);  // ignored
    EXPECT_EQ(fpga_bank_alloc(), 7u);

    // The hardware cannot be read back: the value comes from the shadow.
    ASSERT_EQ(fpga_bank_write_reg(3, 5, 0xA5A5'0000), 1u);
    ASSERT_EQ(fpga_bank_write_field(3, 5, 4, 4, 0x3), 1u);
    EXPECT_EQ(fpga_rf_model_bank(3, 5), 0xA5A5'0030u);
    EXPECT_EQ(reg_read32(fpga_bank_addr(3, 5)), 0u);
    ASSERT_EQ(fpga_bank_read_field(3, 5, 16, 16, &out), 1u);
    EXPECT_EQ(out, 0xA5A5u);
    EXPECT_EQ(fpga_bank_read_field(3, 5, 16, 17, &out), 0u) << "past bit 31";
    EXPECT_EQ(fpga_bank_read_field(3, 16, 1, 0, &out), 0u);
    ASSERT_EQ(fpga_bank_read_field(0, 14, 32, 0, &out), 1u) << "bank 0 always answers";

    // A full-width field and the value bits above the width.
    fpga_write_field(FPGA_R_FE_WORD, 32, 0, 0xFFFF'FFFF);
    fpga_write_field(FPGA_R_FE_WORD, 4, 8, 0x35);
    EXPECT_EQ(fpga_read_field(FPGA_R_FE_WORD, 32, 0), 0xFFFF'F5FFu);
    FpgaImage image{};
    EXPECT_EQ(fpga_image_set_field(3, 0, 8, 0, 1, image), 0u) << "only bank argument 255";
    EXPECT_EQ(fpga_image_set_field(FPGA_IMAGE_BANK, 16, 8, 0, 1, image), 0u);
}

TEST_F(FpgaTest, LevelOutputsConvertHalvesUpAndOnlyWritableLevelsChange) {
    EXPECT_EQ(fpga_level_set(2, 256), FPGA_LEVEL_ERR_RANGE);
    EXPECT_EQ(fpga_level_set(0, 1), FPGA_LEVEL_ERR_NOT_SETTABLE);
    EXPECT_EQ(fpga_level_set(1, 1), FPGA_LEVEL_ERR_NOT_SETTABLE);
    ASSERT_EQ(board_is_vrxl_model(), 0u) << "the default board has no levels 3 and 4";
    EXPECT_EQ(fpga_level_set(3, 10), FPGA_LEVEL_ERR_NOT_SETTABLE);
    EXPECT_TRUE(fpga_rf_model_dac_words().empty());
    EXPECT_EQ(fpga_level_raw_to_mv(3, 1023), 3000u);
    EXPECT_EQ(fpga_level_mv_to_raw(3, 1500), 512u) << "511.5 rounds up";
    EXPECT_EQ(fpga_level_raw_to_mv(7, 99), 99u);
    EXPECT_EQ(fpga_level_mv_to_raw(7, 99), 0u);

    ASSERT_EQ(fpga_level_set_mv(2, 1500), FPGA_LEVEL_OK);
    EXPECT_EQ(fpga_rf_model_level(2), 128u);
    EXPECT_EQ(fpga_level_get_raw(2), 128u) << "level 2 is read from register 4";
    EXPECT_EQ(fpga_level_get_mv(2), 1506u);
}

TEST_F(FpgaTest, SlotImagesAreLittleEndianWordsInABankOfTheirOwn) {
    u8 image[FPGA_SLOT_IMAGE_BYTES] = {0x00, 0x06, 0x0D, 0x13};
    image[63] = 0x80;
    const u32 h = fpga_slot_create(image, 9);
    ASSERT_NE(h, 0u);
    const u8 bank = fpga_slot_bank(h);
    EXPECT_EQ(fpga_rf_model_bank(bank, 0), 0x130D'0600u);
    EXPECT_EQ(fpga_rf_model_bank(bank, 15), 0x8000'0000u);

    // Seven slots; the banks run out first when others hold them.
    for (u32 i = 0; i < 10; ++i) {
        fpga_bank_alloc();
    }
    std::vector<u32> handles;
    for (u32 i = 0; i < 7; ++i) {
        handles.push_back(fpga_slot_create(image, i));
    }
    EXPECT_NE(handles[3], 0u);
    EXPECT_EQ(handles[4], 0u) << "fifteen banks: 1 slot + 10 + 4 slots";
    fpga_slot_release(h);
    EXPECT_EQ(fpga_slot_bank(h), FPGA_BANK_NONE);
    EXPECT_EQ(fpga_slot_create(image, 1), h) << "the freed slot and bank are taken again";
    EXPECT_DEATH(fpga_slot_bank(8), "fatal");
}

TEST_F(FpgaTest, SerialPortsWaitForTheirPortsAndGiveUpWithAnEvent) {
    ThreadRunner threads;
    fpga_rf_model_knobs().busy_polls = 5;
    ASSERT_TRUE(threads.run([] {
        fpga_dac_write(3, 0x155);
        fpga_dac_write(2, 0x3FF);
        rf_chip_reg_write(0xFF, 0x12345);
    }));
    const std::vector<u32> &dac = fpga_rf_model_dac_words();
    ASSERT_EQ(dac.size(), 2u);
    // bit 17; bits 20-24 = 15; bits 12-13 = 1; channel in 14-15; value in 2-11.
    EXPECT_EQ(dac[0], 0x00F2'0000u | 1u << 12 | 3u << 14 | 0x155u << 2);
    EXPECT_EQ(dac[1], 0x00F2'0000u | 1u << 12 | 2u << 14 | 0x3FFu << 2);
    EXPECT_EQ(fpga_rf_model_level(4), 0x155u);
    EXPECT_EQ(fpga_rf_model_level(3), 0x3FFu);
    ASSERT_EQ(fpga_rf_model_chip_words().size(), 1u);
    EXPECT_EQ(fpga_rf_model_chip_words()[0], 0x7F'2345u);
    EXPECT_FALSE(recorded(FPGA_EVLOG_DAC_STUCK));

    // A port that never comes ready: the poll is bounded, recorded, and the word still goes out.
    fpga_rf_model_knobs().dac_stuck = true;
    fpga_rf_model_knobs().chip_stuck = true;
    const u32 polls = fpga_rf_model_port_polls();
    ASSERT_TRUE(threads.run([] {
        fpga_dac_write(2, 1);
        rf_chip_reg_write(1, 2);
    }));
    EXPECT_EQ(fpga_rf_model_port_polls() - polls, 2 * FPGA_PORT_POLL_MAX);
    EXPECT_TRUE(recorded(FPGA_EVLOG_DAC_STUCK));
    EXPECT_TRUE(recorded(FPGA_EVLOG_CHIP_STUCK));
    EXPECT_EQ(fpga_rf_model_dac_words().size(), 3u);
    EXPECT_EQ(fpga_rf_model_chip_words().size(), 2u);
}

TEST_F(FpgaTest, ChipImageHoldsTheStartUpValuesFromRegister125Down) {
    const RfChipReg *image = rf_chip_image();
    EXPECT_EQ(image[0].reg, 125);
    EXPECT_EQ(image[0].value, 0x0820);
    EXPECT_EQ(image[RF_CHIP_REGS - 1].reg, 0);
    EXPECT_EQ(image[RF_CHIP_REGS - 1].value, 0x211C);
    EXPECT_EQ(image[125 - 29].value, 0) << "register 29 is not listed";
    ThreadRunner threads;
    ASSERT_TRUE(threads.run([] { rf_chip_reg_set(29, 0xBEEF); }));
    EXPECT_EQ(rf_chip_image()[125 - 29].value, 0xBEEF);
    EXPECT_EQ(fpga_rf_model_chip_words().back(), 29u << 16 | 0xBEEF);
}

// The dispatch: which sequencer handler each state posts to IO_HI.
std::vector<const char *> g_calls;
void on_rx1(void *) { g_calls.push_back("rx1"); }
void on_rx25(void *) { g_calls.push_back("rx25"); }
void on_rx3(void *) { g_calls.push_back("rx3"); }
void on_rx_reached(void *) { g_calls.push_back("rx_reached"); }
void on_tx_on(void *) { g_calls.push_back("tx_on"); }
void on_step(void *) { g_calls.push_back("step"); }
void on_failed(void *) { g_calls.push_back("failed"); }

class FpgaDispatchTest : public BoardTasksTest {};

TEST_F(FpgaDispatchTest, InterruptDispatchPostsTheHandlerOfEachSequencerState) {
    start_tasks({TASK_IO_HI});
    fpga_set_rx_event_handlers({.state1 = on_rx1, .state2or5 = on_rx25, .state3 = on_rx3});
    fpga_set_tx_event_handlers(
        {.rx_reached = on_rx_reached, .tx_on = on_tx_on, .step_done = on_step, .failed = on_failed});
    struct Case {
        bool rx;
        u32 state;
        u32 reg1;
        const char *expected;  // null: nothing posted
    };
    const Case cases[] = {
        {true, 1, 0, "rx1"},           {true, 2, 0, "rx25"},    {true, 5, 0, "rx25"},
        {true, 3, 0, "rx3"},           {true, 4, 0, nullptr},   {false, 1, 0, "rx_reached"},
        {false, 2, 0, "tx_on"},        {false, 3, 0, "step"},   {false, 6, 0, "step"},
        {false, 4, 0, "failed"},       {false, 5, 0x5, "tx_on"}, {false, 5, 0x4, "step"},
        {false, 7, 0, nullptr},
    };
    for (const Case &c : cases) {
        g_calls.clear();
        reg_write32(fpga_reg_addr(FPGA_R_TX_SEQ), c.reg1);
        if (c.rx) {
            fpga_rf_model_set_rx_state(c.state);
        } else {
            fpga_rf_model_set_tx_state(c.state);
        }
        {
            KSchedGuard lock;
            fpga_irq_handler();
        }
        run();
        if (c.expected == nullptr) {
            EXPECT_TRUE(g_calls.empty()) << (c.rx ? "rx " : "tx ") << c.state;
        } else {
            ASSERT_EQ(g_calls.size(), 1u) << (c.rx ? "rx " : "tx ") << c.state;
            EXPECT_STREQ(g_calls[0], c.expected);
        }
        // The event registers clear on read: a second dispatch posts nothing.
        g_calls.clear();
        {
            KSchedGuard lock;
            fpga_irq_handler();
        }
        run();
        EXPECT_TRUE(g_calls.empty());
    }
}

}  // namespace

namespace {

// A kind-A image for N, NUM, DEN, R with modulus 8 and the reference word, as the synthesizer
// settings lay it out: word 7 in register 0, 13 in 1, 11 in 2, 3 in 5, 0 in 6, the reference
// word in 10.
void kind_a_image(u32 image[16], u32 n, u32 num, u32 den, u32 r, u32 ref_word) {
    for (u32 i = 0; i < 16; ++i) {
        image[i] = 0;
    }
    image[0] = 0x730C87;
    image[1] = 0x3C000D;
    image[2] = 0xB | (num >> 12 & 0x3FF) << 4 | (den >> 12 & 0x3FF) << 14;
    image[5] = 0x3 | (den & 0xFFF) << 4 | r << 16;
    image[6] = (n >> 3) << 17 | (n & 7) << 13 | (num & 0xFFF) << 1;  // bits 13-16 replace 0xE000's
    image[10] = ref_word;
}

TEST_F(FpgaTest, ModelDecodesKindAImagesIntoTheLocalOscillator) {
    u32 image[16];
    // 400 MHz on a 107 MHz reference: N = 18, NUM = 2,900,732, DEN = 4,194,301, R = 5.
    kind_a_image(image, 18, 2'900'732, 4'194'301, 5, 1'104'715'146);
    const FpgaRfSynth s = fpga_rf_model_decode(image);
    ASSERT_TRUE(s.kind_a);
    EXPECT_EQ(s.n, 18u);
    EXPECT_EQ(s.num, 2'900'732u);
    EXPECT_EQ(s.den, 4'194'301u);
    EXPECT_EQ(s.r, 5u);
    const s64 lo = static_cast<s64>(fpga_rf_model_lo_hz(s));
    EXPECT_LE(std::llabs(lo - 400'000'000), 107'000'000 / (5 * 4'194'301) + 1);
    image[6] |= 1;  // word 0 carries register 0: bit 0 clear
    EXPECT_FALSE(fpga_rf_model_decode(image).kind_a);
}

TEST_F(FpgaTest, ReceiveSequencerTunesACompleteImageAndReportsBusyThenReceiving) {
    u32 image[16];
    kind_a_image(image, 18, 2'900'732, 4'194'301, 5, 1'104'715'146);
    image[14] = 1u << 17;  // high-side injection
    const u8 bank = fpga_bank_alloc();
    for (u32 r = 0; r < 15; ++r) {
        ASSERT_EQ(fpga_bank_write_reg(bank, r, image[r]), 1u);
    }
    ASSERT_EQ(fpga_bank_write_reg(bank, 15, 0xF0u << 24 | 1u << 22), 1u);  // still being written
    fpga_bank_write_field(0, 0, 4, 0, bank);                                // slot 0
    fpga_write_field(FPGA_R_CONTROL, 1, 8, 1);                              // IF 45.1 MHz
    fpga_write_field(FPGA_R_FRONT_END, 1, 8, 1);
    fpga_write_field(FPGA_R_FRONT_END, 1, 3, 1);
    advance_ms(20);
    EXPECT_EQ(fpga_read_field(FPGA_R_RX_EVENT, 32, 0), 0u) << "an incomplete image reports nothing";
    EXPECT_FALSE(fpga_rf_model_tuning().rx_valid);

    fpga_write_field(FPGA_R_FRONT_END, 1, 3, 0);
    advance_ms(20);
    EXPECT_EQ(fpga_read_field(FPGA_R_RX_STATUS, 3, 0), 1u);
    fpga_read_field(FPGA_R_RX_EVENT, 32, 0);
    fpga_bank_write_field(bank, 15, 8, 24, FPGA_IMAGE_TAG_COMPLETE);
    fpga_write_field(FPGA_R_FRONT_END, 1, 3, 1);
    advance_ms(1);
    EXPECT_EQ(fpga_read_field(FPGA_R_RX_STATUS, 3, 0), 3u);
    EXPECT_NE(fpga_read_field(FPGA_R_RX_EVENT, 32, 0), 0u);
    EXPECT_TRUE(kirq_pending(FPGA_VECTOR) || fpga_rf_model_reg(FPGA_R_EVENT_EN_A) == 0);
    advance_ms(10);
    EXPECT_EQ(fpga_read_field(FPGA_R_RX_STATUS, 3, 0), 2u);
    EXPECT_NE(fpga_read_field(FPGA_R_RX_EVENT, 32, 0), 0u);
    EXPECT_EQ(fpga_read_field(FPGA_R_RX_EVENT, 32, 0), 0u) << "read clears";
    const FpgaRfTuning t = fpga_rf_model_tuning();
    ASSERT_TRUE(t.rx_valid);
    EXPECT_EQ(t.rx_hz, t.rx_lo_hz - FPGA_RF_MODEL_IF_KIND1_HZ);
    const std::vector<std::string> &log = fpga_rf_model_log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string &l) {
        return l.find("rx bank") != std::string::npos && l.find("N=18 NUM=2900732") != std::string::npos;
    }));

    // The path switched on again over the image it runs (a receiver restart on the same channel):
    // the sequencer starts over and reports busy, then receiving; another field's write does not.
    fpga_write_field(FPGA_R_FRONT_END, 1, 9, 1);
    advance_ms(20);
    EXPECT_EQ(fpga_read_field(FPGA_R_RX_EVENT, 32, 0), 0u) << "a write of another field";
    EXPECT_EQ(fpga_read_field(FPGA_R_FRONT_END, 1, 8), 0u) << "the load strobe reads back 0";
    fpga_write_field(FPGA_R_FRONT_END, 1, 8, 1);
    fpga_write_field(FPGA_R_FRONT_END, 1, 3, 1);
    advance_ms(1);
    EXPECT_EQ(fpga_read_field(FPGA_R_RX_STATUS, 3, 0), 3u);
    advance_ms(10);
    EXPECT_EQ(fpga_read_field(FPGA_R_RX_STATUS, 3, 0), 2u);
    EXPECT_NE(fpga_read_field(FPGA_R_RX_EVENT, 32, 0), 0u);
}

TEST_F(FpgaTest, TransmitSequencerStatesFollowRegisterOne) {
    struct Case {
        const char *what;
        std::vector<u32> writes;  // register 1 words, one after the other
        u32 state;                // the state reported after the last
    };
    const Case cases[] = {
        {"receive on the channel", {0x8}, 6},
        {"prepare while held", {0xC}, 3},
        {"release the prepared transmitter", {0xC, 0xD}, 5},
        {"go straight on air", {0xD}, 2},
        {"back to receive", {0xD, 0x1}, 1},
    };
    for (const Case &c : cases) {
        reg_write32(fpga_reg_addr(FPGA_R_TX_SEQ), 0);
        fpga_rf_model_set_tx_state(1);
        for (u32 w : c.writes) {
            reg_write32(fpga_reg_addr(FPGA_R_TX_SEQ), w);
            advance_ms(10);
        }
        EXPECT_EQ(fpga_read_field(FPGA_R_TX_STATUS, 3, 0), c.state) << c.what;
    }
    fpga_rf_model_knobs().tx_fail = true;
    reg_write32(fpga_reg_addr(FPGA_R_TX_SEQ), 0);
    reg_write32(fpga_reg_addr(FPGA_R_TX_SEQ), 0xD);
    advance_ms(10);
    EXPECT_EQ(fpga_read_field(FPGA_R_TX_STATUS, 3, 0), 4u) << "the fault knob";
}

}  // namespace
