// tests/ui/engine/ui_activity_test.cpp: the activity masks tell the radio side (0x1C71 type 5,
// sub-type 3) only when the first bit is set and when the last one is cleared; a repeat of the
// last request is not sent again.
#include "ui/engine/ui_activity.h"

#include "ui/engine/uimsg_send.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

class UiActivityTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_activity_reset();
        uimsg_send_1c71_reset();
    }
    // The requests sent since the last call, as (on, flag).
    std::vector<std::pair<u8, u8>> requests() {
        run();
        std::vector<std::pair<u8, u8>> out;
        for (const Bytes &m : sent(pers_, 0x1C71)) {
            EXPECT_EQ(be32(m, 12), 5u);
            EXPECT_EQ(be32(m, 20), 3u);
            out.emplace_back(m[16], m[24]);
        }
        pers_.clear();
        return out;
    }
    using Pairs = std::vector<std::pair<u8, u8>>;
};

TEST_F(UiActivityTest, FirstBitOnLastBitOffAndPendingBitsHoldTheOnBack) {
    ui_activity_set(0x1);
    ui_activity_set(0x200);
    EXPECT_EQ(requests(), (Pairs{{1, 0}}));
    ui_activity_clear(0x1, 0);
    EXPECT_EQ(requests(), Pairs{});
    ui_activity_clear(0x200, 0);
    EXPECT_EQ(requests(), (Pairs{{0, 1}}));
    // A pending bit: setting another bit sends nothing; clearing the pending one asks for off
    // (dropped: the same as the last request) and on.
    ui_activity_pending_set(0x4);
    ui_activity_set(0x100);
    EXPECT_EQ(requests(), Pairs{});
    ui_activity_pending_clear(0x4);
    EXPECT_EQ(requests(), (Pairs{{1, 1}}));
    // Release all with an empty mask: no request, the done notice still goes.
    ui_activity_clear(0x100, 1);
    requests();
    engine_.clear();
    ui_activity_release_all();
    EXPECT_EQ(requests(), Pairs{});
    EXPECT_EQ(sent(engine_, 0x8026).size(), 1u);
}

}  // namespace
