// tests/ui/engine/ui_start_check_test.cpp: the start check. Flag 0 reports the plain start (0x1CBE
// value 10) at once without a timer; otherwise the check runs 2000 ms later: the boot mode '+'
// asks with 9 (also with key 18 held), key 18 held with 8, neither reports 10. The radio side's
// answer counts only while asked: acceptance starts UI event 16 and the special state, refusal
// beeps.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "runtime/task.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine_ops.h"

namespace {
char g_mode = '-';
bool g_key18 = false;
std::vector<u32> g_notices;
std::vector<std::pair<u8, u32>> g_events;  // (start, code); code 6's beep as (0, 6)
}  // namespace

extern "C" {
char __wrap__Z18sys_boot_mode_charv() { return g_mode; }
u8 __wrap__Z14ui_pressed_keyj(u32 key) { return key == 18 && g_key18 ? 1 : 0; }
void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) { g_events.emplace_back(start, code); }
void __wrap__Z19ui_post_event_code6v() { g_events.emplace_back(0, 6); }
}

namespace {

class UiStartCheckTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        g_mode = '-';
        g_key18 = false;
        g_notices.clear();
        g_events.clear();
    }
    // The values of the 0x1CBE messages the PERS task was sent.
    static std::vector<u32> reports() {
        std::vector<u32> out;
        for (const Bytes &m : pers_) {
            if (host_u16(m, 2) == 0x1CBE) {
                out.push_back(uimsg_u32_of(m, 12));
            }
        }
        return out;
    }
    static u32 uimsg_u32_of(const Bytes &m, u32 at) {
        return u32{m[at]} << 24 | u32{m[at + 1]} << 16 | u32{m[at + 2]} << 8 | m[at + 3];
    }
    template <typename F>
    static void in_engine(F f) {
        static std::function<void()> g;
        g = f;
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { g(); });
        run();
    }
};

TEST_F(UiStartCheckTest, TheReportAndTheNoticeFollowTheBootModeAndKey18) {
    const struct {
        u32 flag;
        char mode;
        bool key18;
        u32 value;
        u32 notices;
    } cases[] = {
        {0, '+', true, 10, 0},  // flag 0: the plain start at once, nothing checked
        {1, '-', false, 10, 0},
        {1, '+', false, 9, 1},
        {1, '+', true, 9, 1},  // both signs: the boot mode wins
        {1, '-', true, 8, 1},
    };
    for (const auto &c : cases) {
        pers_.clear();
        g_notices.clear();
        g_mode = c.mode;
        g_key18 = c.key18;
        in_engine([&c] { ui_start_check_begin(c.flag); });
        if (c.flag != 0) {
            advance_ms(1990);
            run();
            EXPECT_TRUE(reports().empty()) << "nothing before 2000 ms, mode " << c.mode;
            advance_ms(30);
            run();
        }
        EXPECT_EQ(reports(), std::vector<u32>{c.value}) << c.flag << " " << c.mode << " " << c.key18;
        EXPECT_EQ(g_notices.size(), c.notices);
        if (c.notices != 0) {
            EXPECT_EQ(g_notices[0], 291u);
            in_engine([] { ui_start_check_reply(0); });  // back to idle for the next case
        }
    }
}

TEST_F(UiStartCheckTest, OnlyAnAnswerToTheQuestionCounts) {
    in_engine([] { ui_start_check_reply(1); });  // not asked: nothing
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(u32{ui_start_check_accepted()}, 0u);
    g_key18 = true;
    in_engine([] { ui_start_check_begin(1); });
    in_engine([] { ui_start_check_reply(1); });  // pending, not yet asked: nothing
    EXPECT_TRUE(g_events.empty());
    advance_ms(2020);
    run();
    in_engine([] { ui_start_check_reply(1); });
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 16}}));
    EXPECT_EQ(u32{ui_start_check_accepted()}, 1u);
    in_engine([] { ui_start_check_reply(0); });  // accepted: a later answer changes nothing
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_EQ(u32{ui_start_check_accepted()}, 1u);
}

}  // namespace
