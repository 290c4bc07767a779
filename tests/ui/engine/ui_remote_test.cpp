// tests/ui/engine/ui_remote_test.cpp: the remote function switches: the requests 0x1D18 that
// switching A and B sends (fixed bytes), the flags and notices of each result 0x1D19 (a table),
// function A's report lines with the last caller noted while B was on, and function C's results
// 0x1D42 per head. The notices, the report dialog and the UI texts are stood in for (wrapped).
#include "ui/engine/ui_remote.h"

#include <string>
#include <tuple>
#include <vector>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_call.h"

namespace {

std::vector<u32> g_notices;
std::vector<std::string> g_dialog;  // the report dialog's three lines

}  // namespace

extern "C" void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
extern "C" void __wrap__Z21scr_show_dialog_timedjjjPKcS0_S0_(u32 screen, u32, u32, const char *a,
                                                              const char *b, const char *c) {
    g_dialog = {std::to_string(screen), a, b, c};
}
extern "C" u16 __wrap__Z12scr_get_texttPcj(u16 id, char *buffer, u32 size) {
    const std::string t = "T" + std::to_string(id) + " ";
    return static_cast<u16>(str_utf8_lcpy(buffer, t.c_str(), size));
}

namespace {

class UiRemoteTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_remote_reset_for_tests();
        g_notices.clear();
        g_dialog.clear();
    }

    // The codes of the 0x1D18 requests sent since the last call, checking their fixed bytes.
    static std::vector<u32> requests() {
        run();
        std::vector<u32> codes;
        const u8 own = board_local_platform();
        for (const Bytes &m : pers_) {
            EXPECT_EQ(host_u16(m, 2), uimsg_1d18::ID);
            EXPECT_EQ(m.size(), 16u);
            EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 12), (Bytes{own, 0, own, 0}));
            codes.push_back(be32(m, 12));
        }
        pers_.clear();
        return codes;
    }

    static void result(u32 sub_kind, u32 code, u8 hour = 0, u8 minute = 0) {
        UiMessageBuf<uimsg_1d19::BYTES> m(uimsg_1d19::ID);
        m.put32(uimsg_1d19::SUB_KIND, sub_kind);
        m.put32(uimsg_1d19::RESULT, code);
        m.put8(uimsg_1d19::HOUR, hour);
        m.put8(uimsg_1d19::MINUTE, minute);
        ui_remote_on_result(m.msg());
    }
};

// Toggle A while it is on sends only a stop and leaves the flag until the end of A arrives;
// while it is off only a start. Switching B off stops A first.
TEST_F(UiRemoteTest, SwitchingSendsTheRequestsAndFlagsFollowResults) {
    ui_remote_a_toggle();
    EXPECT_EQ(requests(), (std::vector<u32>{0}));
    EXPECT_EQ(ui_remote_a_on(), 0);
    result(0, 0);
    EXPECT_EQ(ui_remote_a_on(), 1);
    ui_remote_a_toggle();
    EXPECT_EQ(requests(), (std::vector<u32>{1}));
    EXPECT_EQ(ui_remote_a_on(), 1);
    ui_remote_a_set(1);  // a restart: stop, then start
    EXPECT_EQ(requests(), (std::vector<u32>{1, 0}));
    result(1, 4);
    EXPECT_EQ(ui_remote_a_on(), 1);
    result(1, 0);
    EXPECT_EQ(ui_remote_a_on(), 0);
    run();
    ASSERT_EQ(engine_.size(), 1u);
    EXPECT_EQ(host_u16(engine_[0], 2), UI_REMOTE_MSG_A_ENDED);
    ui_remote_b_toggle();
    EXPECT_EQ(requests(), (std::vector<u32>{2}));
    ui_remote_b_set(0);
    EXPECT_EQ(requests(), (std::vector<u32>{1, 3}));
}

