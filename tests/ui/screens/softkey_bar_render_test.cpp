// tests/ui/screens/softkey_bar_render_test.cpp: the soft-key label bar as the render harness draws
// it: where the two-field layout starts its side labels (a table: never left of the padding, a
// wide right label against the edge), an empty bar that shows only its background, two labels
// with both scroll marks on the monochrome display, and the four-field layout of the colour
// display with its middle text and a key-2 field whose empty text still shows the key mark.
// Each frame is compared with its golden PNG (tests/ui/render_harness.h).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/config_db.h"
#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/ui/render_harness.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/screens/scr_softkey_bar.h"
#include "ui/screens/scr_window.h"

namespace {

TEST(SoftKeyBarPlace, SideLabelsStartByTheCentreAndStayInside) {
    struct Row {
        s16 bar_w, pad;
        u32 centre, text_w;
        s16 left_x, right_x;
    };
    const Row rows[] = {
        {128, 2, 25, 20, 22, 86},   // centred on a quarter and three quarters of the width
        {128, 2, 25, 70, 2, 58},    // wider than twice the centre: the left starts at the padding
        {128, 0, 25, 64, 0, 64},    // exactly twice the centre: at 0 and against the right edge
        {128, 2, 25, 100, 2, 28},   // the right label would pass the edge: it ends at the edge
        {240, 2, 30, 40, 52, 148},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(scr_softkey_left_x(r.bar_w, r.pad, r.centre, r.text_w), r.left_x) << r.text_w;
        EXPECT_EQ(scr_softkey_right_x(r.bar_w, r.centre, r.text_w), r.right_x) << r.text_w;
        EXPECT_LE(scr_softkey_right_x(r.bar_w, r.centre, r.text_w) + static_cast<s32>(r.text_w),
                  r.bar_w);
    }
}

void paint_white(PwGC *gc) {
    static const PwColour paper = {0xFF, 0xFF, 0xFF};
    gc->pen = &paper;
    pw_gc_fill_rect(gc, 0, 0, gc->window->width, gc->window->height);
}

class SoftKeyBarRenderTest : public BaseLibTest {
  protected:
    void SetUp() override {
        BaseLibTest::SetUp();
        pw_region_pool_init();
        db_init(true);
    }

    // The bar's window at the bottom of the display with the record filled by fill().
    template <typename Fill>
    std::vector<bool> render(u16 w, u16 h, const DisplayProfile *profile, const char *name,
                             Fill fill, s16 *bar_y = nullptr) {
        render::Scene scene(w, h, profile);
        const PwWindow &root = scene.display.root;
        const s16 bh = static_cast<s16>(
            std::max(uisvc_font_height(&root, SCR_SOFTKEY_LABEL_FONT),
                     uisvc_font_height(&root, SCR_SOFTKEY_ARROW_FONT)) +
            2 * uisvc_text_pad(&root));
        UiScreenHead head{};
        PwWindow *screen = scr_window_create(&scene.display.root, 0, 0, static_cast<s16>(w),
                                             static_cast<s16>(h), &head, sizeof(UiScreenHead));
        EXPECT_NE(screen, nullptr);
        if (screen == nullptr) return {};
        screen->paint_proc = paint_white;
        pw_window_map(screen);
        head.screen_kind = SCR_SOFTKEY_BAR_KIND;
        PwWindow *bar = scr_window_create(&scene.display.root, 0, static_cast<s16>(h - bh),
                                          static_cast<s16>(w), bh, &head, sizeof(SoftKeyBar));
        EXPECT_NE(bar, nullptr);
        if (bar == nullptr) return {};
        SoftKeyBar *r = reinterpret_cast<SoftKeyBar *>(scr_head(bar));
        r->head.background_colour = 0;
        r->head.foreground_colour = 1;
        r->override_background = SCR_SOFTKEY_NO_OVERRIDE;
        fill(r);
        bar->paint_proc = scr_softkey_bar_paint;
        pw_window_map(bar);
        pw_display_refresh(&scene.display);
        if (bar_y != nullptr) *bar_y = static_cast<s16>(h - bh);
        std::vector<bool> px = scene.pixels();
        if (name != nullptr) render::finish(scene, RENDER_GOLDEN_DIR, RENDER_OUT_DIR, name);
        pw_window_destroy(bar);
        pw_window_destroy(screen);
        return px;
    }
};

void label(SoftKeyLabel *l, const char *text) {
    l->colour = 1;
    std::strncpy(l->text, text, sizeof l->text - 1);
}

u32 dark(const std::vector<bool> &px, u32 w, u32 x0, u32 x1, u32 y0, u32 y1) {
    u32 n = 0;
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x < x1; ++x) n += px[y * w + x] ? 1 : 0;
    return n;
}

