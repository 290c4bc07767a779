// tests/ui/engine/ui_data_state_test.cpp: the data state as the engine's normal-mode start applies
// it from NV item 107 and reports it in 0x1CF4 (fixed bytes), on an erased item store (an outer NV
// session keeps the saves in RAM). Node 7 is the current head.
#include "ui/engine/ui_data_state.h"

#include <cstring>

#include "board/platform_table.h"
#include "storage/nv_store.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_mirror.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

class UiDataStateTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        ui_head_attach(board_platform_slot(7), 0, 1);
        run();
        head_ = ui_current_head();
        ui_data_state_reset();
        pers_.clear();
    }
    void TearDown() override {
        nv_test_unload();
        UiEngineTest::TearDown();
    }
    static u32 nv107() {
        u8 b[4] = {};
        nv_read(UI_DATA_STATE_NV_ITEM, b, sizeof b);
        return be32_get(b);
    }
    std::vector<Bytes> reports() {
        run();
        std::vector<Bytes> r = sent(pers_, UI_DATA_STATE_MSG);
        pers_.clear();
        return r;
    }
    u8 head_ = 0;
};

TEST_F(UiDataStateTest, AStoredState1IsAppliedAndReportedAtStart) {
    const u8 one[4] = {0, 0, 0, 1};
    nv_write(UI_DATA_STATE_NV_ITEM, one, sizeof one);
    ui_data_state_start();
    const std::vector<Bytes> r = reports();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), 20u);
    EXPECT_EQ(r[0][8], board_local_platform());
    EXPECT_EQ(r[0][10], board_local_platform());
    EXPECT_EQ(be32(r[0], 12), 0u);
    EXPECT_EQ(r[0][16], 1);
    EXPECT_EQ(ui_head_data_state(head_), 1u);
}

TEST_F(UiDataStateTest, ANeverWrittenStateStaysUnsentWithoutTheKeyFunction) {
    EXPECT_EQ(nv107(), UI_DATA_STATE_UNSET);
    ui_data_state_start();
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(nv107(), UI_DATA_STATE_UNSET);
}

TEST_F(UiDataStateTest, SettingReportsAndStoresAndRefusesAbove2) {
    ui_data_state_set(0);
    std::vector<Bytes> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][16], 0);
    EXPECT_EQ(nv107(), 0u);
    // 2 with a head state that is not 2: nothing changes.
    ui_data_state_set(2);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(nv107(), 0u);
    evlog_test_clear();
    ui_data_state_set(3);
    EXPECT_TRUE(evlog_test_seen(UI_DATA_STATE_EVLOG_RANGE));
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(nv107(), 0u);
    EXPECT_EQ(ui_head_data_state(head_), 0u);
}

// The data state is the head's two-way state: what the engine sets is what the status indicators
// and the call alert read from the head's record, and a head that never had one (2) takes the
// stored value when 2 is asked for.
TEST_F(UiDataStateTest, TheStateIsTheHeadsTwoWayState) {
    EXPECT_EQ(ui_hs_two_way(head_), UI_DATA_STATE_UNSET);
    const u8 one[4] = {0, 0, 0, 1};
    nv_write(UI_DATA_STATE_NV_ITEM, one, sizeof one);
    ui_data_state_set(UI_DATA_STATE_UNSET);
    EXPECT_EQ(ui_hs_two_way(head_), 1u);
    ASSERT_EQ(reports().size(), 1u);
    ui_data_state_set(0);
    EXPECT_EQ(ui_hs_two_way(head_), 0u);
    EXPECT_EQ(nv107(), 0u);
}

}  // namespace
