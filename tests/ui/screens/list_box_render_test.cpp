// tests/ui/screens/list_box_render_test.cpp: the list box as the render harness draws it on the
// 128 x 60 monochrome display, below the title's rows and above the soft-key bar's: the current
// item on an inverted bar across the whole width (its right column included), fewer lines than
// rows, lines wrapping from the last to the first, an icon segment "v" and a number segment
// right-aligned against the right edge, and a line cut short by its right-aligned segment; and the
// level gauges at 0, half, full and past full (an empty frame).
// Each frame is compared with its golden PNG (tests/ui/render_harness.h).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/config_db.h"
#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/ui/render_harness.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/list_box.h"
#include "ui/screens/scr_wrap.h"
#include "ui/screens/scr_window.h"

namespace {

void paint_white(PwGC *gc) {
    static const PwColour paper = {0xFF, 0xFF, 0xFF};
    gc->pen = &paper;
    pw_gc_fill_rect(gc, 0, 0, gc->window->width, gc->window->height);
}

struct Line {
    const char *text;
    u8 selected;
};
struct Case {
    const char *name;
    u8 first;
    std::vector<Line> lines;
};

class ListBoxRenderTest : public BaseLibTest {
  protected:
    void SetUp() override {
        BaseLibTest::SetUp();
        pw_region_pool_init();
        db_init(true);
    }

    void render(const Case &c) {
        render::Scene scene(128, 60, &display_profile_mono);
        UiScreenHead head{};
        head.background_colour = 0;
        head.foreground_colour = 1;
        PwWindow *screen = scr_window_create(&scene.display.root, 0, 0, 128, 60, &head,
                                             sizeof(UiScreenHead));
        ASSERT_NE(screen, nullptr);
        screen->paint_proc = paint_white;
        PwWindow *box = nullptr;
        list_box_create(screen, 1, &box);
        ASSERT_NE(box, nullptr);
        box->paint_proc = list_box_paint;
        std::vector<ListBoxLine> lines(c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            std::memset(&lines[i], 0, sizeof lines[i]);
            std::strncpy(lines[i].text, c.lines[i].text, sizeof lines[i].text - 1);
            lines[i].selected = c.lines[i].selected;
        }
        list_box_fill(box, c.first, lines.data(), static_cast<u32>(lines.size()), 0, 0);
        pw_window_map(screen);
        pw_window_map(box);
        pw_display_refresh(&scene.display);
        // The rows above the list box (the title's) and below it (the soft-key bar's) stay empty.
        const std::vector<bool> px = scene.pixels();
        for (u32 y = 0; y < 60; ++y) {
            if (y >= static_cast<u32>(box->y) && y < static_cast<u32>(box->y + box->height)) continue;
            for (u32 x = 0; x < 128; ++x) ASSERT_FALSE(px[y * 128 + x]) << c.name << " " << x << "," << y;
        }
        // A selected line's bar reaches the right column.
        if (!c.lines.empty() && c.lines[c.first].selected != 0) {
            EXPECT_TRUE(px[static_cast<u32>(box->y + 3) * 128 + 127]) << c.name;
        }
        render::finish(scene, RENDER_GOLDEN_DIR, RENDER_OUT_DIR, c.name);
        pw_window_destroy(screen);
    }
};

TEST_F(ListBoxRenderTest, BarsSegmentsAndWrapping) {
    const Case cases[] = {
        {"list_box_current_first", 0, {{"Channel 1", 1}, {"Channel 2", 0}, {"Channel 3", 0}}},
        {"list_box_one_line", 0, {{"Only one", 0}}},
        {"list_box_wraps", 2, {{"Alpha", 0}, {"Beta", 0}, {"Gamma", 1}}},
        {"list_box_segments", 0, {{"Headset\x13v", 1}, {"Unit\x12" "1234", 0}}},
        {"list_box_cut", 0, {{"A name far too long for the row\x12" "99", 0}, {"Next", 1}}},
    };
    for (const Case &c : cases) render(c);
}

void paint_levels(PwGC *gc) {
    paint_white(gc);
    const s16 w = gc->window->width;
    scr_level_bar(gc, static_cast<s16>(w - 20), 30, 0);
}
PwWindow *g_vertical;
void paint_vertical(PwGC *gc) {
    paint_white(gc);
    scr_level_bar_vertical(gc, g_vertical);
}

TEST_F(ListBoxRenderTest, LevelGauges) {
    for (const u32 level : {0u, 500u, 1000u, 1001u}) {
        render::Scene scene(128, 60, &display_profile_mono);
        uisvc_level_value_set(level);
        UiScreenHead head{};
        head.background_colour = 0;
        head.foreground_colour = 1;
        PwWindow *bar = scr_window_create(&scene.display.root, 0, 0, 128, 30, &head,
                                          sizeof(UiScreenHead));
        g_vertical = scr_window_create(&scene.display.root, 108, 30, 20, 30, &head,
                                       sizeof(UiScreenHead));
        bar->paint_proc = paint_levels;
        g_vertical->paint_proc = paint_vertical;
        pw_window_map(bar);
        pw_window_map(g_vertical);
        pw_display_refresh(&scene.display);
        render::finish(scene, RENDER_GOLDEN_DIR, RENDER_OUT_DIR, "level_" + std::to_string(level));
        pw_window_destroy(bar);
        pw_window_destroy(g_vertical);
    }
    uisvc_level_value_set(0);
}

}  // namespace
