// The received-ID history: a ring of the last 20 identities, the same identity twice in a row
// kept once, and the hand-over of a noted id to the P25 services' pending history request.
#include "callctl/chan_ctx.h"
#include "services/ids_names.h"
#include "features/feat_target.h"
#include "storage/config_db.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

class IdsHistoryTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        db_init(true);  // every database closed: no names
        ids_history_reset();
        ids_set_history_enabled(0);
        ids_set_history_request(nullptr);
        ChannelContext c{};
        c.own.unit_id = 1001;
        c.own.system_id = 0x1A5;
        c.own.wacn = 0xBEE00;
        chan_ctx_publish(c);
    }
    void TearDown() override {
        chan_ctx_publish(ChannelContext{});
        TaskTest::TearDown();
    }
};

TEST_F(IdsHistoryTest, TheRingKeepsTheLatestTwentyDistinctIdentities) {
    ids_history_add(2, {5, 1, 1}, 0);
    ids_history_add(2, {5, 1, 1}, 0);       // the same again: kept once
    ids_history_add(2, {5, 1, 2}, 0xFFFF);  // name index 0xFFFF: ignored
    EXPECT_EQ(ids_history_count(), 1u);
    for (u32 id = 6; id < 6 + IDS_HISTORY_ENTRIES; ++id) {
        ids_history_add(3, {id, 1, 1}, static_cast<u16>(id));
    }
    EXPECT_EQ(ids_history_count(), IDS_HISTORY_ENTRIES);
    const IdHistoryEntry *newest = ids_history_entry(0);
    const IdHistoryEntry *oldest = ids_history_entry(IDS_HISTORY_ENTRIES - 1);
    ASSERT_NE(newest, nullptr);
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(newest->unit_id, 25u);
    EXPECT_EQ(newest->kind, 3u);
    EXPECT_EQ(newest->name_index, 25u);
    EXPECT_EQ(oldest->unit_id, 6u);  // the 21st identity overwrote id 5
    EXPECT_EQ(ids_history_entry(IDS_HISTORY_ENTRIES), nullptr);
}

u32 g_handed[3];
void pending_request(u32 unit, u32 a, u32 b) {
    g_handed[0] = unit;
    g_handed[1] = a;
    g_handed[2] = b;
}

TEST_F(IdsHistoryTest, ANotedIdIsCompletedWithTheNetworkAndHandedOnOnce) {
    ids_set_history_request(pending_request);
    ids_set_history_enabled(1);
    ids_note_received_id(77);
    const IdHistoryEntry *e = ids_history_entry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, IDS_HISTORY_KIND_UNIT);
    EXPECT_EQ(e->system_id, 0x1A5u);
    EXPECT_EQ(e->wacn, 0xBEE00u);
    // The own id answers 0, is reported as a target error and hands nothing on.
    evlog_test_clear();
    EXPECT_EQ(ids_note_and_finish(1001, 1, 2), 0u);
    EXPECT_TRUE(evlog_test_seen(FEAT_EVLOG_TARGET_ERROR));
    EXPECT_EQ(g_handed[0], 0u);
    EXPECT_EQ(ids_note_and_finish(78, 3, 4), 0u);
    EXPECT_EQ(g_handed[0], 78u);
    EXPECT_EQ(g_handed[2], 4u);
    EXPECT_EQ(ids_history_enabled(), 0u);
    EXPECT_EQ(ids_note_and_finish(79, 5, 6), 1u);  // not enabled any more
    EXPECT_EQ(g_handed[0], 78u);
}

}  // namespace
