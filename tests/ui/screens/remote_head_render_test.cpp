// tests/ui/screens/remote_head_render_test.cpp: every drawing operation the screens' drawing
// routines can mirror, drawn once locally on the monochrome display and once as the drawing
// commands and the text list they become, carried over the head link to the simulator's colour
// head (sim/remote_head.h): texts, outlines, lines, fills, filled circles, both wedges and single
// glyphs of a list, in a window whose origin is not the display's and whose bounds clip a circle,
// a line and a text. The head's picture is the local one in its palette, pixel for pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "services/head_link.h"
#include "sim/remote_head.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "tests/ui/render_harness.h"
#include "ui/engine/uisvc_draw_mirror.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/screens/scr_draw.h"

namespace {

constexpr u16 W = 128, H = 60;

class RemoteHeadRenderTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        pw_region_pool_init();
    }
    void TearDown() override {
        sim::remote_head::detach();
        UiEngineTest::TearDown();
    }

    // The shapes in a window at (6, 3), 110 x 50: what is drawn past its edges is clipped.
    static std::vector<bool> draw() {
        render::Scene scene(W, H, &display_profile_mono);
        std::memset(fb1_buffer(), 0, fb1_size());
        PwWindow area{};
        pw_window_create(&scene.display.root, 6, 3, 110, 50, &area);
        pw_window_map(&area);
        pw_display_refresh(&scene.display);
        PwGC gc{};
        EXPECT_EQ(pw_create_gc(&area, nullptr, &gc), 1);
        uisvc_gc_set_font(&gc, 1);
        const bool mirrored = uisvc_draw_mirror_active() != 0;
        if (mirrored) {
            uimsg_draw_begin();
        }
        scr_draw_text(&gc, 2, 10, "Zone 1");
        scr_draw_text(&gc, 90, 48, "cut off");  // past the right and bottom edges
        scr_draw_rect(&gc, 1, 14, 40, 12);
        scr_fill_rect(&gc, 4, 17, 10, 6);
        scr_draw_line(&gc, 0, 30, 30, 45);
        scr_draw_line(&gc, 60, 5, 130, 20);  // leaves the window
        scr_draw_line(&gc, 45, 30, 45, 48);
        scr_fill_circle(&gc, 60, 38, 7);
        scr_fill_circle(&gc, 105, 2, 6);  // over the top and right edges
        scr_draw_wedge_right(&gc, 75, 26, 0, 9);
        scr_draw_wedge_left(&gc, 95, 26, 0, 9);
        const u32 glyphs[] = {'A', '7', 0x25A1};
        if (mirrored) {
            uisvc_text_list_start(&gc);
            for (u32 i = 0; i < 3; ++i) {
                uisvc_text_list_add(&gc, 50 + 8 * static_cast<s32>(i), 12, glyphs[i]);
            }
            uisvc_text_list_send();
            uimsg_draw_end();
        } else {
            for (u32 i = 0; i < 3; ++i) {
                const u32 one[2] = {glyphs[i], 0};
                scr_draw_codepoints(&gc, static_cast<s16>(50 + 8 * i), 12, one);
            }
        }
        pw_release_gc(&gc);
        return scene.pixels();
    }
};

TEST_F(RemoteHeadRenderTest, TheHeadDrawsEveryMirroredOperationAsTheLocalDisplayDoes) {
    const std::vector<bool> local = draw();
    ASSERT_GT(std::count(local.begin(), local.end(), true), 200);

    sim::remote_head::attach({W, H, 7}, "");
    uisvc_draw_mirror_enable();
    pers_.clear();
    const std::vector<bool> own = draw();
    run();
    EXPECT_EQ(std::count(own.begin(), own.end(), true), 0) << "nothing drawn locally";
    u32 carried = 0;
    for (const Bytes &m : pers_) {
        const auto *msg = reinterpret_cast<const TaskMessage *>(m.data());
        if (msg->id == UIMSG_DRAW_COMMAND || msg->id == UIMSG_DRAW_TEXT_LIST) {
            head_link_carry(msg);
            ++carried;
        }
    }
    EXPECT_EQ(sent(pers_, UIMSG_DRAW_TEXT_LIST).size(), 1u);
    EXPECT_EQ(sim::remote_head::commands(), carried);
    EXPECT_EQ(sim::remote_head::unknown_ops(), 0u);
    EXPECT_EQ(sim::remote_head::refreshes(), 1u);

    const std::vector<sim::remote_head::Rgb> head = sim::remote_head::picture();
    const sim::remote_head::Rgb black{0, 0, 0}, white{0xFF, 0xFF, 0xFF};
    u32 wrong = 0, other = 0;
    for (u32 i = 0; i < u32{W} * H; ++i) {
        other += head[i] == black || head[i] == white ? 0 : 1;
        if ((head[i] == black) != local[i] && wrong++ == 0) {
            ADD_FAILURE() << "first difference at " << i % W << "," << i / W;
        }
    }
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
