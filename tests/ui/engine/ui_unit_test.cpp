// tests/ui/engine/ui_unit_test.cpp: the unit commands' result notices of 0x1CFF by code, detail
// and sender, and the window hook that passes only 0x1CFF; the unit record of 0x1CFE (a block of
// kind 3 keeps its kind and first words; names lines). Beeps and notices are recorded (wrapped).
#include "ui/engine/ui_unit.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uimsg_panel.h"
#include "ui/pw/pw_window.h"

namespace {
std::vector<u32> g_beeps;
std::vector<u32> g_notices;
}  // namespace

extern "C" {
void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
void __wrap__Z19ui_post_event_code5v() { g_beeps.push_back(5); }
void __wrap__Z19ui_post_event_code6v() { g_beeps.push_back(6); }
}

namespace {

using Bytes = std::vector<u8>;

class UiUnitTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_unit_reset();
        g_beeps.clear();
        g_notices.clear();
    }
    static Bytes result(u32 code, u8 detail, u8 sender_sub = 0) {
        Bytes b(uimsg_1cff::BYTES, 0);
        const TaskMessage head{static_cast<u16>(b.size()), uimsg_1cff::ID, MSG_KIND_INLINE};
        std::memcpy(b.data(), &head, sizeof head);
        b[9] = sender_sub;
        be32_put(b.data() + uimsg_1cff::RESULT, code);
        b[uimsg_1cff::DETAIL] = detail;
        return b;
    }
    static const TaskMessage *tm(const Bytes &b) {
        return reinterpret_cast<const TaskMessage *>(b.data());
    }
};

TEST_F(UiUnitTest, ResultNoticesByCodeDetailAndSender) {
    struct Case {
        u32 code;
        u8 detail;
        u8 sub;
        bool handled;
        std::vector<u32> beeps;
        std::vector<u32> notices;
    };
    const Case cases[] = {
        {6, 0, 0, true, {5}, {776}},   {7, 1, 0, true, {6}, {691}},  {7, 2, 0, true, {6}, {777}},
        {7, 3, 0, true, {6}, {993}},   {7, 4, 0, true, {6}, {557}},  {7, 5, 0, true, {6}, {530}},
        {8, 0, 0, true, {5}, {779}},   {9, 0, 0, true, {6}, {778}},  {0, 0, 0, true, {}, {456}},
        {0, 0, 4, true, {}, {456}},    {0, 0, 5, true, {}, {}},      {1, 0, 0, true, {}, {454}},
        {1, 0, 0x84, true, {}, {}},    {2, 0, 0x80, true, {}, {458}}, {3, 0, 0, true, {}, {}},
        {4, 0, 0, true, {}, {474}},    {5, 0, 0, true, {}, {475}},   {10, 0, 0, true, {}, {629}},
        {11, 0, 0, false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " detail " << int(c.detail)
                                        << " sub " << int(c.sub));
        g_beeps.clear();
        g_notices.clear();
        EXPECT_EQ(ui_unit_result_notice(tm(result(c.code, c.detail, c.sub))), c.handled);
        EXPECT_EQ(g_beeps, c.beeps);
        EXPECT_EQ(g_notices, c.notices);
    }
    EXPECT_TRUE(evlog_test_seen(UI_UNIT_EVLOG_DETAIL));  // detail 5 of code 7
}

TEST_F(UiUnitTest, TheHookPassesOnlyTheResultMessage) {
    Bytes r = result(6, 0);
    PwEvent e{PW_EV_MESSAGE, nullptr, 0, 0, reinterpret_cast<const UiMessage *>(r.data())};
    EXPECT_TRUE(ui_unit_result_hook(&e));
    EXPECT_EQ(g_notices, std::vector<u32>{776});
    Bytes other = result(6, 0);
    const TaskMessage head{static_cast<u16>(other.size()), 0x1CFE, MSG_KIND_INLINE};
    std::memcpy(other.data(), &head, sizeof head);
    e.message = reinterpret_cast<const UiMessage *>(other.data());
    EXPECT_FALSE(ui_unit_result_hook(&e));
    e.type = 1;
    e.message = reinterpret_cast<const UiMessage *>(r.data());
    EXPECT_FALSE(ui_unit_result_hook(&e));
    EXPECT_EQ(g_notices, std::vector<u32>{776});
}

TEST_F(UiUnitTest, AnUpdateBlockKeepsItsKindAndFirstWords) {
    Bytes m(uimsg_1cfe::BYTES, 0);
    const TaskMessage head{static_cast<u16>(m.size()), 0x1CFE, MSG_KIND_INLINE};
    std::memcpy(m.data(), &head, sizeof head);
    be32_put(m.data() + uimsg_1cfe::UNIT, 4321);
    u8 *block = m.data() + uimsg_1cfe::BLOCK;
    for (u32 i = 0; i < UI_UNIT_BLOCK_BYTES; ++i) {
        block[i] = 0xAA;
    }
    be32_put(block, 3);
    ui_unit_message(reinterpret_cast<const TaskMessage *>(m.data()));
    u8 kept[UI_UNIT_BLOCK_BYTES];
    ui_unit_take(kept);
    EXPECT_EQ(be32_get(kept), 3u);
    EXPECT_EQ(kept[4], 0xAA);  // the first words stay
    for (u32 i = 12; i < 48; ++i) {
        EXPECT_EQ(kept[i], 0) << i;
    }
    EXPECT_EQ(be32_get(kept + 48), 3u);
    for (u32 i = 68; i < 80; ++i) {
        EXPECT_EQ(kept[i], 0) << i;
    }
    EXPECT_EQ(kept[52], 0xAA);
    EXPECT_EQ(ui_unit_selected(), 4321u);
    // No names: one line, the formatted unit id.
    EXPECT_TRUE(ui_unit_line(0, nullptr, 0));
    EXPECT_FALSE(ui_unit_line(1, nullptr, 0));
}

}  // namespace
