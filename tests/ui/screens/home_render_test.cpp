// tests/ui/screens/home_render_test.cpp: the home screen's main area as the render harness draws
// it on the 128 x 60 monochrome display, between the status bar's and the soft-key bar's rows:
// one line, two lines, a line with its channel number, the emphasised lower line, the number in
// its inverted box when a tagged line runs into it, and a lower line split by the box mark.
// Each frame is compared with its golden PNG (tests/ui/render_harness.h).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/ui/render_harness.h"
#include "ui/screens/home/home_screen.h"

namespace {

constexpr s16 kTop = 12;     // the status bar's rows
constexpr s16 kHeight = 36;  // less the soft-key bar's

void paint_white(PwGC *gc) {
    static const PwColour paper = {0xFF, 0xFF, 0xFF};
    gc->pen = &paper;
    pw_gc_fill_rect(gc, 0, 0, gc->window->width, gc->window->height);
}

struct Case {
    const char *name;
    u8 single_line;
    const char *upper;
    const char *lower;
    const char *number;
    u8 emphasis;
    u8 upper_tagged;
};

class HomeRenderTest : public BaseLibTest {
  protected:
    void SetUp() override {
        BaseLibTest::SetUp();
        pw_region_pool_init();
    }

    // Paints the main area with the case's fields and checks the frame.
    void render(const Case &c) {
        render::Scene scene(128, 60, &display_profile_mono);
        MainAreaRecord record{};
        record.head.background_colour = 0;
        record.head.foreground_colour = 1;
        record.single_line = c.single_line;
        std::strcpy(record.upper_text, c.upper);
        std::strcpy(record.lower_text, c.lower);
        std::strcpy(record.number_text, c.number);
        record.emphasis = c.emphasis;
        record.upper_flags[1] = c.upper_tagged;
        PwWindow back{}, area{};
        pw_window_create(&scene.display.root, 0, 0, 128, 60, &back);
        back.paint_proc = paint_white;
        pw_window_create(&back, 0, kTop, 128, kHeight, &area);
        area.user = &record;
        area.paint_proc = main_area_paint;
        pw_window_map(&back);
        pw_window_map(&area);
        pw_display_refresh(&scene.display);
        // Nothing is drawn outside the main area: the bars' rows stay empty.
        const std::vector<bool> px = scene.pixels();
        for (u32 y = 0; y < 60; ++y) {
            if (y >= static_cast<u32>(kTop) && y < static_cast<u32>(kTop + kHeight)) continue;
            for (u32 x = 0; x < 128; ++x) ASSERT_FALSE(px[y * 128 + x]) << c.name << " " << x << "," << y;
        }
        render::finish(scene, RENDER_GOLDEN_DIR, RENDER_OUT_DIR, c.name);
    }
};

TEST_F(HomeRenderTest, LinesNumbersEmphasisAndBoxes) {
    const Case cases[] = {
        {"home_one_line", 1, "Zone 1", "", "", 0, 0},
        {"home_two_lines", 0, "Zone 1", "Channel 7", "", 0, 0},
        {"home_number", 1, "Channel 7", "", "12", 0, 0},
        {"home_emphasis", 0, "Zone 1", "Channel 7", "", 1, 0},
        {"home_number_box", 1, "A rather long channel", "", "1234", 0, 1},
        {"home_lower_box", 0, "Zone 1", "Talk\x12TG 5", "", 0, 0},
    };
    for (const Case &c : cases) render(c);
}

TEST(HomeLayout, CentreAndRightOffsets) {
    EXPECT_EQ(centre_offset(100, 120), 0);
    EXPECT_EQ(centre_offset(100, 60), 20);
    PwWindow w{};
    w.width = 128;
    EXPECT_EQ(right_offset(&w, 20), 104);
    EXPECT_EQ(right_edge(&w, 20), 108);
}

}  // namespace
