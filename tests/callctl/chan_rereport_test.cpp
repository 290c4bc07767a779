// tests/callctl/chan_rereport_test.cpp: the scan engine's settle time over (0x1019) is answered
// by the activity detection: without a running check, a no-activity report (0x1014) reaches the
// CP task.
#include <gtest/gtest.h>

#include "callctl/scan_control.h"
#include "runtime/mailbox.h"
#include "tests/callctl/cp_fixture.h"

namespace {

class ChanRereportTest : public CpTest {};

u32 handled_by_cp(MessageId id) {
    u32 n = 0;
    for (u32 i = 0; i < mbox_history_count(); ++i) {
        const MessageHistoryRecord *r = mbox_history_at(i);
        n += r->mailbox == task_mailbox(TASK_CP) && r->id == id;
    }
    return n;
}

}  // namespace

TEST_F(ChanRereportTest, ASettleReReportWithoutACheckReportsNoActivity) {
    send(CP_MSG_START_BASE);
    const u32 before = handled_by_cp(SCAN_MSG_NO_ACTIVITY);
    send(SCAN_MSG_SETTLED);
    kernel_advance_ms(20);
    EXPECT_EQ(handled_by_cp(SCAN_MSG_SETTLED), 1u);
    EXPECT_EQ(handled_by_cp(SCAN_MSG_NO_ACTIVITY), before + 1);
    EXPECT_EQ(handled_by_cp(SCAN_MSG_ACTIVITY), 0u);
}
