// tests/ui/screens/home_mirror_render_test.cpp: the home screen's main area on a display mirrored
// by drawing commands. Drawn locally first; then, with mirroring on, the same refresh draws
// nothing locally and gives op 0, the commands and op 1 to the PERS task; a colour head's
// stand-in that draws each command again with the command's clip, pen and font gives the local
// image pixel for pixel. Cases: one line, two lines, a line with its number, the number in its
// inverted box, a lower line split by the box mark.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hooks/heap.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "tests/ui/render_harness.h"
#include "ui/engine/uisvc_draw_mirror.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/screens/home/home_screen.h"

namespace {

constexpr s16 kTop = 12;
constexpr s16 kHeight = 36;

struct Case {
    const char *name;
    u8 single_line;
    const char *upper;
    const char *lower;
    const char *number;
    u8 upper_tagged;
};

const Case kCases[] = {
    {"one line", 1, "Zone 1", "", "", 0},
    {"two lines", 0, "Zone 1", "Channel 7", "", 0},
    {"number", 1, "Channel 7", "", "12", 0},
    {"number box", 1, "A rather long channel", "", "1234", 1},
    {"lower box", 0, "Zone 1", "Talk\x12TG 5", "", 0},
};

class HomeMirrorRenderTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        pw_region_pool_init();
    }

    // The main area of the case painted in a full refresh, framed by op 0 and op 1 while the
    // display is mirrored (as the screen manager frames its refreshes); the frame that results.
    static std::vector<bool> refresh(const Case &c) {
        render::Scene scene(128, 60, &display_profile_mono);
        std::memset(fb1_buffer(), 0, fb1_size());
        MainAreaRecord record{};
        record.head.background_colour = 0;
        record.head.foreground_colour = 1;
        record.single_line = c.single_line;
        std::strcpy(record.upper_text, c.upper);
        std::strcpy(record.lower_text, c.lower);
        std::strcpy(record.number_text, c.number);
        record.upper_flags[1] = c.upper_tagged;
        PwWindow area{};
        pw_window_create(&scene.display.root, 0, kTop, 128, kHeight, &area);
        area.user = &record;
        area.paint_proc = main_area_paint;
        pw_window_map(&area);  // its first paint is the window library's, before the refresh
        run();
        pers_.clear();
        const bool mirrored = uisvc_draw_mirror_active() != 0;
        if (mirrored) {
            uimsg_draw_begin();
        }
        pw_display_refresh(&scene.display);
        if (mirrored) {
            uimsg_draw_end();
        }
        return scene.pixels();
    }

    // The colour head's side, as little as it takes: each command drawn again on its own display
    // through a context at the display's origin with the command's clip, pen and font slot.
    static std::vector<bool> head_draws(const std::vector<Bytes> &commands) {
        render::Scene scene(128, 60, &display_profile_mono);
        std::memset(fb1_buffer(), 0, fb1_size());
        PwWindow whole{};
        pw_window_create(&scene.display.root, 0, 0, 128, 60, &whole);
        pw_window_map(&whole);
        pw_display_refresh(&scene.display);
        PwGC gc{};
        EXPECT_EQ(pw_create_gc(&whole, nullptr, &gc), 1);
        for (const Bytes &m : commands) {
            const auto at = [&](u32 o) { return static_cast<s16>(be16(m, o)); };
            gc.origin_x = 0;
            gc.origin_y = 0;
            gc.clip_bounds = PwRect{at(16), at(18), at(20), at(22)};
            const PwColour pen = {m[32], m[33], m[34]};
            gc.pen = &pen;
            const u32 font = be32(m, 36);
            gc.font = font != 0 ? uisvc_profile_font(&display_profile_mono, font) : nullptr;
            switch (be32(m, 12)) {
            case UIMSG_DRAW_OP_FILL: pw_gc_fill_rect(&gc, at(24), at(26), at(28), at(30)); break;
            case UIMSG_DRAW_OP_RECT: pw_gc_draw_rect(&gc, at(24), at(26), at(28), at(30)); break;
            case UIMSG_DRAW_OP_LINE: pw_gc_draw_line(&gc, at(24), at(26), at(28), at(30)); break;
            case UIMSG_DRAW_OP_TEXT: {
                u32 n = 0;
                u32 *codes = uisvc_text_to_codes(reinterpret_cast<const char *>(m.data() + 41), &n);
                if (codes != nullptr) {
                    pw_gc_draw_text(&gc, at(24), at(26), codes);
                    mem_free(codes);
                }
                break;
            }
            default: break;
            }
        }
        pw_release_gc(&gc);
        return scene.pixels();
    }
};

TEST_F(HomeMirrorRenderTest, TheHeadDrawsTheLocalImageFromTheCommandsOfARefresh) {
    std::vector<std::vector<bool>> local;
    for (const Case &c : kCases) {
        local.push_back(refresh(c));
    }
    uisvc_draw_mirror_enable();  // for the rest of the engine's life
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case &c = kCases[i];
        const std::vector<bool> own = refresh(c);
        run();
        EXPECT_EQ(std::count(own.begin(), own.end(), true), 0) << c.name << ": nothing drawn here";
        const auto commands = sent(pers_, UIMSG_DRAW_COMMAND);
        ASSERT_GE(commands.size(), 3u) << c.name;
        EXPECT_EQ(be32(commands.front(), 12), UIMSG_DRAW_OP_BEGIN) << c.name;
        EXPECT_EQ(be32(commands.back(), 12), UIMSG_DRAW_OP_END) << c.name;
        u32 texts = 0;
        for (const Bytes &m : commands) {
            texts += be32(m, 12) == UIMSG_DRAW_OP_TEXT ? 1 : 0;
        }
        EXPECT_GE(texts, 1u) << c.name;
        EXPECT_EQ(head_draws(commands), local[i]) << c.name << ": the head's image differs";
        EXPECT_GT(std::count(local[i].begin(), local[i].end(), true), 0) << c.name;
    }
}

}  // namespace
