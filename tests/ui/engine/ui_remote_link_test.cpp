// tests/ui/engine/ui_remote_link_test.cpp: the remote screen link's requests with fixed bytes: a
// connect answered with 0x1CDC and the screen layer's switch; a second requester while the
// connect is pending answered 0x1CDC then 0x1CDD status 2, the first peer kept; the screen
// layer's answer reported once; status, start and stop taken only from the peer (the requester
// is the source bytes 10 and 11, not the destination); a text report cut at 130 bytes with its
// copied length; after the stop nothing goes out; the screen and kind code tables' edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board/platform_table.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_remote.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_position.h"
#include "ui/screens/scr_window.h"

namespace {

class UiRemoteLinkTest : public UiEngineTest {
  protected:
    // 0x1CDB as a node sends it: this unit as destination (8, 9), the requester as source.
    static void request(u8 node, u8 sub, u16 command) {
        UiMessageBuf<16> m(0x1CDB);
        m.address(board_local_platform(), 0, node, sub);
        m.put32(12, command);
        ui_on_msg_1cdb(m.msg());
        run();
    }
    static std::vector<Bytes> to_node(u16 id, u8 node) {
        std::vector<Bytes> out;
        for (const Bytes &m : sent(pers_, id)) {
            if (m[8] == node) {
                out.push_back(m);
            }
        }
        return out;
    }
};

TEST_F(UiRemoteLinkTest, OnlyThePeerStartsAndStopsTheLinkAndASecondConnectIsRefused) {
    ui_mirror_peer_own();
    request(7, 2, 0);
    ASSERT_EQ(to_node(0x1CDC, 7).size(), 1u);
    EXPECT_EQ(to_node(0x1CDC, 7)[0][9], 2);
    EXPECT_EQ(to_node(0x1CDC, 7)[0][10], board_local_platform());
    EXPECT_EQ(ui_remote_peer_get(), 0x0702);
    ASSERT_EQ(sent(engine_, UIENG_MSG_REMOTE_LINK_SWITCH).size(), 1u);
    EXPECT_EQ(sent(engine_, UIENG_MSG_REMOTE_LINK_SWITCH)[0][8], 1);
    EXPECT_EQ(scr_text_report_enabled(), 1);

    request(9, 0, 0);
    EXPECT_EQ(to_node(0x1CDC, 9).size(), 1u);
    const auto refused = to_node(0x1CDD, 9);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(be16(refused[0], 12), 2u);
    EXPECT_EQ(ui_remote_peer_get(), 0x0702) << "the first peer stays";

    ui_remote_connect_done(0);
    ui_remote_connect_done(0);
    run();
    ASSERT_EQ(to_node(0x1CDD, 7).size(), 1u) << "reported once";
    EXPECT_EQ(be16(to_node(0x1CDD, 7)[0], 12), 0u);

    evlog_test_clear();
    request(9, 0, 3);
    request(7, 3, 2);  // the peer's node with another sub-address
    EXPECT_EQ(ui_remote_state_get() & 2u, 0u) << "not the peer: ignored";
    EXPECT_TRUE(evlog_test_seen(UI_REMOTE_EVLOG_NOT_PEER));
    request(7, 2, 2);
    EXPECT_EQ(ui_remote_state_get() & 2u, 2u);

    request(7, 2, 3);
    EXPECT_EQ(ui_remote_state_get() & 2u, 0u);
    EXPECT_EQ(to_node(0x1CDD, 7).size(), 2u) << "the stop reports to the peer";
    EXPECT_EQ(ui_remote_peer_get(), 0u);
    EXPECT_EQ(scr_text_report_enabled(), 0);
    pers_.clear();
    ui_remote_send_text(3, "after the stop", 1, 2);
    ui_remote_send_item(3, 0x41, 1, 2);
    EXPECT_EQ(ui_remote_screen_begin(nullptr), 0);
    run();
    EXPECT_TRUE(pers_.empty());
}

TEST_F(UiRemoteLinkTest, ATextReportIsCutAt130BytesWithItsCopiedLength) {
    request(7, 0, 0);
    pers_.clear();
    const std::string long_text(200, 'x');
    ui_remote_send_text(5, long_text.c_str(), 10, 20);
    ui_remote_send_item(12, 0x2A, 3, 4);
    run();
    const auto texts = sent(pers_, 0x1CDF);
    ASSERT_EQ(texts.size(), 1u);
    const Bytes &t = texts[0];
    ASSERT_EQ(t.size(), 152u);
    EXPECT_EQ(be16(t, 12), 0u);
    EXPECT_EQ(be16(t, 14), 10u);
    EXPECT_EQ(be16(t, 16), 20u);
    EXPECT_EQ(be16(t, 18), 5u);
    EXPECT_EQ(t[20], 130);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(t.data()) + 21), long_text.substr(0, 130));
    const auto items = sent(pers_, 0x1CDE);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].size(), 20u);
    EXPECT_EQ(be16(items[0], 12), 3u);
    EXPECT_EQ(be16(items[0], 14), 4u);
    EXPECT_EQ(be16(items[0], 16), 12u);
    EXPECT_EQ(items[0][18], 0x2A);
    request(7, 0, 3);
}

// A position dialog describes itself: its three painted lines in one 0x1D20.
TEST_F(UiRemoteLinkTest, APositionScreenSendsItsPaintedLines) {
    request(7, 0, 0);
    request(7, 0, 2);
    pers_.clear();
    ScrPosState &st = scr_pos_state();
    std::snprintf(st.mirror_title, sizeof st.mirror_title, "%s", "Unit positionValid");
    std::snprintf(st.mirror_line2, sizeof st.mirror_line2, "%s", "Alpha");
    std::snprintf(st.mirror_line3, sizeof st.mirror_line3, "%s", "4321");
    UiScreenHead head{};
    head.screen_id = 270;
    head.screen_kind = 7;
    scr_pos_remote_send(&head);
    run();
    const auto screens = to_node(0x1D20, 7);
    ASSERT_EQ(screens.size(), 1u);
    const Bytes &b = screens[0];
    EXPECT_EQ(be32(b, 12), ui_remote_screen_code(270));
    EXPECT_EQ(be32(b, 16), ui_remote_kind_code(7));
    EXPECT_EQ(b[20], 18);
    EXPECT_EQ(b[21], 5);
    EXPECT_EQ(b[22], 4);
    EXPECT_EQ(b[23], 27);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data()) + 24, 27),
              "Unit positionValidAlpha4321");
    request(7, 0, 3);
}

TEST(UiRemoteCodes, ScreenAndKindCodes) {
    const std::pair<u32, u32> screens[] = {{0, 0},   {2, 1},   {3, 2},   {4, 4},   {15, 15},
                                           {16, 18}, {20, 22}, {21, 336}, {22, 23}, {85, 86},
                                           {444, 0}};
    for (const auto &[t, code] : screens) {
        EXPECT_EQ(ui_remote_screen_code(t), code) << t;
    }
    const u32 kinds[] = {0, 0, 1, 2, 3, 13, 6, 7, 8, 9, 10, 11, 12};
    for (u32 k = 0; k < 13; ++k) {
        EXPECT_EQ(ui_remote_kind_code(k), kinds[k]) << k;
    }
}

}  // namespace