TEST_F(UiRemoteTest, ResultsSetTheFlagsAndShowTheirNotices) {
    const struct {
        u32 sub_kind, code;
        u8 a_before, b_before, a_after, b_after;
        u32 notice;  // 0: none
    } rows[] = {
        {0, 1, 1, 0, 0, 0, 535}, {0, 3, 1, 0, 0, 0, 537}, {0, 5, 1, 0, 0, 0, 536},
        {0, 9, 1, 0, 0, 0, 533}, {2, 0, 0, 0, 0, 1, 510}, {2, 6, 0, 1, 0, 0, 532},
        {2, 7, 0, 1, 0, 0, 534}, {2, 2, 0, 1, 0, 0, 533}, {3, 0, 0, 1, 0, 0, 511},
        {3, 4, 0, 1, 0, 1, 533}, {4, 0, 1, 1, 1, 1, 0},   {1, 2, 1, 0, 1, 0, 0},
    };
    for (const auto &r : rows) {
        ui_remote_reset_for_tests();
        if (r.a_before != 0) {
            result(0, 0);
        }
        if (r.b_before != 0) {
            result(2, 0);
        }
        g_notices.clear();
        result(r.sub_kind, r.code);
        EXPECT_EQ(ui_remote_a_on(), r.a_after) << r.sub_kind << " " << r.code;
        EXPECT_EQ(ui_remote_b_on(), r.b_after) << r.sub_kind << " " << r.code;
        EXPECT_EQ(g_notices, r.notice != 0 ? std::vector<u32>{r.notice} : std::vector<u32>{})
            << r.sub_kind << " " << r.code;
    }
}

// A's report: the hour without a leading zero, the minute with two digits, and the caller noted
// while B was on (its name, else "ID " and its id text).
TEST_F(UiRemoteTest, ReportLinesCarryTheTimeAndTheLastCaller) {
    UiCallRecord call{};
    call.body[UI_REMOTE_ID_LENGTH] = 4;
    std::memcpy(call.body + UI_REMOTE_ID_TEXT, "1234", 4);
    ui_remote_note_caller(&call);  // B off: not noted
    EXPECT_STREQ(ui_remote_identity_for_tests(), "");
    result(2, 0);
    ui_remote_note_caller(&call);
    EXPECT_STREQ(ui_remote_identity_for_tests(), "ID 1234");
    UiCallRecord nobody{};
    ui_remote_note_caller(&nobody);  // neither name nor id: the last one stays
    EXPECT_STREQ(ui_remote_identity_for_tests(), "ID 1234");
    result(0, 0, 9, 5);
    ASSERT_EQ(g_dialog.size(), 4u);
    EXPECT_EQ(g_dialog, (std::vector<std::string>{"289", "T513 ", "T514 ID 1234", "T515 9:05"}));
    // A name wins over the id text, and a name of 40 bytes is cut to 32.
    UiCallRecord named{};
    named.body[UI_REMOTE_NAME_LENGTH] = 40;
    std::memset(named.body + UI_REMOTE_NAME, 'n', 40);
    ui_remote_note_caller(&named);
    EXPECT_EQ(std::string(ui_remote_identity_for_tests()), std::string(32, 'n'));
    char l1[8], l2[61], l3[61];
    ui_remote_a_report_lines(l1, l2, l3, sizeof l1, sizeof l2, sizeof l3);
    EXPECT_STREQ(l1, "T513 ");
    EXPECT_EQ(std::string(l2), "T514 " + std::string(32, 'n'));
    EXPECT_STREQ(l3, "T515 9:05");
}

TEST_F(UiRemoteTest, FunctionCFollowsItsResultsPerHead) {
    ui_remote_c_on();
    ui_remote_c_off();
    run();
    ASSERT_EQ(pers_.size(), 2u);
    EXPECT_EQ(host_u16(pers_[0], 2), 0x1D41);
    EXPECT_EQ(be32(pers_[0], 12), 1u);
    EXPECT_EQ(be32(pers_[1], 12), 2u);
    const u8 head = ui_current_head() < UI_HEAD_MAX ? ui_current_head() : 0;
    ui_remote_c_result(1, 1, head);  // ignored
    EXPECT_TRUE(g_notices.empty());
    ui_remote_c_result(1, 0, head);
    EXPECT_EQ(g_notices, (std::vector<u32>{796}));
    ui_remote_c_result(3, 0, head);
    ui_remote_c_result(2, 0, head);
    EXPECT_EQ(g_notices, (std::vector<u32>{796, 797}));
    ui_remote_c_result(1, 0, UI_HEAD_MAX);  // no such head
    EXPECT_EQ(g_notices.size(), 2u);
}

}  // namespace
