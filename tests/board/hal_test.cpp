// tests/board/hal_test.cpp: the HAL task and its board services with IO_HI, IO_LO_HP, the UI
// engine and PERS running, in simulated time: the watchdog tick and what a stuck HAL task does to
// the hardware watchdog, the message table, the contrast steps reported to the UI engine, the
// input word with its change order and the live reading, and the volume level with its override.
#include "board/hal.h"

#include <string>
#include <vector>

#include "board/display.h"
#include "tests/board/board_tasks_fixture.h"
#include "platform/hw/frontpanel_model.h"
#include "platform/hw/gpio_model.h"
#include "platform/hw/lcd_model.h"
#include "runtime/crash.h"

namespace {

constexpr u32 LINE0_GPIO = 2;  // logical line 0's input: bit 27 of the word while it reads 1
constexpr u32 PANEL_ALL = FRONTPANEL_MODEL_STATUS_SIGNALS;

struct Seen {
    u64 ms;
    MessageId id;
    u8 byte8;
};
std::vector<Seen> g_hal_seen;
std::vector<Seen> g_ui_seen;

Seen seen(TaskMessage *m) { return {sys_time_ms(), m->id, m->length > 8 ? msg_body(m)[0] : u8{0}}; }
void hal_recording(TaskMessage *m) {
    g_hal_seen.push_back(seen(m));
    hal_handle_message(m);
}
// The engine's start reports the knobs to the engine itself (0x1CB9): not the HAL's message.
void ui_recording(TaskMessage *m) {
    if (m->id != 0x1CB9) {
        g_ui_seen.push_back(seen(m));
    }
}

std::vector<u64> tick_times() {
    std::vector<u64> out;
    for (const Seen &s : g_hal_seen) {
        if (s.id == HAL_MSG_WATCHDOG) {
            out.push_back(s.ms);
        }
    }
    return out;
}

class HalTest : public BoardTasksTest {
  protected:
    void SetUp() override {
        BoardTasksTest::SetUp();
        g_hal_seen.clear();
        g_ui_seen.clear();
        std::memset(crash_block(), 0, sizeof(CrashBlock));
        frontpanel_model_set_bits(PANEL_ALL, PANEL_ALL);  // every panel input inactive
    }

    // IO_HI, IO_LO_HP (it refreshes the word; its DSP jobs go to CP), CP, the UI engine, HAL
    // and PERS, brought up as the start-up thread does.
    void start() {
        in_thread([] {
            const u32 order[] = {TASK_IO_HI,        TASK_IO_LO_HP, TASK_CP,
                                 TASK_UIMMI_ENGINE, TASK_HAL,      TASK_PERS};
            task_create(TASK_IO_HI, iohi_message_handler);
            task_create_plain(TASK_IO_LO_HP, iolo_poll_thread);
            task_create(TASK_CP, cp_task_handle_message);
            task_create(TASK_UIMMI_ENGINE, ui_recording);
            task_create(TASK_HAL, hal_recording);
            task_create(TASK_PERS, pers_keep);
            for (u32 task : order) {
                task_resume(task);
                task_wait_started();
            }
            KSchedGuard guard;
            for (u32 task : order) {
                task_release(task);
            }
        });
    }

    // Line 0 high and the supply in its middle band: IO_LO_HP polls and no longer kicks the
    // watchdog, which the HAL task's tick alone feeds then (the WDOG task is not running here).
    void let_the_radio_run() {
        gpio_model_set_input(LINE0_GPIO, true);
        set_supply_mv(7200);
    }

