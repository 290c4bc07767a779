// tests/board/adc_test.cpp: the converter driver against the converter model: counts and
// millivolts, the offset, the cached group, the temperature, the supply band and the light
// level. The converter model takes the voltage at its input pin; the supply reaches channel 2
// through the board's 262 : 82 divider.
#include <cmath>

#include "board/adc.h"
#include "board/spi.h"
#include "tests/board/board_layer_fixture.h"
#include "platform/hw/adc_model.h"
#include "platform/hw/gpio_model.h"
#include "storage/config_db.h"

namespace {

// The supply as the converter's pin sees it behind the divider.
void set_supply_mv(u32 supply_mv) {
    adc_model_set_mv(ADC_CH_SUPPLY, static_cast<s32>(std::lround(supply_mv * 82.0 / 262.0)));
}

u32 all_conversions() {
    u32 n = 0;
    for (u32 input = 0; input < ADC_CHANNELS; ++input) {
        n += adc_model_conversions(input);
    }
    return n;
}

class AdcTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        board_supply_init();
        db_init(true);  // the databases' layer up, all four closed
        run_in_thread([] {
            spi_init();
            adc_calibrate();  // database 0 is closed: offset 0
        });
    }
    // Runs body in a thread (the converter's mutex and the bus need one) to its end.
    void in_thread(std::function<void()> body) {
        bool done = false;
        run_in_thread([&] {
            body();
            done = true;
        });
        advance_ms(20);
        ASSERT_TRUE(done);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Counts, forms and the offset.

TEST_F(AdcTest, CountsAreTheTwelveBitsShiftedAndCorrectedByTheClampedOffset) {
    adc_model_set_code(ADC_CH_AUDIO, 0x0FFF);
    adc_model_set_code(ADC_CH_RF_VOLTAGE, 0);
    in_thread([] {
        EXPECT_EQ(adc_read(ADC_CH_AUDIO, ADC_FORM_COUNT, 0), 0xFFF0);
        adc_set_offset(3);  // 3 mV of the supply channel: 20 counts
        EXPECT_EQ(adc_read(ADC_CH_AUDIO, ADC_FORM_COUNT, 0), 0xFFFF);
        adc_set_offset(-3);
        EXPECT_EQ(adc_read(ADC_CH_AUDIO, ADC_FORM_COUNT, 0), 0xFFF0 - 20);
        EXPECT_EQ(adc_read(ADC_CH_RF_VOLTAGE, ADC_FORM_COUNT, 0), 0);
    });
}

TEST_F(AdcTest, OffsetBeyondAVoltIsTakenAsZero) {
    const struct {
        s32 mv;
        s16 kept;
    } cases[] = {{1001, 0}, {-1000, -1000}, {1000, 1000}, {-1001, 0}, {-7, -7}};
    for (const auto &c : cases) {
        adc_set_offset(c.mv);
        EXPECT_EQ(adc_get_offset(), c.kept) << c.mv;
    }
}

TEST_F(AdcTest, FormsGiveCountsScaledAndInputMillivolts) {
    adc_model_set_mv(ADC_CH_RF_POWER, 1000);
    adc_model_set_mv(ADC_CH_RF_VOLTAGE, 2000);
    in_thread([] {
        // 1000 mV behind a 100 : 56 scale reads as 1786 mV; 2000 mV behind 122 : 22 as 11091.
        EXPECT_NEAR(adc_read(ADC_CH_RF_POWER, ADC_FORM_INPUT_MV, 1), 1000, 2);
        EXPECT_NEAR(adc_read(ADC_CH_RF_POWER, ADC_FORM_SCALED_MV, 1), 1000.0 * 100 / 56, 3);
        EXPECT_NEAR(adc_read(ADC_CH_RF_VOLTAGE, ADC_FORM_SCALED_MV, 0), 2000.0 * 122 / 22, 10);
        EXPECT_NEAR(adc_read(ADC_CH_RF_VOLTAGE, ADC_FORM_COUNT, 0), 2000.0 * 65535 / 3000, 16);
    });
    EXPECT_EQ(adc_scale(8, 1234), 1234);
    EXPECT_EQ(adc_count_to_mv(65535), 3000u);
    EXPECT_EQ(adc_mv_to_count(3001), 0xFFFFu);
    EXPECT_EQ(adc_mv_to_count(1500), 32767u);
}

TEST_F(AdcTest, ChannelEightReadsZeroWithoutAConversion) {
    const u32 before = all_conversions();
    EXPECT_EQ(adc_read(ADC_CHANNEL_NONE, 7, 1), 0);
    EXPECT_EQ(all_conversions(), before);
}

TEST_F(AdcTest, AChannelAbove8IsFatal) {
    EXPECT_EXIT(adc_read(9, ADC_FORM_COUNT, 0), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(9, 8));
}

TEST_F(AdcTest, AnUnknownFormIsFatal) {
    EXPECT_EXIT(adc_read(0, 3, 0), testing::ExitedWithCode(EXIT_FATAL), fatal_text(3, 0));
}

// ---------------------------------------------------------------------------------------------
// The cached group.

TEST_F(AdcTest, OneTransferFillsEachCachedChannelWithItsOwnInput) {
    const u16 codes[ADC_CHANNELS] = {100, 200, 300, 400, 500, 600, 700, 800};
    for (u32 input = 0; input < ADC_CHANNELS; ++input) {
        adc_model_set_code(input, codes[input]);
    }
    in_thread([&] {
        adc_sample_cached(0);
        const u32 before = all_conversions();
        for (u32 channel : {ADC_CH_TEMPERATURE, ADC_CH_RF_POWER, ADC_CH_SUPPLY, ADC_CH_LIGHT}) {
            EXPECT_EQ(adc_read(channel, ADC_FORM_COUNT, 0), codes[channel] << 4) << channel;
        }
        EXPECT_EQ(all_conversions(), before) << "a cached read converted";
        // A cached channel converts on demand with refresh; an uncached one always.
        adc_model_set_code(ADC_CH_SUPPLY, 1234);
        EXPECT_EQ(adc_read(ADC_CH_SUPPLY, ADC_FORM_COUNT, 0), codes[ADC_CH_SUPPLY] << 4);
        EXPECT_EQ(adc_read(ADC_CH_SUPPLY, ADC_FORM_COUNT, 1), 1234 << 4);
        EXPECT_EQ(adc_read(ADC_CH_SUPPLY, ADC_FORM_COUNT, 0), 1234 << 4);
        EXPECT_EQ(adc_read(ADC_CH_AUDIO, ADC_FORM_COUNT, 0), codes[ADC_CH_AUDIO] << 4);
    });
}

// ---------------------------------------------------------------------------------------------
// Temperature.

TEST_F(AdcTest, TemperatureOverATableOfSensorVoltages) {
    // The sensor gives 1857.70 mV at 0 degrees C and 11.77 mV less for each degree more.
    const s32 voltages_mv[] = {100, 500, 1000, 1500, 1857, 1900, 2200, 2900};
    for (s32 mv : voltages_mv) {
        SCOPED_TRACE(testing::Message() << mv << " mV");
        const double expected_c = (1857.70 - mv) / 11.77;
        adc_model_set_mv(ADC_CH_TEMPERATURE, mv);
        s32 degrees = 0;
        in_thread([&] {
            for (int i = 0; i < 10; ++i) {
                adc_sample_cached(0);  // channel 0 is read from the cached group
                adc_temperature_sample();
            }
            EXPECT_EQ(adc_temperature(&degrees), 1u);
        });
        // The converter's step is 0.73 mV and the driver truncates to whole degrees.
        EXPECT_NEAR(degrees, expected_c, 1.1);
    }
}

TEST_F(AdcTest, TemperatureIsNotValidUntilTenSamples) {
    adc_model_set_mv(ADC_CH_TEMPERATURE, 1000);
    in_thread([] {
        adc_sample_cached(0);
        for (int i = 1; i <= 9; ++i) {
            EXPECT_EQ(adc_temperature_sample(), 0u) << "sample " << i;
        }
        u16 count = 0;
        EXPECT_EQ(adc_last_temperature(&count), 0u);
        EXPECT_EQ(adc_temperature_sample(), 1u);
        EXPECT_EQ(adc_last_temperature(&count), 1u);
        EXPECT_NEAR(count, 1000.0 * 65535 / 3000, 16);
    });
}

TEST_F(AdcTest, TemperatureConversionsBothWays) {
    // The count for 1000 mV reads back as 999 mV: (185770 - 99900) / 1177 = 72.
    EXPECT_EQ(adc_temperature_c(adc_mv_to_count(1000)), 72);
    u16 count = 0;
    EXPECT_EQ(adc_temperature_to_count(72, &count), 0u);
    EXPECT_EQ(adc_temperature_c(count), 72);
    EXPECT_EQ(adc_temperature_to_count(158, &count), 1u);  // below the sensor's range
    EXPECT_EQ(count, 0);
    evlog_test_clear();
    EXPECT_EQ(adc_temperature_to_count(20, nullptr), 2u);
    EXPECT_TRUE(recorded(ADC_EVLOG_TEMP_NO_OUTPUT));
}

// ---------------------------------------------------------------------------------------------
// Supply band.

TEST_F(AdcTest, SupplyAt12VoltsStepsTheBandOneStepPerCall) {
    set_supply_mv(12000);
    in_thread([] {
        adc_sample_cached(0);
        u32 band = ADC_BAND_LOW;
        EXPECT_EQ(adc_supply_band_update(&band), 1u);
        EXPECT_EQ(band, ADC_BAND_NORMAL) << "one step only, not straight to band 2";
        EXPECT_EQ(adc_supply_band_update(&band), 1u);
        EXPECT_EQ(band, ADC_BAND_HIGH);
        EXPECT_EQ(adc_supply_band_update(&band), 0u);
        EXPECT_EQ(band, ADC_BAND_HIGH);
        EXPECT_EQ(adc_supply_band(), ADC_BAND_HIGH);
        EXPECT_FALSE(adc_supply_normal());
        EXPECT_FALSE(adc_supply_in_middle_band());
    });
}

TEST_F(AdcTest, SupplyBandSteps) {
    struct BandCase {
        u32 from;
        u32 supply_mv;
        u32 to;
    };
    const BandCase cases[] = {
        // from  supply mV  to
        {0, 3000, 0},  // below band 0: nowhere lower to go
        {0, 5000, 0},
        {0, 7000, 1},
        {1, 5000, 0},
        {1, 7000, 1},
        {1, 9500, 2},
        {2, 9500, 2},
        {2, 7000, 1},
        {2, 5000, 1},  // one step per call
    };
    for (const BandCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "band " << c.from << " at " << c.supply_mv << " mV");
        set_supply_mv(c.supply_mv);
        in_thread([&] {
            adc_sample_cached(0);
            u32 band = c.from;
            EXPECT_EQ(adc_supply_band_update(&band), c.to != c.from ? 1u : 0u);
            EXPECT_EQ(band, c.to);
        });
    }
}

