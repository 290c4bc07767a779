// tests/features/feat_time_test.cpp: the time of day against the clock chip model: a query while
// the clock has no time answers "not valid" and, once a set makes it valid, a second report
// follows; the set is handed to the time hook. And the radio features' two small senders, in
// fixed bytes: UI message 0x1C72 to node 4 sub-address 2 (also what the packet-data notice 0x0C54
// becomes, with sub-event 5) and message 0x1832 to call control (also the control-head relay's
// level request).
#include "features/feat_time.h"

#include <vector>

#include "board/platform_table.h"
#include "features/feat_opreg.h"
#include "net/pers_p25.h"
#include "tests/board/rtc_fixture.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uimsg_clock_bt.h"
#include "ui/engine/uimsg_head.h"

namespace {

std::vector<std::vector<u8>> g_pers;
u32 g_hook_calls;
struct tm g_hook_time;

class FeatTimeClockTest : public RtcFixture {
  protected:
    void SetUp() override {
        RtcFixture::SetUp();
        g_pers.clear();
        g_hook_calls = 0;
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
        });
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        feat_time_set_hook([](const struct tm *tm) {
            ++g_hook_calls;
            g_hook_time = *tm;
        });
    }
    void TearDown() override {
        feat_time_set_hook(nullptr);
        RtcFixture::TearDown();
    }
    static std::vector<std::vector<u8>> of(MessageId id) {
        std::vector<std::vector<u8>> out;
        for (const auto &m : g_pers) {
            if (reinterpret_cast<const TaskMessage *>(m.data())->id == id) {
                out.push_back(m);
            }
        }
        return out;
    }
};

TEST_F(FeatTimeClockTest, AQueryBeforeTheClockHasATimeIsAnsweredAgainOnceASetMakesItValid) {
    start();  // a fresh chip: no time
    rtc_enable_distribution(1);
    ASSERT_EQ(rtc_time_source(), 1u);
    UiMessageBuf<uimsg_1d02::BYTES> query(uimsg_1d02::ID);
    feat_time_query(query.msg());
    run();
    auto reports = of(uimsg_1d03::ID);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][uimsg_1d03::VALID], 0);

    // A refused set (1 January 2100, past the clock's years) reaches neither the clock nor the
    // hook.
    UiMessageBuf<uimsg_1d04::BYTES> bad(uimsg_1d04::ID);
    bad.put32(uimsg_1d04::KIND, uimsg_1d04::KIND_BOTH);
    bad.put8(uimsg_1d04::DATE, 1);
    bad.put8(uimsg_1d04::DATE + 1, 1);
    bad.put16(uimsg_1d04::DATE + 2, 100);
    feat_time_set(bad.msg());
    run();
    EXPECT_EQ(of(uimsg_1d03::ID).size(), 1u);
    EXPECT_EQ(g_hook_calls, 0u);

    // 29 February 2024, 23:59:58: taken; the waiting query is answered with the new time.
    UiMessageBuf<uimsg_1d04::BYTES> set(uimsg_1d04::ID);
    set.put32(uimsg_1d04::KIND, uimsg_1d04::KIND_BOTH);
    set.put8(uimsg_1d04::TIME, 23);
    set.put8(uimsg_1d04::TIME + 1, 59);
    set.put8(uimsg_1d04::TIME + 2, 58);
    set.put8(uimsg_1d04::DATE, 29);
    set.put8(uimsg_1d04::DATE + 1, 2);
    set.put16(uimsg_1d04::DATE + 2, 24);
    feat_time_set(set.msg());
    run();
    const auto results = of(uimsg_1d05::ID);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0][uimsg_1d05::RESULT], 0);
    EXPECT_EQ(results[1][uimsg_1d05::RESULT], 1);
    reports = of(uimsg_1d03::ID);
    ASSERT_EQ(reports.size(), 2u) << "the second report once the time is valid";
    const std::vector<u8> &r = reports[1];
    EXPECT_EQ(r[uimsg_1d03::VALID], 1);
    EXPECT_EQ((std::vector<u8>(r.begin() + uimsg_1d03::TIME, r.begin() + uimsg_1d03::TIME + 3)),
              (std::vector<u8>{23, 59, 58}));
    EXPECT_EQ(r[uimsg_1d03::DATE], 29);
    EXPECT_EQ(r[uimsg_1d03::DATE + 1], 2);
    EXPECT_EQ(be16_get(r.data() + uimsg_1d03::DATE + 2), 24u);
    EXPECT_EQ(be32_get(r.data() + uimsg_1d03::DATE + 4), 4u);  // a Thursday
    ASSERT_EQ(g_hook_calls, 1u);
    EXPECT_EQ(g_hook_time.tm_mday, 29);
    EXPECT_EQ(g_hook_time.tm_mon, 1);
    EXPECT_EQ(g_hook_time.tm_year, 124);
    EXPECT_EQ(g_hook_time.tm_sec, 58);
}

class FeatTimeSendTest : public UiEngineTest {
  protected:
    static inline std::vector<Bytes> cp_;

    void SetUp() override {
        UiEngineTest::SetUp();
        cp_.clear();
        task_create(TASK_CP, [](TaskMessage *m) { cp_.push_back(copy(m)); });
        task_resume(TASK_CP);
        run();
        task_release(TASK_CP);
        run();
    }
};

TEST_F(FeatTimeSendTest, MessageToThePanelHasItsFixedBytes) {
    uimsg_send_1c72(0xA5, 0x01020304, 0x5A);
    alignas(8) u8 notice[12] = {};
    *reinterpret_cast<TaskMessage *>(notice) = TaskMessage{12, 0x0C54, MSG_KIND_INLINE};
    pers_p25_handle_message(reinterpret_cast<TaskMessage *>(notice));
    run();
    const auto m = sent(pers_, uimsg_1c72::ID);
    ASSERT_EQ(m.size(), 2u);
    const u8 own = board_local_platform();
    const u8 sub = board_local_sub_id();
    ASSERT_EQ(m[0].size(), 24u);
    EXPECT_EQ(host_u16(m[0], 0), 24u);
    EXPECT_EQ(Bytes(m[0].begin() + 8, m[0].end()),
              (Bytes{4, 2, own, sub, 0xA5, 0, 0, 0, 1, 2, 3, 4, 0x5A, 0, 0, 0}));
    // The notice 0x0C54 tells the panel sub-event 5, nothing else.
    EXPECT_EQ(m[1][12], 0);
    EXPECT_EQ(be32(m[1], 16), 5u);
    EXPECT_EQ(m[1][20], 0);
}

TEST_F(FeatTimeSendTest, MessageToCallControlHasItsFixedBytes) {
    cp_send_1832(7, 255, 0x11223344);
    run();
    const auto m = sent(cp_, FEAT_MSG_1832);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0].size(), 16u);
    EXPECT_EQ(host_u16(m[0], 0), 16u);
    EXPECT_EQ(Bytes(m[0].begin() + 8, m[0].end()), (Bytes{7, 255, 0, 0, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(FEAT_OPREG_MSG_HEAD_LEVEL, FEAT_MSG_1832);  // the relay sends this one message
}

}  // namespace
