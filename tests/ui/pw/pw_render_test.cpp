// tests/ui/pw/pw_render_test.cpp: the render harness. Each scene builds a window tree on a display
// drawn by the one-bit framebuffer driver, paints text in every font of a profile, rectangles,
// lines and ellipses through the windows' clip regions, writes the frame as a PNG and compares
// it pixel for pixel with its golden image (ImageMagick's `compare -metric AE` must count 0
// differing pixels). The region pool's high-water mark is printed for every scene, and one scene
// runs the pool dry.
//
// RENDER_GOLDEN_UPDATE=1 in the environment writes the golden images instead of comparing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/ui/render_harness.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_fb.h"

namespace {

using render::Scene;

struct Label {
    u32 font_id;
    const char *text;
};
const PwColour paper = {0xFF, 0xFF, 0xFF};

// Paints: the window white with a frame, then its own shapes.
void paint_frame(PwGC *gc) {
    gc->pen = &paper;
    pw_gc_fill_rect(gc, 0, 0, gc->window->width, gc->window->height);
    gc->pen = &pw_default_pen;
    pw_gc_draw_rect(gc, 0, 0, gc->window->width, gc->window->height);
}

void text(PwGC *gc, u32 font_id, s32 x, s32 baseline, const char *utf8) {
    uisvc_gc_set_font(gc, font_id);
    u32 n = 0;
    u32 *codes = uisvc_text_to_codes(utf8, &n);
    if (codes != nullptr) {
        pw_gc_draw_text(gc, x, baseline, codes);
        mem_free(codes);
    }
}

void paint_shapes(PwGC *gc) {
    paint_frame(gc);
    pw_gc_fill_rect(gc, 4, 4, 20, 10);
    pw_gc_draw_rect(gc, 28, 4, 30, 22);   // its right column is x + width - 1
    pw_gc_draw_line(gc, 2, 40, 120, 2);
    pw_gc_draw_line(gc, 2, 2, 60, 50);
    pw_gc_draw_line(gc, 70, 5, 70, 55);
    pw_gc_draw_line(gc, 5, 45, 118, 45);
    pw_gc_fill_ellipse(gc, 95, 30, 20, 12);
    pw_gc_fill_ellipse(gc, 40, 48, 6, 6);
    pw_gc_fill_ellipse(gc, 12, 50, 0, 0);
    gc->pen = &paper;
    pw_gc_fill_ellipse(gc, 95, 30, 8, 4);
    gc->pen = &pw_default_pen;
    text(gc, 1, 4, 36, "Clip \xE2\x82\xAC");
}

void paint_front(PwGC *gc) {
    paint_frame(gc);
    text(gc, 1, 2, 9, "Front");
}

void paint_child(PwGC *gc) {
    paint_frame(gc);
    pw_gc_draw_line(gc, 0, 0, 40, 20);
    text(gc, 6, 2, 18, "Child");
}

const std::vector<Label> *g_labels;

void paint_labels(PwGC *gc) {
    gc->pen = &paper;
    pw_gc_fill_rect(gc, 0, 0, gc->window->width, gc->window->height);
    gc->pen = &pw_default_pen;
    s32 top = 0;
    for (const Label &l : *g_labels) {
        const s32 ascent = uisvc_font_ascent(gc->window, l.font_id);
        text(gc, l.font_id, 1, top + ascent, l.text);
        top += uisvc_font_height(gc->window, l.font_id);
    }
}

class RenderTest : public BaseLibTest {
  protected:
    void SetUp() override {
        BaseLibTest::SetUp();
        pw_region_pool_init();
    }