TEST_F(AdcTest, SupplyNormalIncludesTheEdgesTheMiddleBandDoesNot) {
    // Code 3846 reads as 3846 x 16 x 786000 / (82 x 65535) = 9000.4: exactly 9000 mV.
    adc_model_set_code(ADC_CH_SUPPLY, 3846);
    in_thread([] {
        adc_sample_cached(0);
        EXPECT_EQ(adc_read(ADC_CH_SUPPLY, ADC_FORM_SCALED_MV, 0), 9000);
        EXPECT_TRUE(adc_supply_normal());
        EXPECT_FALSE(adc_supply_in_middle_band());
    });
    set_supply_mv(7000);
    in_thread([] {
        adc_sample_cached(0);
        EXPECT_TRUE(adc_supply_normal());
        EXPECT_TRUE(adc_supply_in_middle_band());
    });
}

// ---------------------------------------------------------------------------------------------
// Light level.

TEST_F(AdcTest, LightLevelFollowsTheCurveAndSettlesWhileTheSupplyIsOn) {
    struct LightCase {
        u16 code;
        u8 level;
        u32 settled;
    };
    const LightCase cases[] = {
        // The brightest reading so far maps to 0, darkness to 255; in between the curve
        // through (0, 0), (62, 150), (255, 255) of 255 - x: x = 62 gives 150 + 131 x 105 / 193.
        {0x0FFF, 0, 0},
        {0, 255, 1},
        {1000, 221, 1},
    };
    in_thread([&] {
        for (const LightCase &c : cases) {
            SCOPED_TRACE(c.code);
            adc_model_set_code(ADC_CH_LIGHT, c.code);
            adc_sample_cached(0);
            u8 level = 0;
            EXPECT_EQ(adc_light_level(&level), c.settled);
            EXPECT_EQ(level, c.level);
        }
        board_supply_release(BOARD_SUPPLY_USER_ADC);  // no users: settling starts again
        u8 level = 0;
        EXPECT_EQ(adc_light_level(&level), 0u);
    });
}
