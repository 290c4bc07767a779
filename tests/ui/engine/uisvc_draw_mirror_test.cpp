// tests/ui/engine/uisvc_draw_mirror_test.cpp: display mirroring by drawing commands with fixed
// bytes: begin and end carry nothing but the op; a line moved by the context's origin; the ops of
// the shapes with their c and d; a text's font code (slot 1..12, else 0) and a long text cut at a
// character boundary with its copied length; the text list's bounds (no start, a 21st item, an
// empty send); the screens' drawing routines describe instead of drawing once mirroring is on.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uisvc_draw_mirror.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_draw.h"

namespace {

const PwColour kPen = {0x21, 0x8E, 0xE6};

class UisvcDrawMirrorTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        display_.fonts = uisvc_profile_select(128, 60, 1.0f);
        window_.display = &display_;
        gc_.window = &window_;
        gc_.origin_x = 20;
        gc_.origin_y = 30;
        gc_.clip_bounds = PwRect{1, 2, 100, 50};
        gc_.pen = &kPen;
    }
    static std::vector<Bytes> commands() { return sent(pers_, UIMSG_DRAW_COMMAND); }
    static s16 s16_at(const Bytes &m, u32 at) { return static_cast<s16>(be16(m, at)); }
    PwDisplay display_{};
    PwWindow window_{};
    PwGC gc_{};
};

TEST_F(UisvcDrawMirrorTest, BeginAndEndCarryOnlyTheirOp) {
    uimsg_draw_begin();
    uimsg_draw_end();
    run();
    const auto c = commands();
    ASSERT_EQ(c.size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        ASSERT_EQ(c[i].size(), UIMSG_DRAW_COMMAND_BYTES);
        EXPECT_EQ(be32(c[i], 12), i);
        EXPECT_EQ(c[i][8], c[i][10]) << "own node to own node";
        EXPECT_EQ(c[i][9], 0);
        EXPECT_EQ(Bytes(c[i].begin() + 16, c[i].end()), Bytes(UIMSG_DRAW_COMMAND_BYTES - 16, 0));
    }
}

TEST_F(UisvcDrawMirrorTest, ShapesCarryTheClipTheMovedPositionAndThePen) {
    struct Case {
        const char *what;
        void (*draw)(const PwGC *);
        u32 op;
        s16 a, b, c, d;
    };
    const Case cases[] = {
        {"line (0,0)-(10,5)", [](const PwGC *g) { uimsg_draw_line(g, 0, 0, 10, 5); },
         UIMSG_DRAW_OP_LINE, 20, 30, 30, 35},
        {"rect", [](const PwGC *g) { uimsg_draw_rect(g, 1, 2, 30, 8); }, UIMSG_DRAW_OP_RECT, 21, 32,
         30, 8},
        {"fill", [](const PwGC *g) { uimsg_fill_rect(g, -25, 0, 4, 3); }, UIMSG_DRAW_OP_FILL, -5,
         30, 4, 3},
        {"circle", [](const PwGC *g) { uimsg_draw_circle(g, 5, 5, 4); }, UIMSG_DRAW_OP_CIRCLE, 25,
         35, 4, 0},
        {"triangle", [](const PwGC *g) { uimsg_draw_triangle(g, 0, 1, 7, 1); },
         UIMSG_DRAW_OP_TRIANGLE, 20, 31, 7, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        pers_.clear();
        k.draw(&gc_);
        run();
        const auto c = commands();
        ASSERT_EQ(c.size(), 1u);
        const Bytes &m = c[0];
        EXPECT_EQ(be32(m, 12), k.op);
        EXPECT_EQ(s16_at(m, 16), 1);
        EXPECT_EQ(s16_at(m, 18), 2);
        EXPECT_EQ(s16_at(m, 20), 100);
        EXPECT_EQ(s16_at(m, 22), 50);
        EXPECT_EQ(s16_at(m, 24), k.a);
        EXPECT_EQ(s16_at(m, 26), k.b);
        EXPECT_EQ(s16_at(m, 28), k.c);
        EXPECT_EQ(s16_at(m, 30), k.d);
        EXPECT_EQ(Bytes(m.begin() + 32, m.begin() + 35), (Bytes{0x21, 0x8E, 0xE6}));
        EXPECT_EQ(be32(m, 36), 0u);
        EXPECT_EQ(m[40], 0);
        EXPECT_EQ(m[41], 0);
    }
}

TEST_F(UisvcDrawMirrorTest, TextsCarryTheirFontSlotAndACutTextWithItsLength) {
    gc_.font = display_.fonts->fonts[0];  // slot 1
    uimsg_draw_text(&gc_, 2, 9, "Zone 1");
    gc_.font = nullptr;
    // 99 ASCII bytes and a two-byte character: the character does not fit the 100 bytes.
    const std::string long_text = std::string(99, 'a') + "\xC3\xA9" + "tail";
    uimsg_draw_text(&gc_, 0, 0, long_text.c_str());
    run();
    const auto c = commands();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(be32(c[0], 12), UIMSG_DRAW_OP_TEXT);
    EXPECT_EQ(s16_at(c[0], 24), 22);
    EXPECT_EQ(s16_at(c[0], 26), 39);
    EXPECT_EQ(be32(c[0], 28), 0u) << "c and d are 0";
    EXPECT_EQ(be32(c[0], 36), 1u);
    EXPECT_EQ(c[0][40], 6);
    EXPECT_STREQ(reinterpret_cast<const char *>(c[0].data() + 41), "Zone 1");
    EXPECT_EQ(be32(c[1], 36), 0u) << "no font of the slots";
    EXPECT_EQ(c[1][40], 99);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(c[1].data() + 41)), std::string(99, 'a'));
}

