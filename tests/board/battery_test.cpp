// tests/board/battery_test.cpp: the battery estimate on the converter model: the charge curves
// and the cold curve at their band edges, the supply window of the RF supervision, and the
// 10 s publication by the PERIODIC_INDICATOR loop with the level held while transmitting.
#include "board/battery.h"
#include "tests/board/board_tasks_fixture.h"

namespace {

struct Published {
    u64 ms;
    BattRecord record;
};
std::vector<Published> g_published;
void keep_record(const BattRecord *record) { g_published.push_back({sys_time_ms(), *record}); }

bool g_transmitting;
u32 transmitting(void) { return g_transmitting ? 1 : 0; }

class BatteryTest : public BoardTasksTest {
  protected:
    void SetUp() override {
        BoardTasksTest::SetUp();
        g_published.clear();
        g_transmitting = false;
        in_thread([] { adc_calibrate(); });
    }
    u32 call(u32 (*fn)(void)) {
        u32 result = 0;
        in_thread([&result, fn] { result = fn(); });
        return result;
    }
};

}  // namespace

TEST_F(BatteryTest, ChargeFollowsTheCurveOfTheTemperature) {
    batt_init(nullptr, nullptr);
    const struct {
        u32 mv;
        s32 celsius;
        u32 percent;
    } cases[] = {
        {7200, 20, 10},  {7400, -10, 5}, {8500, 20, 100}, {6500, 20, 0},   {6700, 20, 0},
        {7000, 20, 5},   {7400, 20, 15}, {7500, 20, 30},  {7700, 20, 60},  {8300, 20, 100},
        {7000, -10, 0},  {7500, -10, 30}, {7400, -9, 15}, {7400, -20, 5},  {9500, 20, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mv << " mV at " << c.celsius << " C");
        const u32 reading = set_supply_mv(c.mv);
        ASSERT_LE(reading - c.mv, 4u);
        set_temperature_c(c.celsius);
        EXPECT_EQ(call(batt_charge_percent), c.percent);
    }
}

TEST_F(BatteryTest, VoltageAndTheSupervisionWindow) {
    batt_init(nullptr, transmitting);
    const struct {
        u32 mv;
        s32 celsius;
        bool tx;
        u32 ok;
    } cases[] = {
        {6010, 20, false, 1},  {5990, 20, false, 0}, {5800, -10, true, 1}, {5800, -10, false, 0},
        {5800, 20, true, 0},   {5740, -10, true, 0}, {8990, 20, false, 1}, {9000, 20, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mv << " mV at " << c.celsius << " C, tx " << c.tx);
        const u32 reading = set_supply_mv(c.mv);
        set_temperature_c(c.celsius);
        g_transmitting = c.tx;
        EXPECT_EQ(call(batt_voltage), reading);
        EXPECT_EQ(call(batt_voltage_ok), c.ok);
    }
    // At or below 2999 mV there is no battery.
    adc_model_set_code(ADC_CH_SUPPLY, 0);
    u32 code = 0;
    while (adc_scale(ADC_CH_SUPPLY, (code + 1) << 4) <= 2999) {
        ++code;
    }
    adc_model_set_code(ADC_CH_SUPPLY, static_cast<u16>(code));
    sample_cache();
    ASSERT_LE(adc_scale(ADC_CH_SUPPLY, code << 4), 2999u);
    EXPECT_EQ(call(batt_voltage), 0u);
    adc_model_set_code(ADC_CH_SUPPLY, static_cast<u16>(code + 1));
    sample_cache();
    EXPECT_EQ(call(batt_voltage), adc_scale(ADC_CH_SUPPLY, (code + 1) << 4));
}

// The PERIODIC_INDICATOR loop publishes at its first pass and then every 10 s.
TEST_F(BatteryTest, PublishedEveryTenSecondsFromThePeriodicLoop) {
    set_supply_mv(8500);
    set_temperature_c(20);
    batt_set_listener(keep_record);
    start_tasks({TASK_PERIODIC_INDICATOR});
    ASSERT_EQ(g_published.size(), 1u);
    EXPECT_EQ(g_published[0].record.level, 100);
    EXPECT_EQ(g_published[0].record.present, 1);
    set_supply_mv(7200);
    advance_ms(9'900);
    ASSERT_EQ(g_published.size(), 1u) << "nothing between the 10 s boundaries";
    advance_ms(200);
    ASSERT_EQ(g_published.size(), 2u);
    EXPECT_NEAR(g_published[1].ms - g_published[0].ms, 10'000u, 10u) << "within a tick";
    BattRecord record{};
    ASSERT_EQ(batt_get_record(&record), 1u);
    EXPECT_EQ(record.level, 10);
    EXPECT_EQ(record.present, 1);
    EXPECT_EQ(record.source_kind, 0u);
    EXPECT_EQ(record.charge_state, 4u);
    EXPECT_EQ(record.byte13, 1);
}

TEST_F(BatteryTest, LevelHeldWhileTransmittingOrHeld) {
    set_supply_mv(8500);
    set_temperature_c(20);
    batt_set_listener(keep_record);
    batt_init(nullptr, transmitting);
    runner_.start_only([] {
        for (;;) {
            batt_tick();
            task_sleep_ms(50);
        }
    });
    ASSERT_EQ(g_published.size(), 1u);
    ASSERT_EQ(g_published[0].record.level, 100);

    g_transmitting = true;  // the supply sags while transmitting
    set_supply_mv(6800);
    advance_ms(10'000);
    ASSERT_EQ(g_published.size(), 2u);
    EXPECT_EQ(g_published[1].record.level, 100) << "held while transmitting";

    g_transmitting = false;
    batt_hold(1);
    advance_ms(10'000);
    ASSERT_EQ(g_published.size(), 3u);
    EXPECT_EQ(g_published[2].record.level, 100) << "held on request";

    batt_hold(0);
    advance_ms(10'000);
    ASSERT_EQ(g_published.size(), 4u);
    EXPECT_EQ(g_published[3].record.level, 1) << "6800 mV: 1 %, once nothing holds it";
}

TEST_F(BatteryTest, NothingIsComputedWhileTransmittingBeforeAFirstLevel) {
    set_supply_mv(8500);
    set_temperature_c(20);
    batt_set_listener(keep_record);
    batt_init(nullptr, transmitting);
    g_transmitting = true;
    runner_.start_only([] {
        for (;;) {
            batt_tick();
            task_sleep_ms(50);
        }
    });
    advance_ms(25'000);
    EXPECT_TRUE(g_published.empty());
    BattRecord record{};
    EXPECT_EQ(batt_get_record(&record), 0u);
    g_transmitting = false;
    advance_ms(50);
    ASSERT_EQ(g_published.size(), 1u) << "the first step outside transmission estimates at once";
    EXPECT_EQ(g_published[0].record.level, 100);
}