TEST_F(SoftKeyBarRenderTest, NothingToShowLeavesTheBackground) {
    const std::vector<bool> px = render(128, 60, &display_profile_mono, nullptr, [](SoftKeyBar *) {});
    EXPECT_EQ(dark(px, 128, 0, 128, 0, 60), 0u);
    // An override background of ink fills the whole bar.
    s16 y = 0;
    const std::vector<bool> inked = render(
        128, 60, &display_profile_mono, nullptr, [](SoftKeyBar *r) { r->override_background = 1; }, &y);
    EXPECT_EQ(dark(inked, 128, 0, 128, static_cast<u32>(y), 60), 128u * static_cast<u32>(60 - y));
    EXPECT_EQ(dark(inked, 128, 0, 128, 0, static_cast<u32>(y)), 0u) << "nothing above the bar";
}

TEST_F(SoftKeyBarRenderTest, TwoLabelsAndBothMarks) {
    s16 y = 0;
    const std::vector<bool> px = render(128, 60, &display_profile_mono, "softkey_two_fields",
                                        [](SoftKeyBar *r) {
                                            label(&r->left, "Menu");
                                            label(&r->right, "Back");
                                            r->left_arrow = 1;
                                            r->right_arrow = 1;
                                        },
                                        &y);
    const u32 top = static_cast<u32>(y);
    EXPECT_GT(dark(px, 128, 0, 50, top, 60), 0u) << "the left label";
    EXPECT_GT(dark(px, 128, 78, 128, top, 60), 0u) << "the right label";
    EXPECT_GT(dark(px, 128, 58, 70, top, top + 6), 0u) << "the upper mark";
    EXPECT_GT(dark(px, 128, 58, 70, top + 6, 60), 0u) << "the lower mark";
    // One mark alone: only its half of the middle.
    const std::vector<bool> up = render(128, 60, &display_profile_mono, nullptr,
                                        [](SoftKeyBar *r) { r->left_arrow = 1; });
    EXPECT_GT(dark(up, 128, 58, 70, top, top + 6), 0u);
    EXPECT_EQ(dark(up, 128, 58, 70, top + 6, 60), 0u);
}

TEST_F(SoftKeyBarRenderTest, FourFieldsMiddleTextAndKeyMark) {
    const DisplayProfile *colour = &display_profile_colour;
    render(240, 180, colour, "softkey_four_middle", [](SoftKeyBar *r) {
        label(&r->left, "Menu");
        label(&r->right, "Back");
        label(&r->middle, "Zone 1");
    });
    s16 y = 0;
    const std::vector<bool> px = render(240, 180, colour, "softkey_four_key_mark",
                                        [](SoftKeyBar *r) {
                                            r->key_labels_shown = 1;
                                            r->key2.mark = 1;
                                            std::strcpy(r->key3.text, "Scan");
                                        },
                                        &y);
    const u32 top = static_cast<u32>(y);
    EXPECT_GT(dark(px, 240, 60, 120, top, 180), 0u) << "key 2's mark without a text";
    EXPECT_GT(dark(px, 240, 120, 180, top, 180), 0u) << "key 3's text";
    EXPECT_EQ(dark(px, 240, 0, 60, top, 180), 0u) << "no left label";
}

}  // namespace