TEST_F(UisvcDrawMirrorTest, TheTextListIsBoundedAndSentOnlyWithItems) {
    // This binary's first start comes below: before it an add and a send are recorded.
    evlog_test_clear();
    uisvc_text_list_add(&gc_, 0, 0, 'x');
    EXPECT_TRUE(evlog_test_seen(UISVC_TEXT_LIST_EVLOG_NO_LIST));
    uisvc_text_list_send();
    EXPECT_TRUE(evlog_test_seen(UISVC_TEXT_LIST_EVLOG_SEND_NO_LIST));

    uisvc_text_list_start(&gc_);
    uisvc_text_list_send();
    run();
    EXPECT_TRUE(sent(pers_, UIMSG_DRAW_TEXT_LIST).empty()) << "an empty list sends nothing";

    for (u32 i = 0; i < UISVC_TEXT_LIST_ITEMS; ++i) {
        uisvc_text_list_add(&gc_, static_cast<s32>(i), 1, 40 + i);
    }
    EXPECT_FALSE(evlog_test_seen(UISVC_TEXT_LIST_EVLOG_FULL));
    uisvc_text_list_add(&gc_, 0, 0, 99);
    EXPECT_TRUE(evlog_test_seen(UISVC_TEXT_LIST_EVLOG_FULL));
    uisvc_text_list_send();
    run();
    const auto l = sent(pers_, UIMSG_DRAW_TEXT_LIST);
    ASSERT_EQ(l.size(), 1u);
    ASSERT_EQ(l[0].size(), UIMSG_DRAW_TEXT_LIST_BYTES);
    EXPECT_EQ(s16_at(l[0], 12), 1);
    EXPECT_EQ(s16_at(l[0], 18), 50);
    EXPECT_EQ(l[0][20], UISVC_TEXT_LIST_ITEMS);
    const u32 last = 24 + 16 * (UISVC_TEXT_LIST_ITEMS - 1);
    EXPECT_EQ(Bytes(l[0].begin() + last + 4, l[0].begin() + last + 7), (Bytes{0x21, 0x8E, 0xE6}));
    EXPECT_EQ(s16_at(l[0], last + 8), 20 + 19);
    EXPECT_EQ(s16_at(l[0], last + 10), 31);
    EXPECT_EQ(be32(l[0], last + 12), 40u + 19);
}

TEST_F(UisvcDrawMirrorTest, TheScreensDescribeInsteadOfDrawingOnceMirroringIsOn) {
    scr_fill_rect(&gc_, 0, 0, 4, 4);
    run();
    EXPECT_TRUE(commands().empty() || !uisvc_draw_mirror_active());
    uisvc_draw_mirror_enable();
    pers_.clear();
    scr_fill_rect(&gc_, 0, 0, 4, 4);
    scr_draw_wedge_left(&gc_, 10, 0, 3, 6);
    scr_draw_text(&gc_, 1, 8, "Hi");
    run();
    const auto c = commands();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(be32(c[0], 12), UIMSG_DRAW_OP_FILL);
    EXPECT_EQ(be32(c[1], 12), UIMSG_DRAW_OP_TRIANGLE);
    EXPECT_EQ(s16_at(c[1], 28), 6) << "one line per row";
    EXPECT_EQ(s16_at(c[1], 30), 1);
    EXPECT_EQ(be32(c[2], 12), UIMSG_DRAW_OP_TEXT);
}

}  // namespace
