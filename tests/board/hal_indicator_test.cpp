// tests/board/hal_indicator_test.cpp: the HAL's indicators with the PERIODIC_INDICATOR task
// running, in simulated time: blink patterns as the expander's outputs show them pass by pass,
// steady on and off, unknown keys, the key listing, the panel test with the keypad backlight
// register, the idle flag and the indicator level register; then the UI's display calls
// reaching the display controller through the HAL.
#include "board/hal.h"

#include <array>
#include <string>
#include <vector>

#include "board/display.h"
#include "board/expander.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "tests/board/board_tasks_fixture.h"
#include "tests/support/evlog_seen.h"
#include "platform/hw/board_regs_model.h"
#include "platform/hw/expander_model.h"
#include "platform/hw/lcd_model.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_display.h"

namespace {

constexpr u8 LAMP_7 = 0x4;  // expander port 0 bit 2
constexpr u8 LAMP_8 = 0x2;  // port 0 bit 1

class HalIndicatorTest : public BoardTasksTest {
  protected:
    void start() {
        in_thread([] { expander_init(); });
        start_tasks({TASK_PERIODIC_INDICATOR});
    }
    static u8 lamps() { return expander_model_port(0) & (LAMP_7 | LAMP_8); }

    // The lamp of key, pass by pass ('#' lit, '.' dark) for passes 50 ms apart, from the first
    // pass that lit it; sampled every 10 ms, so a lamp lit for less than a pass shows too.
    std::string pattern(u8 lamp, u32 passes) {
        std::vector<bool> samples;
        for (u32 i = 0; i < (passes + 2) * 5; ++i) {
            advance_ms(10);
            samples.push_back((lamps() & lamp) != 0);
        }
        size_t first = 0;
        while (first < samples.size() && !samples[first]) {
            ++first;
        }
        EXPECT_LE(first, 5u) << "lit within a pass and a tick of the request";
        std::string out;
        for (size_t i = first; i < samples.size() && out.size() < passes; i += 5) {
            for (size_t k = 1; k < 5 && i + k < samples.size(); ++k) {
                EXPECT_EQ(samples[i + k], samples[i]) << "a change between passes at " << i + k;
            }
            out += samples[i] ? '#' : '.';
        }
        return out;
    }
};

struct BlinkCase {
    const char *name;
    u32 key;
    u32 on_ms, off_ms, duration_ms;
    const char *passes;  // one character per 50 ms pass
    u32 active_after;
};
const BlinkCase kBlinkCases[] = {
    // name            key  on   off  duration  passes              active
    {"even_100",       7,   100, 100, 0,        "##..##..##..##..", 1},
    {"rounded_up",     7,   120, 60,  0,        "###..###..###..#", 1},
    {"steady",         8,   100, 0,   0,        "################", 1},
    {"short_passes",   8,   1,   1,   0,        "#.#.#.#.#.#.#.#.", 1},
    {"for_300_ms",     7,   50,  50,  300,      "#.#.#...........", 0},
    {"steady_150_ms",  8,   100, 0,   150,      "###.............", 0},
};

class HalBlinkTest : public HalIndicatorTest, public testing::WithParamInterface<BlinkCase> {};

TEST_P(HalBlinkTest, PatternRunsPassByPass) {
    const BlinkCase &c = GetParam();
    start();
    advance_ms(100);
    in_thread([&c] { hal_indicator_set(c.key, 1, c.on_ms, c.off_ms, c.duration_ms); });
    const u8 lamp = c.key == 7 ? LAMP_7 : LAMP_8;
    EXPECT_EQ(pattern(lamp, 16), c.passes);
    EXPECT_EQ(hal_indicator_active(c.key), c.active_after);
    EXPECT_EQ(lamps() & ~lamp, 0) << "the other indicator stays dark";
    // Switching it off through the pattern call darkens it at the next pass.
    in_thread([&c] {
        hal_indicator_set(c.key, 1, 100, 0, 0);
        hal_indicator_set(c.key, 0, 0, 0, 0);
    });
    advance_ms(100);
    EXPECT_EQ(lamps(), 0);
    EXPECT_EQ(hal_indicator_active(c.key), 0u);
}

INSTANTIATE_TEST_SUITE_P(Board, HalBlinkTest, testing::ValuesIn(kBlinkCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(HalIndicatorTest, OnAndOffActAtOnceAndOnStopsABlink) {
    start();
    in_thread([] { hal_indicator_set(7, 1, 100, 100, 0); });
    advance_ms(120);
    in_thread([] { hal_indicator_on(7); });
    EXPECT_EQ(lamps(), LAMP_7);
    EXPECT_EQ(pattern(LAMP_7, 12), "############") << "lit for good, the blink dropped";
    in_thread([] { hal_indicator_on(8); });
    EXPECT_EQ(lamps(), LAMP_7 | LAMP_8);
    in_thread([] { hal_indicator_off(7); });
    EXPECT_EQ(lamps(), LAMP_8);
    EXPECT_EQ(hal_indicator_active(7), 0u);
    EXPECT_EQ(hal_indicator_active(8), 1u);

    // Keys the board does not fit, and keys above 9, change nothing.
    const u32 writes = expander_model_writes();
    in_thread([] {
        for (u32 key : {0u, 3u, 6u, 9u, 10u, 17u, 0xFFFFFFFFu}) {
            hal_indicator_on(key);
            hal_indicator_set(key, 1, 50, 50, 0);
            hal_indicator_off(key);
        }
    });
    advance_ms(200);
    EXPECT_EQ(expander_model_writes(), writes);
    EXPECT_EQ(lamps(), LAMP_8);
    EXPECT_EQ(hal_indicator_active(3), 0u);
    EXPECT_EQ(hal_indicator_active(10), 0u);
}

TEST_F(HalIndicatorTest, TheTableStartsAtItsFirstUseWithBothIndicatorsOff) {
    in_thread([] {
        expander_init();
        expander_port0_bits12(1);  // both lamps lit by someone else before
    });
    ASSERT_EQ(lamps(), LAMP_7 | LAMP_8);
    in_thread([] { hal_indicator_on(7); });  // no table yet: unknown key
    EXPECT_EQ(hal_indicator_active(7), 0u);

    u32 kind = 0;
    u32 count_kind = 0;
    std::array<u8, 10> keys{};
    u32 n = 0;
    in_thread([&] { n = hal_indicator_keys(&kind, keys.size(), keys.data(), &count_kind); });
    EXPECT_EQ(lamps(), 0) << "the first use switched both off";
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(keys[0], 7);
    EXPECT_EQ(keys[1], 8);
    EXPECT_EQ(kind, HAL_INDICATOR_LIST_KIND);
    EXPECT_EQ(count_kind, HAL_INDICATOR_COUNT_KIND);
    keys = {};
    EXPECT_EQ(hal_indicator_keys(&kind, 1, keys.data(), &count_kind), 1u);
    EXPECT_EQ(keys[0], 7);
    EXPECT_EQ(keys[1], 0);
    EXPECT_EQ(hal_indicator_keys(&kind, 0, keys.data(), &count_kind), 0u);
}

TEST_F(HalIndicatorTest, ThePanelTestStepsKeysAndKeypadBacklightOnceASecond) {
    start();
    in_thread([] { hal_indicator_level_select(2); });
    EXPECT_EQ(hal_indicator_idle_get(), 1u) << "normal indication from start-up";
    in_thread([] { hal_indicator_test_start(); });
    EXPECT_EQ(hal_indicator_test_running(), 1u);
    EXPECT_EQ(hal_indicator_idle_get(), 0u);
    struct Second {
        u8 lamps;
        u8 keypad;
    };
    // Keys 1, 3, 6, 7, 8, 0, 1, 3 in turn; the board fits 7 and 8.
    const Second want[] = {{0, 25},      {0, 128}, {0, 255}, {LAMP_7, 0},
                           {LAMP_8, 25}, {0, 128}, {0, 255}, {0, 0}};
    advance_ms(60);
    EXPECT_EQ(lamps(), 0);
    EXPECT_EQ(board_regs_model_keypad_level(), 0) << "nothing before the first second";
    for (size_t s = 0; s < std::size(want); ++s) {
        advance_ms(1000);
        EXPECT_EQ(lamps(), want[s].lamps) << "second " << s + 1;
        EXPECT_EQ(board_regs_model_keypad_level(), want[s].keypad) << "second " << s + 1;
    }
    EXPECT_EQ(board_regs_model_indicator_level(), 128) << "the test leaves the brightness";

    // Stopped while key 7 is lit (seconds 8..10 bring 6 then 7): off, keypad at position 0.
    advance_ms(2000);
    ASSERT_EQ(lamps(), LAMP_7);
    ASSERT_NE(board_regs_model_keypad_level(), 0);
    in_thread([] { hal_indicator_test_stop(); });
    EXPECT_EQ(hal_indicator_idle_get(), 1u);
    advance_ms(60);
    EXPECT_EQ(hal_indicator_test_running(), 0u);
    EXPECT_EQ(lamps(), 0);
    EXPECT_EQ(board_regs_model_keypad_level(), 0);
    const u32 writes = board_regs_model_level_writes();
    advance_ms(3000);
    EXPECT_EQ(board_regs_model_level_writes(), writes) << "the stopped test writes nothing more";

    // A new start begins again from the first key.
    in_thread([] { hal_indicator_test_start(); });
    advance_ms(4000);
    EXPECT_EQ(lamps(), LAMP_7);
    EXPECT_EQ(board_regs_model_keypad_level(), 0);
}

TEST_F(HalIndicatorTest, IdleFlagAndBrightnessPositions) {
    hal_indicator_idle_clear();
    EXPECT_EQ(hal_indicator_idle_get(), 0u);
    hal_indicator_idle_set();
    EXPECT_EQ(hal_indicator_idle_get(), 1u);

    const u8 want[] = {0, 25, 128, 255};
    for (u32 p = 0; p < 4; ++p) {
        in_thread([p] { hal_indicator_level_select(p); });
        EXPECT_EQ(board_regs_model_indicator_level(), want[p]) << p;
    }
    in_thread([] { hal_indicator_level_select(0); });
    evlog_test_clear();
    in_thread([] { hal_indicator_level_select(7); });
    EXPECT_TRUE(recorded(HAL_EVLOG_LEVEL_POSITION));
    EXPECT_EQ(evlog_test_last(0)->aux1, 7u);
    EXPECT_EQ(board_regs_model_indicator_level(), 255) << "position 3";
    EXPECT_EQ(board_regs_model_keypad_level(), 0) << "the other register untouched";
}

// ---- the display calls from the UI -----------------------------------------------------------

std::array<u8, DISPLAY_FRAME_BYTES> g_frame;

class HalDisplayOutputTest : public BoardTasksTest {
  protected:
    void SetUp() override {
        BoardTasksTest::SetUp();
        for (u32 i = 0; i < g_frame.size(); ++i) {
            g_frame[i] = static_cast<u8>(i % 3 == 0 ? 0xA5 : 0x0F);
        }
        in_thread([] { uisvc_display_init(); });
    }
    static bool shows(const std::array<u8, DISPLAY_FRAME_BYTES> &f) {
        for (u32 page = 0; page < DISPLAY_PAGES; ++page) {
            for (u32 col = 0; col < DISPLAY_COLUMNS; ++col) {
                if (lcd_model_page_ram(page, col) != f[page * DISPLAY_COLUMNS + col]) {
                    return false;
                }
            }
        }
        return true;
    }
};

TEST_F(HalDisplayOutputTest, TheDisplayIsDescribedAsItsDriverSays) {
    ASSERT_EQ(uisvc_display_local_present(), 1u);
    const DisplayInfo &i = *uisvc_display_info();
    EXPECT_EQ(i.width, 128);
    EXPECT_EQ(i.height, 60);
    EXPECT_EQ(i.aspect_x, 252);
    EXPECT_EQ(i.aspect_y, 252);
    EXPECT_EQ(i.kind, 1u);
    EXPECT_EQ(i.reserved, 0);
    EXPECT_EQ(i.backlight_steps, 1);
    EXPECT_EQ(i.contrast_span, 30);
    EXPECT_EQ(i.bits_per_pixel, 1);
    EXPECT_EQ(hal_board_status_byte(), 0u);
    hal_aux_output(1);  // no such output: nothing to see, nothing fails
    hal_nop_panel(3, 1);
    hal_keypad_backlight_line(1);
}

TEST_F(HalDisplayOutputTest, AttachDrawsAndSuspensionHoldsTheScreen) {
    EXPECT_FALSE(lcd_model_showing());
    in_thread([] { uisvc_display_attach(g_frame.data()); });
    EXPECT_TRUE(lcd_model_showing());
    EXPECT_TRUE(shows(g_frame));
    EXPECT_EQ(lcd_model_contrast(), HAL_CONTRAST_MID) << "the default level, 50 %";

    const std::array<u8, DISPLAY_FRAME_BYTES> before = g_frame;
    in_thread([] { uisvc_display_output_suspend(); });
    g_frame.fill(0xFF);
    const u32 data = lcd_model_data_bytes();
    const u32 commands = lcd_model_commands();
    in_thread([] {
        uisvc_display_flush();
        uisvc_apply_display_level();
    });
    EXPECT_EQ(lcd_model_data_bytes(), data) << "no drawing while suspended";
    EXPECT_EQ(lcd_model_commands(), commands) << "no level either";
    EXPECT_TRUE(shows(before));

    in_thread([] {
        uisvc_display_output_resume();
        uisvc_display_flush();
    });
    EXPECT_TRUE(shows(g_frame));

    in_thread([] { uisvc_display_detach(); });
    EXPECT_FALSE(lcd_model_on());
    const u32 after = lcd_model_data_bytes();
    in_thread([] { hal_display_refresh(); });
    EXPECT_EQ(lcd_model_data_bytes(), after) << "no frame after the release";
    // Attaching again brings the controller back on.
    in_thread([] { uisvc_display_attach(g_frame.data()); });
    EXPECT_TRUE(lcd_model_showing());
}

// The return to one display shows the picture on the unit's own display again, switched on at its
// level, whatever left it off while two displays were in use.
TEST_F(HalDisplayOutputTest, TheReturnToOneDisplayLightsTheOwnDisplayAtItsLevel) {
    in_thread([] { uisvc_display_attach(g_frame.data()); });
    in_thread([] { hal_display_power(0); });
    ASSERT_FALSE(lcd_model_showing());
    in_thread([] { uisvc_display_reselect(); });
    EXPECT_TRUE(lcd_model_showing());
    EXPECT_EQ(lcd_model_contrast(), HAL_CONTRAST_MID);
    EXPECT_TRUE(shows(g_frame));
}

TEST_F(HalDisplayOutputTest, ANullFrameOrASecondStartIsFatal) {
    EXPECT_EXIT(in_thread([] { hal_set_display_callback(nullptr); }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
    EXPECT_EXIT(in_thread([] { hal_display_start(); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
}

// A remote head's 0x1CB2 widens the description past the local panel; the screen buffer was made
// for the panel, so a blit of the wider geometry stays inside it.
struct GuardedFrame {
    std::array<u8, DISPLAY_FRAME_BYTES> frame;
    std::array<u8, 4096> guard;
};
GuardedFrame g_guarded;
std::vector<u8> g_wide_row;

void report_display(u32 kind, u16 width, u16 height) {
    alignas(8) u8 report[UISVC_DISPLAY_REPORT_BYTES] = {};
    auto *m = reinterpret_cast<TaskMessage *>(report);
    m->length = UISVC_DISPLAY_REPORT_BYTES;
    m->id = UIMSG_DISPLAY_REPORT;
    be32_put(report + 12, kind);
    be16_put(report + 16, width);
    be16_put(report + 18, height);
    uisvc_on_display_report(m);
}

TEST_F(HalDisplayOutputTest, AWiderRemoteDisplayWidensTheDescriptionButTheBlitStaysInTheBuffer) {
    g_guarded.frame.fill(0);
    g_guarded.guard.fill(0x5A);
    in_thread([] {
        uisvc_display_attach(g_guarded.frame.data());
        report_display(1, UISVC_DISPLAY_MAX_WIDTH, UISVC_DISPLAY_MAX_HEIGHT);  // a monochrome head
    });
    EXPECT_EQ(uisvc_display_info()->width, UISVC_DISPLAY_MAX_WIDTH);
    EXPECT_EQ(uisvc_display_info()->height, UISVC_DISPLAY_MAX_HEIGHT);
    EXPECT_EQ(uisvc_display_remote_present(), 1u);

    g_wide_row.assign(UISVC_DISPLAY_MAX_WIDTH, 0xC3);
    in_thread([] {
        std::vector<const u8 *> rows(UISVC_DISPLAY_MAX_HEIGHT / 8, g_wide_row.data());
        uisvc_display_blit_pages(rows.data(), UISVC_DISPLAY_MAX_HEIGHT / 8,
                                 UISVC_DISPLAY_MAX_WIDTH);
    });
    for (u8 b : g_guarded.guard) {
        ASSERT_EQ(b, 0x5A) << "the blit wrote past the screen buffer";
    }
    for (u32 page = 0; page < DISPLAY_PAGES; ++page) {
        EXPECT_EQ(g_guarded.frame[page * DISPLAY_COLUMNS], 0xC3) << page;
        EXPECT_EQ(g_guarded.frame[page * DISPLAY_COLUMNS + DISPLAY_COLUMNS - 1], 0xC3) << page;
    }
    in_thread([] { uisvc_display_detach(); });
}

// A size no head's display can have (the screen buffer would be empty, or in 16 bits a pixel
// beyond 32 bits) leaves the description as it was, with an event.
TEST_F(HalDisplayOutputTest, ARemoteDisplayOfAnImpossibleSizeIsRecordedAndIgnored) {
    struct Case {
        u16 width, height;
    };
    const Case cases[] = {{65535, 65535}, {UISVC_DISPLAY_MAX_WIDTH + 1, 60},
                          {128, UISVC_DISPLAY_MAX_HEIGHT + 1}, {0, 60}, {128, 0}, {7, 60}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        evlog_test_clear();
        static Case current;
        current = c;
        in_thread([] { report_display(3, current.width, current.height); });
        EXPECT_TRUE(evlog_test_seen(UISVC_DISPLAY_EVLOG_SIZE));
        EXPECT_EQ(uisvc_display_info()->width, 128);
        EXPECT_EQ(uisvc_display_info()->height, 60);
        EXPECT_EQ(uisvc_display_info()->kind, 1u);
        EXPECT_EQ(uisvc_display_remote_present(), 0u);
    }
}

}  // namespace
