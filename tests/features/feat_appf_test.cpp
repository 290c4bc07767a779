// tests/features/feat_appf_test.cpp: the user requests and relays of the features: the 0x2800
// request and the 0x1CA9 entry notice as bytes; the CP flag of 0x0C33/0x0C34 and what each relays;
// a key selection answered 0x1C80 while the registry is busy and when nothing resolves; the
// remembered-entry table before it loads (the last entry kept) and with no programmed table.
#include "features/feat_appf.h"

#include <cstring>
#include <vector>

#include "board/platform_table.h"
#include "features/feat_uimsg.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

std::vector<u32> g_pdata_waits;

const AppfServiceOps kOps{
    .data_access = nullptr,
    .scan_request = nullptr,
    .cp_event_pending = nullptr,
    .end_pdata_wait = [](u32 a) { g_pdata_waits.push_back(a); },
    .emergency_on = [] { return 1u; },
};

class FeatAppfTest : public UiEngineTest {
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
        feat_appf_reset_for_tests();
        feat_appf_set_service_ops(&kOps);
        static constexpr OpRegCallbacks kNone{};
        feat_opreg_init(&kNone);
        g_pdata_waits.clear();
    }
    static TaskMessage *as_msg(std::vector<u8> &b) { return reinterpret_cast<TaskMessage *>(b.data()); }
    static std::vector<u8> notice(u16 id) {
        std::vector<u8> b(12, 0);
        *as_msg(b) = TaskMessage{12, id, MSG_KIND_INLINE};
        return b;
    }
};

TEST_F(FeatAppfTest, UserRequestsAndEntryNoticesAsBytes) {
    feat_post_user_request(0x00012345, 4, 2, 0x5D, 0xBEEF, 1);
    feat_post_entry_notice(0x0102, 4, 2);
    run();
    const auto req = sent(pers_, 0x2800);
    ASSERT_EQ(req.size(), 1u);
    ASSERT_EQ(req[0].size(), 20u);
    EXPECT_EQ(req[0][8], 4);
    EXPECT_EQ(req[0][9], 2);
    EXPECT_EQ(host_u16(req[0], 10), 0);
    EXPECT_EQ(host_u32(req[0], 12), 0x00012345u);
    EXPECT_EQ(req[0][16], 1);
    EXPECT_EQ(req[0][17], 0x5D);
    EXPECT_EQ(host_u16(req[0], 18), 0xBEEF);
    const auto entry = sent(pers_, FEAT_MSG_ENTRY_NOTICE);
    ASSERT_EQ(entry.size(), 1u);
    ASSERT_EQ(entry[0].size(), 20u);
    EXPECT_EQ(entry[0][8], 4);  // the requester is the destination
    EXPECT_EQ(entry[0][9], 2);
    EXPECT_EQ(entry[0][10], board_local_platform());
    EXPECT_EQ(be16(entry[0], 12), 0x0102);
    EXPECT_EQ(be32(entry[0], 16), 1u);
}

TEST_F(FeatAppfTest, TheCpFlagFollowsItsTwoNoticesAndEachRelaysOn) {
    auto on = notice(0x0C33);
    auto off = notice(0x0C34);
    feat_appf_on_0c33(as_msg(on));
    EXPECT_EQ(feat_appf_get_word7(), 1);
    feat_appf_on_0c34(as_msg(off));
    EXPECT_EQ(feat_appf_get_word7(), 0);
    run();
    EXPECT_EQ(sent(pers_, FEAT_APPF_MSG_CP_FLAG_ON).size(), 1u);
    EXPECT_EQ(sent(pers_, FEAT_APPF_MSG_CP_FLAG_OFF).size(), 1u);
    EXPECT_EQ(g_pdata_waits, (std::vector<u32>{0}));  // the packet-data wait ends
}

TEST_F(FeatAppfTest, ATxRequestTakesTheEmergencyStateWhenTheCallerLeavesFlagDClear) {
    const u32 slot = feat_post_cp_op_1804(1, nullptr, 0, 0, 9);
    ASSERT_NE(slot, FEAT_OPREG_NONE);
    run();
    ASSERT_EQ(cp_.size(), 1u);
    // Flag d clear: bit 6 is the P25 emergency mode (on here); type 4.
    EXPECT_EQ(host_u32(cp_[0], 12), slot << 24 | (0x40u | 4u << 2) << 16);
}

TEST_F(FeatAppfTest, KeySelectionsAnswerTheRequesterWhenNothingCanBeDone) {
    // Nothing resolves (no configuration): the "nothing found" answer, class of 14.
    feat_key_select_by_table(4, 2, 1, 7, 0);
    // The registry busy: the "busy" answer, class of 13.
    feat_post_cp_op_1804(1, nullptr, 0, 1, 9);
    feat_key_select_by_table(4, 2, 1, 7, 0);
    run();
    const auto answers = sent(pers_, FEAT_MSG_1C80);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0][8], 4);
    EXPECT_EQ(answers[0][9], 2);
    EXPECT_EQ(be32(answers[0], 12), feat_service_class_of(14));
    EXPECT_EQ(be32(answers[1], 12), feat_service_class_of(13));
}

TEST_F(FeatAppfTest, TheLastEntryStoredBeforeTheTableLoadsIsKept) {
    feat_recent_store_entry(5);
    feat_recent_store_member(6);  // the last one counts: a member, kept with bit 15
    EXPECT_EQ(feat_recent_pending_for_tests(), 6 | FEAT_RECENT_MEMBER);

    // No programmed table (database 1 closed): the table stays disabled, the entry pending.
    feat_recent_load(0, 1);
    EXPECT_EQ(feat_recent_enabled_for_tests(), 0);
    EXPECT_EQ(feat_recent_pending_for_tests(), 6 | FEAT_RECENT_MEMBER);
    u16 entry = 0;
    u8 member = 0;
    EXPECT_EQ(feat_recent_get(0, &entry, &member), 0u);
    feat_recent_store_entry(7);  // loaded but disabled: nothing is stored or pending
    EXPECT_EQ(feat_recent_pending_for_tests(), 6 | FEAT_RECENT_MEMBER);
}

}  // namespace