    void finish(Scene &scene, const std::string &name) {
        render::finish(scene, RENDER_GOLDEN_DIR, RENDER_OUT_DIR, name);
    }
};

TEST_F(RenderTest, WindowTreeThroughClipRegions) {
    Scene scene(128, 60, &display_profile_mono);
    PwWindow back{}, front{}, corner{}, child{};
    pw_window_create(&scene.display.root, 0, 0, 128, 60, &back);
    back.paint_proc = paint_shapes;
    pw_window_create(&scene.display.root, 44, 16, 36, 14, &front);
    front.paint_proc = paint_front;
    pw_window_create(&scene.display.root, 100, 40, 40, 30, &corner);  // partly off the display
    corner.paint_proc = paint_front;
    pw_window_create(&back, 80, 2, 44, 24, &child);
    child.paint_proc = paint_child;
    pw_window_map(&back);
    pw_window_map(&child);
    pw_window_map(&front);
    pw_window_map(&corner);
    pw_display_refresh(&scene.display);
    // The outline at x 28, width 30 ends in column 57: spans include both ends.
    const std::vector<bool> px = scene.pixels();
    EXPECT_TRUE(px[10 * 128 + 57]);
    EXPECT_FALSE(px[10 * 128 + 58]);
    EXPECT_TRUE(px[10 * 128 + 28]);
    finish(scene, "tree");
    // Unmapping the front window repaints what it covered; the picture is the one without it.
    Pw_WindowUnmap(&front);
    finish(scene, "tree_unmapped");
}

TEST_F(RenderTest, MonochromeFonts) {
    Scene scene(128, 60, &display_profile_mono);
    const std::vector<Label> a = {{1, "Font 1 \xC3\x84\xC3\xB6 \xD0\x96\xD1\x8F \xE2\x82\xAC"},
                                  {2, "Font 2 Qg\xC3\xA9"},
                                  {6, "Font 6 \xC5\x81\xC3\xB3" "d\xC5\xBA 123"},
                                  {7, "Font 7 \x7F\xC2\xA3\xC2\xB0"}};
    const std::vector<Label> b = {{4, "Font 4 \xE2\x80\x94"}, {10, "!\"#$%&'()*+,-.abcdefghijkl"},
                                  {11, "abcdefghi"}};
    PwWindow w{};
    pw_window_create(&scene.display.root, 0, 0, 128, 60, &w);
    w.paint_proc = paint_labels;
    g_labels = &a;
    pw_window_map(&w);
    finish(scene, "fonts_mono_a");
    g_labels = &b;
    pw_window_redraw(&w);
    finish(scene, "fonts_mono_b");
}

TEST_F(RenderTest, ColourProfileFonts) {
    Scene scene(240, 180, &display_profile_colour);
    const std::vector<std::vector<Label>> pages = {
        {{1, "Font 1 \xC3\x84 \xD0\x96"}, {2, "Font 2 \xE2\x80\xA6"}, {3, "Font 3 \xE2\x80\xB0"},
         {4, "Font 4 Ag"}, {6, "Font 6 text"}, {7, "Font 7 text"}},
        {{5, "Font 5"}, {9, "12:34 \xE2\x82\xAC"}, {8, "Font 8 Ag"}},
        {{10, "!\"#$%&'()*+,-.abcdefghijkl"}, {11, "abcdefghi"}, {12, "Font 12 \xC3\xBF"}},
    };
    PwWindow w{};
    pw_window_create(&scene.display.root, 0, 0, 240, 180, &w);
    w.paint_proc = paint_labels;
    g_labels = &pages[0];
    pw_window_map(&w);
    for (size_t i = 0; i < pages.size(); ++i) {
        g_labels = &pages[i];
        pw_window_redraw(&w);
        finish(scene, "fonts_colour_" + std::to_string(i + 1));
    }
}

// A wall of small windows in front of a large one cuts its region into more rectangles than the
// pool holds: the large window is left as if covered, the failure is recorded, and the rest of
// the tree still paints.
TEST_F(RenderTest, RegionPoolRunsDry) {
    Scene scene(128, 60, &display_profile_mono);
    PwWindow big{};
    std::vector<PwWindow> tiles(60);
    pw_window_create(&scene.display.root, 0, 0, 128, 60, &big);
    big.paint_proc = paint_shapes;
    pw_window_map(&big);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const s16 x = static_cast<s16>(2 + (i % 12) * 10 + (i / 12) % 2 * 4);
        const s16 y = static_cast<s16>(2 + (i / 12) * 11);
        pw_window_create(&scene.display.root, x, y, 5, 5, &tiles[i]);
        tiles[i].paint_proc = paint_frame;
    }
    evlog_test_clear();
    for (PwWindow &t : tiles) pw_window_map(&t);
    EXPECT_TRUE(evlog_test_seen(PW_EVLOG_REPORT_ERROR));
    EXPECT_EQ(big.clip_count, 0);
    EXPECT_EQ(pw_region_pool_high_water(), PW_REGION_POOL_NODES);
    finish(scene, "pool_dry");
    for (PwWindow &t : tiles) pw_window_destroy(&t);
    _WindowUpdateClipRegion(&big);
    EXPECT_GT(big.clip_count, 0);  // with the tiles gone it shows again
}

}  // namespace
