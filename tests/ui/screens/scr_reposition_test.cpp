// tests/ui/screens/scr_reposition_test.cpp: the list flag kept in NV item 80 when the NV store
// cannot take a write (not loaded: no session opens). The flag keeps its new value in memory, the
// failed write is recorded as an event instead of passing for done, a commit without a clear
// before it writes nothing, and a load takes the value still held for its write.
#include <gtest/gtest.h>

#include "platform/kernel/kernel.h"
#include "storage/evlog.h"
#include "storage/nvdefer.h"
#include "tests/support/evlog_seen.h"
#include "ui/screens/scr_settings.h"

namespace {

TEST(ScrReposition, AWriteTheNvStoreCannotTakeIsRecorded) {
    kernel_init(KConfig{});
    evlog_test_clear();
    scr_reposition_disarm();
    scr_reposition_commit();  // nothing pending: nothing written, nothing recorded
    EXPECT_FALSE(evlog_test_seen(SCR_SETTINGS_EVLOG_NV_FAILED));

    scr_reposition_load();
    scr_reposition_clear();
    EXPECT_EQ(scr_reposition_get(), 0u);
    EXPECT_TRUE(evlog_test_seen(SCR_SETTINGS_EVLOG_NV_FAILED));

    evlog_test_clear();
    scr_reposition_commit();
    EXPECT_EQ(scr_reposition_get(), 1u);  // the memory copy keeps the new value
    scr_reposition_flush();
    EXPECT_TRUE(evlog_test_seen(SCR_SETTINGS_EVLOG_NV_FAILED));

    evlog_test_clear();
    scr_reposition_clear();  // disarmed by the commit: no change
    EXPECT_EQ(scr_reposition_get(), 1u);
    nvdefer_reset_for_tests();
    kernel_shutdown();
}

// The list reopens on its flag while the new value still waits for its spaced write: the
// value held, not the older one NV has.
TEST(ScrReposition, ALoadTakesTheValueStillHeld) {
    kernel_init(KConfig{});
    scr_reposition_disarm();
    scr_reposition_load();
    scr_reposition_clear();
    scr_reposition_commit();  // 1 held: the store takes no write
    scr_reposition_load();
    EXPECT_EQ(scr_reposition_get(), 1u);
    nvdefer_reset_for_tests();
    kernel_shutdown();
}

}  // namespace
