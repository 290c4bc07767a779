// tests/location/disp_test_test.cpp: the display test patterns against the display controller
// model: the fills as a table, the frame with its two diagonals (the mirrored one ends at the
// last column) in the model's PNG, the animation's phases, and a value out of range.
#include "location/disp_test.h"

#include <string>

#include "board/display.h"
#include "board/spi.h"
#include "platform/hw/lcd_model.h"
#include "tests/board/console_call.h"
#include "tests/board/thread_runner.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

class DispTestTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        disp_test_reset_for_tests();
        spi_init();
        threads.run([] {
            display_init();
            display_on();
        });
    }
    void TearDown() override {
        disp_test_reset_for_tests();
        UiEngineTest::TearDown();
    }
    u32 pattern(s32 value) {
        static s32 v;
        static u32 code;
        v = value;
        threads.run([] { code = console(disp_test_console, {v}); });
        run();
        return code;
    }
    // The page byte of the screen at column x, page p, as the model shows it.
    static u8 screen_byte(u32 x, u32 page) {
        u8 b = 0;
        for (u32 bit = 0; bit < 8; ++bit) {
            if (lcd_model_pixel(x, page * 8 + bit)) {
                b = static_cast<u8>(b | 1u << bit);
            }
        }
        return b;
    }
    ThreadRunner threads;
};

TEST_F(DispTestTest, FillsReachTheScreen) {
    const struct {
        s32 value;
        u8 even, odd;
    } cases[] = {{0, 0x00, 0x00}, {3, 0xFF, 0xFF}, {4, 0xFF, 0x00}, {5, 0x00, 0xFF},
                 {6, 0x55, 0x55}, {7, 0xAA, 0xAA}, {8, 0x55, 0xAA}, {9, 0xAA, 0x55},
                 {2, 0x00, 0x00}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(pattern(c.value), 0u);
        for (u32 x : {0u, 1u, 64u, 127u}) {
            for (u32 page : {0u, 3u, 7u}) {
                EXPECT_EQ(screen_byte(x, page), x % 2 == 0 ? c.even : c.odd) << x << " " << page;
            }
        }
    }
    // A value out of range leaves the screen as it was.
    ASSERT_EQ(pattern(3), 0u);
    EXPECT_EQ(pattern(12), 3u);
    EXPECT_EQ(pattern(-1), 3u);
    EXPECT_EQ(screen_byte(5, 5), 0xFF);
}

TEST_F(DispTestTest, FrameAndDiagonalsEndAtTheLastColumn) {
    ASSERT_EQ(pattern(10), 0u);
    u32 w = 0;
    u32 h = 0;
    ASSERT_NE(disp_test_buffer(&w, &h), nullptr);
    ASSERT_EQ(w, 128u);
    ASSERT_EQ(h, 60u);
    // The frame: the top row, the bottom row (59), the first and last columns.
    for (u32 x = 0; x < w; ++x) {
        EXPECT_TRUE(lcd_model_pixel(x, 0)) << x;
        EXPECT_TRUE(lcd_model_pixel(x, 59)) << x;
    }
    for (u32 y = 0; y < 64; ++y) {
        EXPECT_TRUE(lcd_model_pixel(0, y)) << y;
        EXPECT_TRUE(lcd_model_pixel(127, y)) << y;
    }
    // The diagonals: column i at row (i × 464 + 500) / 1000, and its mirror at column w - 1 - i.
    for (u32 i = 1; i + 1 < w; ++i) {
        const u32 y = (i * ((h * 1000 - 1000) / (w - 1)) + 500) / 1000;
        EXPECT_TRUE(lcd_model_pixel(i, y)) << i;
        EXPECT_TRUE(lcd_model_pixel(w - 1 - i, y)) << i;
    }
    // Nothing one column further east of the mirror (where w - i would put it).
    EXPECT_FALSE(lcd_model_pixel(118, 5));
    EXPECT_TRUE(lcd_model_pixel(117, 5));
    // Nothing spills into the next page's first byte.
    EXPECT_FALSE(lcd_model_pixel(1, 8));
    ASSERT_TRUE(lcd_model_write_png("disp_test_pattern10.png", 4));
}

TEST_F(DispTestTest, TheAnimationStepsEvery100MsUntilAnotherPatternStopsIt) {
    ASSERT_EQ(pattern(1), 0u);
    // Phase 0: byte j of page r is 0xFF when ((r / 2) mod 2) XOR (((j + phase) / 16) mod 2) is 0.
    EXPECT_EQ(screen_byte(0, 0), 0xFF);
    EXPECT_EQ(screen_byte(16, 0), 0x00);
    EXPECT_EQ(screen_byte(0, 2), 0x00);
    EXPECT_EQ(screen_byte(15, 0), 0xFF);
    for (int step = 0; step < 1; ++step) {
        advance_ms(110);
        run();
    }
    // Phase 1: column 15 moved into the next band.
    EXPECT_EQ(screen_byte(15, 0), 0x00);
    EXPECT_EQ(screen_byte(14, 0), 0xFF);
    ASSERT_EQ(pattern(3), 0u);
    advance_ms(500);
    run();
    EXPECT_EQ(screen_byte(16, 0), 0xFF);
    EXPECT_EQ(screen_byte(15, 2), 0xFF);
}

}  // namespace
