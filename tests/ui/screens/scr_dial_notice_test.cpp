// tests/ui/screens/scr_dial_notice_test.cpp: the home screen's reaction to the radio's dial
// answer 0x1C3D (its tag in the first byte, its code in the second word): code 11 is the
// accept tone; 13, another code and 0 show their notices with the error tone. The answer's tag
// never counts as its code. UI events and notices are recorded by wrappers.
#include <vector>

#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_entry.h"

namespace {

std::vector<u32> g_tones;  // 5 accept, 6 error
std::vector<u32> g_notices;

}  // namespace

extern "C" void __wrap__Z19ui_post_event_code5v(void) { g_tones.push_back(5); }
extern "C" void __wrap__Z19ui_post_event_code6v(void) { g_tones.push_back(6); }
extern "C" void __wrap__Z18scr_notice_refreshj(u32 text) { g_notices.push_back(text); }
extern "C" u32 __wrap__Z25ui_param_radio_kind_not_1v(void) { return 1; }

namespace {

class ScrDialNoticeTest : public UiEngineTest {};

TEST_F(ScrDialNoticeTest, TheCodeInTheSecondWordDecidesToneAndNotice) {
    struct Case {
        u8 tag;
        u32 code;
        u32 tone;
        std::vector<u32> notices;
    } cases[] = {
        {7, 11, 5, {}},
        {0, 11, 5, {}},
        {7, 13, 6, {991}},
        {7, 4, 6, {86}},
        {7, 0, 6, {381}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        g_tones.clear();
        g_notices.clear();
        UiMessageBuf<uimsg_1c3d::BYTES> m(uimsg_1c3d::ID);
        m.put8(uimsg_1c3d::TAG, c.tag);
        m.put32(uimsg_1c3d::CODE, c.code);
        scr_dial_state_notice(m.msg(), nullptr);
        EXPECT_EQ(g_tones, std::vector<u32>{c.tone});
        EXPECT_EQ(g_notices, c.notices);
    }
}

}  // namespace
