// tests/ui/pw/pw_gc_test.cpp: clipped drawing checked against the same shape drawn unclipped and
// cut to the clip region, pixel by pixel, on a window whose visible region has several
// rectangles.
#include "ui/pw/pw_gc.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/support/evlog_seen.h"
#include "ui/pw/pw_window.h"

namespace {

using Pixel = std::pair<int, int>;
std::map<Pixel, int> *g_hits;  // pixel -> times written
int g_calls;

void hit(int x, int y) { ++(*g_hits)[{x, y}]; }
void op_point(PwGC *, s32 x, s32 y) { ++g_calls; hit(x, y); }
void op_pattern(PwGC *, s32 x, s32 y, u8 bits) {
    ++g_calls;
    for (int i = 0; i < 8; ++i) {
        if (bits & (0x80 >> i)) hit(x + i, y);
    }
}
void op_hline(PwGC *, s32 x0, s32 y, s32 x1) { ++g_calls; for (s32 x = x0; x <= x1; ++x) hit(x, y); }
void op_vline(PwGC *, s32 x, s32 y0, s32 y1) { ++g_calls; for (s32 y = y0; y <= y1; ++y) hit(x, y); }
void op_fill(PwGC *, s32 x, s32 y, s32 w, s32 h) {
    ++g_calls;
    for (s32 j = y; j < y + h; ++j) for (s32 i = x; i < x + w; ++i) hit(i, j);
}

// A test font: glyph 'A' 12 x 5 (two bytes a row), glyph 'B' 3 x 7 below the baseline by 2.
const u8 bitmaps[] = {
    0xF0, 0x30, 0x99, 0x90, 0xAA, 0xA0, 0xFF, 0xF0, 0x81, 0x10,  // A
    0xE0, 0xA0, 0xE0, 0x40, 0xE0, 0xA0, 0xE0,                    // B
};
const GlyphRecord glyphs[] = {
    {' ', 0, 0, 0, 0, 4, {}, 0},
    {'A', 1, 0, 12, 5, 14, {}, 0},
    {'B', 0, -2, 3, 7, 4, {}, 10},
};
const FontRecord font = {6, 3, 3, glyphs, bitmaps};

const GlyphRecord *op_glyph(const PwDisplay *, const FontRecord *f, u32 code) {
    for (u32 i = 0; i < f->glyph_count; ++i) {
        if (f->glyphs[i].code == code) return &f->glyphs[i];
    }
    return &f->glyphs[0];
}

const PwDrawOps ops = {op_point, op_pattern, op_hline, op_vline, op_fill, op_glyph};
const PwDisplayDriver driver = {&ops, nullptr, nullptr, nullptr};

class PwGcTest : public BaseLibTest {
  protected:
    PwDisplay display{};
    PwWindow back{}, cover1{}, cover2{};
    std::map<Pixel, int> hits;
    PwGC gc{};

    void SetUp() override {
        BaseLibTest::SetUp();
        g_hits = &hits;
        g_calls = 0;
        pw_init();
        pw_display_init(128, 60, &driver, &display);
        // A window at (10, 8) cut by two windows in front: its region has several rectangles.
        pw_window_create(&display.root, 10, 8, 100, 44, &back);
        pw_window_create(&display.root, 30, 20, 20, 12, &cover1);
        pw_window_create(&display.root, 70, 0, 15, 30, &cover2);
        pw_window_map(&back);
        pw_window_map(&cover1);
        pw_window_map(&cover2);
        ASSERT_GT(back.clip_count, 2);
        ASSERT_EQ(pw_create_gc(&back, nullptr, &gc), 1);
        gc.font = &font;
    }
    void TearDown() override {
        pw_release_gc(&gc);
        BaseLibTest::TearDown();
    }

