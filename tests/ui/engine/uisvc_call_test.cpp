// tests/ui/engine/uisvc_call_test.cpp: the UI services' call checks: key 13 during an emergency by
// the current call record's flags word (bits 0, 6 and 31), and the call-display mode that its
// reset returns to 0 together with the call display.
#include <cstring>

#include "platform/byteorder.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/ui_call_status.h"
#include "ui/engine/uisvc.h"

namespace {

class UisvcCallTest : public UiEngineTest {
  protected:
    void TearDown() override {
        std::memset(ui_call_current()->body, 0, sizeof ui_call_current()->body);
        uisvc_call_display_reset();
        ui_call_status_reset_for_tests();
        UiEngineTest::TearDown();
    }
};

TEST_F(UisvcCallTest, KeyThirteenFollowsTheCallFlagsWord) {
    const struct {
        u32 flags;
        u8 enabled;
    } cases[] = {
        {0x00000000, 1}, {0x00000080, 1}, {0x7FFFFFBE, 1},  // none of bits 0, 6, 31
        {0x00000001, 0}, {0x00000040, 0}, {0x80000000, 0},
    };
    for (const auto &c : cases) {
        be32_put(ui_call_current()->body + UI_CALL_AT_FLAGS, c.flags);
        EXPECT_EQ(uisvc_key13_enabled(), c.enabled) << std::hex << c.flags;
    }
}

TEST_F(UisvcCallTest, TheResetReturnsASetModeToZero) {
    EXPECT_EQ(uisvc_call_display_mode_get(), 0u);
    uisvc_call_display_mode(3);
    EXPECT_EQ(uisvc_call_display_mode_get(), 3u);
    uisvc_call_display_reset();
    EXPECT_EQ(uisvc_call_display_mode_get(), 0u);
    EXPECT_EQ(ui_call_display_flag_get(), 0);
}

}  // namespace
