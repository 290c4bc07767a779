// tests/location/acc_test.cpp: the accessory sense record against the converter and GPIO models:
// the voltage windows of accessories 1 and 2, the detect line together with the voltage, the
// fall-back to voltage-only operation after eleven mismatches, the callbacks' order, the second
// sensed line switching the monitoring on and off, the index checks and the console command.
#include "location/acc.h"

#include <functional>
#include <vector>

#include "board/adc.h"
#include "board/expander.h"
#include "board/ioline.h"
#include "board/spi.h"
#include "platform/hw/adc_model.h"
#include "platform/hw/gpio_model.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/board/console_call.h"

namespace {

std::vector<std::pair<u32, u32>> g_calls;  // (byte, value)

class AccTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);
        acc_reset_for_tests();
        g_calls.clear();
        attach_flash_with_dsp_image();  // IO_HI's start loads the DSP
        task_create(TASK_IO_HI, [](TaskMessage *) {});
        task_resume(TASK_IO_HI);
        run();
        task_release(TASK_IO_HI);
        run();
        in_thread([] {
            spi_init();
            adc_calibrate();
            expander_init();
        });
        in_thread([] { acc_init(); });
        for (u32 b = 0; b < ACC_BYTES; ++b) {
            acc_set_callback(b, nullptr);
        }
        acc_set_callback(1, [](u32 v) { g_calls.push_back({1, v}); });
        acc_set_callback(2, [](u32 v) { g_calls.push_back({2, v}); });
        // The GPIO behind line 4.
        detect_gpio_ = 0xFFFF;
        for (u32 g = 0; g < 64 && detect_gpio_ == 0xFFFF; ++g) {
            gpio_model_set_input(g, false);
            const u32 low = ioline_read(ACC_DETECT_LINE);
            gpio_model_set_input(g, true);
            if (ioline_read(ACC_DETECT_LINE) != low) {
                detect_gpio_ = g;
            }
            gpio_model_set_input(g, false);
        }
    }
    void TearDown() override {
        acc_reset_for_tests();
        BoardLayerTest::TearDown();
    }
    void in_thread(std::function<void()> body) {
        bool done = false;
        run_in_thread([&] {
            body();
            done = true;
        });
        for (int i = 0; i < 100 && !done; ++i) {
            advance_ms(10);
            run();
        }
        ASSERT_TRUE(done);
    }
    // The identification voltage, so that the channel reads mv after its scale.
    void voltage(u16 mv) {
        s32 low = 0;
        s32 high = 3000;
        while (low < high) {
            const s32 mid = (low + high) / 2;
            adc_model_set_mv(ACC_VOLTAGE_CHANNEL, mid);
            static u16 got;
            in_thread([] { got = adc_read(ACC_VOLTAGE_CHANNEL, ADC_FORM_SCALED_MV, 1); });
            if (got < mv) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        adc_model_set_mv(ACC_VOLTAGE_CHANNEL, low);
    }
    void poll() { in_thread([] { acc_poll(); }); }
    void line3(u32 v) {
        acc_post_line3(v);
        run();
    }
    void detect(bool active) {
        ASSERT_NE(detect_gpio_, 0xFFFFu);
        gpio_model_set_input(detect_gpio_, active);
        advance_ms(50);
        run();
    }
    u32 detect_gpio_ = 0xFFFF;
};

TEST_F(AccTest, VoltageAndDetectLineDecideTheAccessories) {
    EXPECT_EQ(acc_mode(), u32{ACC_MODE_IDLE});
    voltage(1000);
    poll();
    EXPECT_EQ(acc_get(1), 0u);  // idle: nothing is read
    line3(1);
    EXPECT_EQ(acc_get(3), 1u);
    ASSERT_EQ(acc_mode(), u32{ACC_MODE_LINE_AND_VOLTAGE});
    const struct {
        const char *name;
        u16 mv;
        bool line;
        u32 byte1, byte2;
    } steps[] = {
        {"1000 mV: accessory 1", 1000, false, 1, 0},
        {"1500 mV: accessory 2", 1500, false, 0, 1},
        {"500 mV: no decision, the line decides (inactive)", 500, false, 0, 1},
        {"the line goes active: accessory 1", 500, true, 1, 1},
        {"1308 mV lies in neither window", 1308, true, 0, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        voltage(s.mv);
        detect(s.line);
        poll();
        EXPECT_EQ(acc_get(1), s.byte1);
        EXPECT_EQ(acc_get(2), s.byte2);
    }
    // Callbacks of bytes going to 0 run before those going to 1.
    g_calls.clear();
    voltage(1000);
    detect(false);
    poll();
    poll();
    voltage(1500);
    poll();
    EXPECT_EQ(g_calls, (std::vector<std::pair<u32, u32>>{{1, 1}, {1, 0}, {2, 1}}));
    // The second sensed line cleared: accessories gone, the line released, idle.
    line3(0);
    EXPECT_EQ(acc_mode(), u32{ACC_MODE_IDLE});
    EXPECT_EQ(acc_get(1), 0u);
    EXPECT_EQ(acc_get(2), 0u);
}

TEST_F(AccTest, ElevenMismatchesFallBackToTheVoltageAlone) {
    line3(1);
    voltage(1500);  // outside the first window
    detect(true);
    for (int i = 0; i < 10; ++i) {
        poll();
    }
    EXPECT_EQ(acc_mode(), u32{ACC_MODE_LINE_AND_VOLTAGE});
    poll();
    EXPECT_EQ(acc_mode(), u32{ACC_MODE_VOLTAGE});
    voltage(1000);
    detect(false);
    poll();
    EXPECT_EQ(acc_get(1), 1u);
    EXPECT_EQ(acc_get(2), 0u);
}

TEST_F(AccTest, IndexChecksAndTheConsole) {
    evlog_test_clear();
    EXPECT_EQ(acc_get(5), 0u);
    EXPECT_TRUE(recorded(ACC_EVLOG_GET_INDEX));
    EXPECT_EQ(acc_set_callback(5, nullptr), 0u);
    EXPECT_TRUE(recorded(ACC_EVLOG_REGISTER_INDEX));
    EXPECT_EQ(acc_set_output(2, 1), 0u);
    EXPECT_TRUE(recorded(ACC_EVLOG_OUTPUT_BIT));
    // 805 0 reads byte 0; 805 1 1 sets expander port 2 bit 1; anything else is result 3.
    static u32 code;
    in_thread([] { code = console(acc_console, {0}); });
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(cmdarg_int_count(&g_reply.body.arg), 1u);
    EXPECT_EQ(cmdarg_int_get(&g_reply.body.arg, 0), static_cast<s32>(acc_get(0)));
    in_thread([] { code = console(acc_console, {1, 1}); });
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(expander_bits_all_set(ACC_EXPANDER_PORT, 0x2), 1u);
    in_thread([] { code = console(acc_console, {1, 0}); });
    EXPECT_EQ(expander_bits_all_set(ACC_EXPANDER_PORT, 0x2), 0u);
    for (const std::vector<s32> &bad : {std::vector<s32>{5}, {2, 1}, {0, 2}, {1, 1, 1}}) {
        static std::vector<s32> args;
        args = bad;
        in_thread([] { code = console(acc_console, args); });
        EXPECT_EQ(code, 3u);
    }
}

}  // namespace