    std::set<Pixel> region() const {
        std::set<Pixel> p;
        for (const PwRectNode *n = back.clip_list; n; n = n->next)
            for (int y = n->rect.y; y < n->rect.y + n->rect.height; ++y)
                for (int x = n->rect.x; x < n->rect.x + n->rect.width; ++x) p.insert({x, y});
        return p;
    }
    // Draws with the window's clip region and with one clip rectangle around everything; the
    // first must equal the second cut to the region.
    template <typename Draw>
    void check(const char *what, Draw draw, bool each_once = false) {
        hits.clear();
        draw(&gc);
        const std::map<Pixel, int> clipped = hits;
        PwRectNode everything{{-200, -200, 600, 600}, nullptr};
        PwGC free_gc = gc;
        free_gc.clip_list = &everything;
        free_gc.clip_count = 1;
        free_gc.clip_bounds = everything.rect;
        hits.clear();
        draw(&free_gc);
        const std::set<Pixel> vis = region();
        std::set<Pixel> want, got;
        for (const auto &[px, n] : hits) if (vis.count(px)) want.insert(px);
        for (const auto &[px, n] : clipped) {
            got.insert(px);
            if (each_once) {
                EXPECT_EQ(n, 1) << what << " at " << px.first << "," << px.second;
            }
        }
        EXPECT_EQ(got, want) << what;
        EXPECT_FALSE(want.empty()) << what << ": the case draws nothing visible";
    }
};

TEST_F(PwGcTest, ShapesThroughASplitRegion) {
    check("fill", [](PwGC *g) { pw_gc_fill_rect(g, 5, 3, 70, 30); });
    check("outline", [](PwGC *g) { pw_gc_draw_rect(g, 5, 3, 70, 30); });
    check("outline inside one piece", [](PwGC *g) { pw_gc_draw_rect(g, 1, 1, 8, 8); });
    check("vertical line", [](PwGC *g) { pw_gc_draw_line(g, 25, -5, 25, 50); });
    check("horizontal line", [](PwGC *g) { pw_gc_draw_line(g, 90, 15, -3, 15); });
    check("filled ellipse", [](PwGC *g) { pw_gc_fill_ellipse(g, 40, 20, 30, 14); });
    check("small filled ellipse", [](PwGC *g) { pw_gc_fill_ellipse(g, 5, 5, 3, 2); });
}

TEST_F(PwGcTest, DiagonalLinesDrawEachPixelOnce) {
    std::mt19937 rng(3);
    for (int i = 0; i < 60; ++i) {
        const s32 x0 = static_cast<s32>(rng() % 120) - 10, y0 = static_cast<s32>(rng() % 60) - 8;
        const s32 x1 = static_cast<s32>(rng() % 120) - 10, y1 = static_cast<s32>(rng() % 60) - 8;
        if (x0 == x1 || y0 == y1) continue;
        hits.clear();
        pw_gc_draw_line(&gc, x0, y0, x1, y1);
        for (const auto &[px, n] : hits) ASSERT_EQ(n, 1) << i;
    }
    check("diagonal across the covers", [](PwGC *g) { pw_gc_draw_line(g, 0, 0, 95, 40); }, true);
}

TEST_F(PwGcTest, TextClipsOnTheByteGrid) {
    const u32 text[] = {'A', 'B', 'A', 'x', 'A', 0};
    EXPECT_EQ(pw_text_width(&back, &font, text), 14 + 4 + 14 + 4 + 14);
    for (s32 x = 0; x < 30; x += 3) {
        check("text", [x, &text](PwGC *g) { pw_gc_draw_text(g, x, 10, text); });
    }
    check("text across cover 1", [&text](PwGC *g) { pw_gc_draw_text(g, 12, 14, text); });
    // One glyph clipped to a narrow rectangle: the 16-bit mask covers two bytes.
    hits.clear();
    const PwRect narrow{16, 20, 3, 5};
    pw_gc_blit_bits_clipped(&gc, 10, 20, 12, bitmaps, &narrow);
    std::set<Pixel> got;
    for (const auto &[px, n] : hits) got.insert(px);
    std::set<Pixel> want;
    for (int row = 0; row < 5; ++row)
        for (int col = 6; col < 9; ++col)
            if (bitmaps[row * 2 + col / 8] & (0x80 >> (col % 8))) want.insert({10 + col, 20 + row});
    EXPECT_EQ(got, want);
}

TEST_F(PwGcTest, NothingDrawnCases) {
    g_calls = 0;
    pw_gc_draw_line(&gc, -50, -20, 200, -10);  // both ends above the bounds
    pw_gc_fill_rect(&gc, 200, 0, 10, 10);
    const u32 empty[] = {0};
    pw_gc_draw_text(&gc, 0, 10, empty);
    EXPECT_EQ(pw_text_width(&back, &font, empty), 0);
    EXPECT_EQ(g_calls, 0);
    gc.font = nullptr;
    evlog_test_clear();
    const u32 text[] = {'A', 0};
    pw_gc_draw_text(&gc, 0, 10, text);
    EXPECT_TRUE(evlog_test_seen(PW_GC_EVLOG_DRAW_TEXT_NO_FONT));
    EXPECT_EQ(g_calls, 0);
}

TEST_F(PwGcTest, ZeroRadiusEllipseIsTheCentre) {
    pw_gc_fill_ellipse(&gc, 3, 4, 0, 0);
    std::set<Pixel> got;
    for (const auto &[px, n] : hits) got.insert(px);
    EXPECT_EQ(got, (std::set<Pixel>{{13, 12}}));
}

}  // namespace