    void send(MessageId id, u8 value) {
        in_thread([id, value] { msg_send_byte(TASK_HAL, id, value); });
        run();
    }
};

// ---- watchdog tick ---------------------------------------------------------------------------

TEST_F(HalTest, TheTickAloneKeepsTheHardwareWatchdogFed) {
    leon2_model_set_watchdog_running(true);  // an expiry ends this process as WATCHDOG
    let_the_radio_run();
    start();
    advance_ms(60'000);
    const std::vector<u64> ticks = tick_times();
    ASSERT_GE(ticks.size(), 500u);
    // 100 ms, rounded up to whole ticks plus one: the next tick 110 ms after one is handled.
    for (size_t i = 1; i < ticks.size(); ++i) {
        ASSERT_EQ(ticks[i] - ticks[i - 1], 110u) << "tick " << i;
    }
}

KSem g_never;
void block_hal(void *) {
    ksem_init(&g_never, 0);
    ksem_wait(&g_never);
}

TEST_F(HalTest, AHalTaskStuckInOneMessageLetsTheWatchdogRunOut) {
    leon2_model_set_watchdog_running(true);
    let_the_radio_run();
    start();
    advance_ms(5'000);
    EXPECT_EXIT(
        {
            in_thread([] { msg_post_call(TASK_HAL, block_hal); });
            advance_ms(1'500);  // the last kick came at most 110 ms before the block
            const size_t ticks = tick_times().size();
            advance_ms(100);
            if (tick_times().size() != ticks) {
                std::exit(1);  // a stuck task must not tick
            }
            advance_ms(1'000);
            std::exit(0);
        },
        testing::ExitedWithCode(static_cast<int>(BootEnd::WATCHDOG)), "");
}

// ---- the message table -----------------------------------------------------------------------

TEST_F(HalTest, IdsOutsideTheTableAreRecordedAndTheRestAccepted) {
    start();
    evlog_test_clear();
    for (MessageId id : {HAL_MSG_8807, HAL_MSG_8808, HAL_MSG_8809, HAL_MSG_IND_SET,
                         HAL_MSG_IND_CLEAR, HAL_MSG_IND_CLEAR_TWICE, HAL_MSG_IND_PULSE,
                         HAL_MSG_IND_SET_TWICE}) {
        send(id, 1);
    }
    EXPECT_FALSE(recorded(HAL_EVLOG_MESSAGE));
    send(0x8806, 0);
    ASSERT_TRUE(recorded(HAL_EVLOG_MESSAGE));
    EXPECT_EQ(evlog_test_last(0)->aux1, 0x8806u);
}

// ---- display level and contrast steps --------------------------------------------------------

class HalDisplayTest : public HalTest {
  protected:
    void SetUp() override {
        HalTest::SetUp();
        in_thread([] { display_init(); });
        start();
    }
    u32 step(u32 s) {
        u32 result = 99;
        in_thread([&result, s] { result = hal_display_step(s); });
        run();
        return result;
    }
};

TEST_F(HalDisplayTest, LevelsMapOntoTheBoardsContrastRange) {
    const struct {
        u8 level;
        u8 contrast;
    } rows[] = {{0, 23}, {25, 27}, {50, 31}, {75, 42}, {100, 53}, {180, 53}};
    for (const auto &r : rows) {
        in_thread([&r] { hal_display_set_level_and_apply(r.level); });
        EXPECT_EQ(lcd_model_contrast(), r.contrast) << "level " << int(r.level);
    }
}

TEST_F(HalDisplayTest, AStepGoesToTheUiEngineWithItsResult) {
    in_thread([] { hal_display_set_level_and_apply(50); });
    EXPECT_EQ(step(HAL_STEP_UP), 1u);
    EXPECT_EQ(lcd_model_contrast(), 32);
    ASSERT_EQ(g_ui_seen.size(), 1u);
    EXPECT_EQ(g_ui_seen[0].id, HAL_MSG_CONTRAST_STEP);
    EXPECT_EQ(g_ui_seen[0].byte8, 1);

    while (hal_display_contrast() < DISPLAY_CONTRAST_MAX) {
        ASSERT_EQ(step(HAL_STEP_UP), 1u);
    }
    const u32 writes = lcd_model_data_bytes();
    EXPECT_EQ(step(HAL_STEP_UP), 0u) << "past the maximum";
    EXPECT_EQ(lcd_model_contrast(), DISPLAY_CONTRAST_MAX);
    EXPECT_EQ(hal_display_contrast(), DISPLAY_CONTRAST_MAX);
    EXPECT_EQ(lcd_model_data_bytes(), writes);
    EXPECT_EQ(g_ui_seen.back().byte8, 0);

    EXPECT_EQ(step(HAL_STEP_DOWN), 1u);
    EXPECT_EQ(lcd_model_contrast(), DISPLAY_CONTRAST_MAX - 1);
    const size_t reports = g_ui_seen.size();
    step(HAL_STEP_REAPPLY);
    EXPECT_EQ(lcd_model_contrast(), HAL_CONTRAST_MID) << "the stored 50 % again";
    step(2);
    EXPECT_EQ(g_ui_seen.size(), reports) << "only steps up and down are reported";
}

// ---- the input word --------------------------------------------------------------------------

std::vector<std::string> g_changes;
void note_change(u32 input, u32 active) {
    g_changes.push_back(std::to_string(input) + (active != 0 ? "+" : "-"));
}
void note_hook(void) { g_changes.push_back("hook"); }

TEST_F(HalTest, InputsWithoutABitReadFourAndAnInputAbove29IsRefused) {
    evlog_test_clear();
    hal_input_state(26);
    EXPECT_TRUE(recorded(HAL_EVLOG_STATE_EARLY)) << "before hal_input_init";
    start();
    for (u32 input : {0u, 24u, 25u, 28u, 29u}) {
        EXPECT_EQ(hal_input_state(input), HAL_INPUT_NO_MASK) << input;
        EXPECT_EQ(hal_input_state_live(input), HAL_INPUT_NO_MASK) << input;
    }
    evlog_test_clear();
    EXPECT_EQ(hal_input_state(30), HAL_INPUT_NO_MASK);
    EXPECT_TRUE(recorded(HAL_EVLOG_INPUT_RANGE));

    u8 list[HAL_INPUTS] = {};
    const u32 n = hal_input_list(HAL_INPUTS, list);
    std::vector<u8> want;  // variant 2 (database 3 closed): 1..23, 26, 27
    for (u8 i = 1; i <= 23; ++i) {
        want.push_back(i);
    }
    want.push_back(26);
    want.push_back(27);
    EXPECT_EQ(std::vector<u8>(list, list + n), want);
    EXPECT_EQ(hal_input_list(3, list), 3u);
}

TEST_F(HalTest, ChangesReachTheCallbackInInputOrderWithInput23sHookFirst) {
    start();
    advance_ms(100);
    EXPECT_EQ(hal_input_state(23), HAL_INPUT_CLEAR);
    hal_input_set_callback(note_change);
    hal_input_set_hook23(note_hook);
    // Panel bits 0 (input 23) and 1 (input 17) clear: both active.
    frontpanel_model_set_bits(PANEL_ALL, PANEL_ALL & ~0x3u);
    advance_ms(100);
    EXPECT_EQ(g_changes, (std::vector<std::string>{"17+", "hook", "23+"}));
    EXPECT_EQ(hal_input_state(23), HAL_INPUT_ACTIVE);
    g_changes.clear();
    frontpanel_model_set_bits(PANEL_ALL, PANEL_ALL);
    advance_ms(100);
    EXPECT_EQ(g_changes, (std::vector<std::string>{"17-", "23-"})) << "no hook on release";
}

TEST_F(HalTest, TheLiveStateReadsTheLineBeforeTheWordFollows) {
    start();
    advance_ms(100);
    EXPECT_EQ(hal_input_state(26), HAL_INPUT_ACTIVE) << "line 0 low: bit 27 clear";
    EXPECT_EQ(hal_input_state(27), HAL_INPUT_CLEAR);
    gpio_model_set_input(LINE0_GPIO, true);
    EXPECT_EQ(hal_input_state_live(26), HAL_INPUT_CLEAR) << "the line as it is now";
    EXPECT_EQ(hal_input_state_live(27), HAL_INPUT_ACTIVE);
    advance_ms(100);  // the line's 25 ms debounce, then the word through PERS
    EXPECT_EQ(hal_input_state(26), HAL_INPUT_CLEAR);
    EXPECT_EQ(hal_input_state(27), HAL_INPUT_ACTIVE);
}

// ---- volume level ----------------------------------------------------------------------------

struct Level {
    u32 level;
    u32 source;
};
std::vector<Level> g_levels;
void note_level(u32 level, u32 source) { g_levels.push_back({level, source}); }

class HalVolumeTest : public HalTest {
  protected:
    void SetUp() override {
        HalTest::SetUp();
        g_levels.clear();
        start();
        light(255);  // the brightest reading: the light curve's scale from now on
        tick();
    }
    // The ambient light converter reads a (0..255 after the 8-bit shift); returns the control
    // value the HAL will read.
    u8 light(u32 a) {
        adc_model_set_code(ADC_CH_LIGHT, static_cast<u16>(a << 4));
        sample_cache();
        u8 level = 0;
        adc_light_level(&level);
        return level;
    }
    void tick() { in_thread([] { hal_indicator_tick(); }); }
    static u32 output(u32 base, u32 v) { return base + v * (255 - base) / 255; }
};

TEST_F(HalVolumeTest, TheLevelFollowsTheControlAndAnOverrideHoldsUntilItMoves) {
    const u8 c1 = light(100);
    tick();
    in_thread([] { hal_request_volume(100, 7, note_level); });
    run();
    ASSERT_EQ(g_levels.size(), 1u);
    EXPECT_EQ(g_levels[0].level, output(100, c1));
    EXPECT_EQ(g_levels[0].source, 0u);
    EXPECT_EQ(hal_volume_level(), output(100, c1));

    // Moves of 7 or less are ignored.
    u32 a = 100;
    while (light(a + 1) - c1 <= 7 && light(a + 1) >= c1 - 7) {
        ++a;
    }
    light(a);
    tick();
    EXPECT_EQ(g_levels.size(), 1u);

    // An override of 100 % (level 255, distance 10 % = 25) ...
    hal_volume_override(255, 10);
    run();
    ASSERT_EQ(g_levels.size(), 2u);
    EXPECT_EQ(g_levels[1].level, 255u);
    EXPECT_EQ(hal_volume_level(), 255);
    const HalVolumeOverride r = hal_volume_override_record();
    EXPECT_EQ(r.active, 1);
    EXPECT_EQ(r.distance, 25);
    EXPECT_EQ(r.at_override, c1);

    // ... holds while the control moves by less than 25, ...
    u32 b = 100;
    while (c1 - light(b + 1) < 12) {
        ++b;
    }
    const u8 c2 = light(b);
    ASSERT_GT(c1 - c2, 7);
    ASSERT_LT(c1 - c2, 25);
    tick();
    EXPECT_EQ(hal_volume_level(), 255);
    EXPECT_EQ(hal_volume_override_record().active, 1);
    // ... and ends once it has moved by 25 or more: the level follows the control again.
    while (c1 - light(b + 1) < 25) {
        ++b;
    }
    const u8 c3 = light(++b);
    tick();
    EXPECT_EQ(hal_volume_override_record().active, 0);
    EXPECT_EQ(hal_volume_level(), c3);
    EXPECT_EQ(g_levels.back().level, output(100, c3));
    EXPECT_EQ(g_levels.back().source, 1u);

    // A drop to 0 is always taken.
    light(255);
    tick();
    EXPECT_EQ(g_levels.back().level, 100u);
}

TEST_F(HalVolumeTest, CancelAppliesTheControlAndTrackingCanBeSuppressed) {
    const u8 c1 = light(100);
    tick();
    in_thread([] { hal_request_volume(0, 0, note_level); });
    run();
    hal_volume_override(200, 50);
    run();
    EXPECT_EQ(hal_volume_level(), 200);
    hal_volume_cancel_override();
    run();
    EXPECT_EQ(hal_volume_override_record().active, 0);
    EXPECT_EQ(hal_volume_level(), c1);
    EXPECT_EQ(g_levels.back().level, c1);
    const size_t calls = g_levels.size();
    hal_volume_suppress_tracking();
    light(20);
    tick();
    EXPECT_EQ(g_levels.size(), calls);
}

}  // namespace
