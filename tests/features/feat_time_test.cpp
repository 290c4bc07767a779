// tests/features/feat_time_test.cpp: the radio features' two small senders, in fixed bytes: UI
// message 0x1C72 to node 4 sub-address 2 (also what the packet-data notice 0x0C54 becomes, with
// sub-event 5) and message 0x1832 to call control (also the control-head relay's level request).
#include "features/feat_time.h"

#include <vector>

#include "board/platform_table.h"
#include "features/feat_opreg.h"
#include "net/pers_p25.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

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
    const auto m = sent(pers_, FEAT_MSG_1C72);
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
