// tests/bluetooth/btapp_report_test.cpp: the status report's codes (0x1D22) from the application
// state, the operation and the event, as a table: the status code of each state, the event code
// of each event, the operations' adjustments, and the pairs that have no code.
#include <gtest/gtest.h>

#include "bluetooth/btapp_ops.h"

namespace {

struct Case {
    BtReportIn in;
    u32 status;
    u32 code;
    bool forced;
    bool known;
};

TEST(BtappReport, StatusAndEventCodesFollowStateOperationAndEvent) {
    // in: state, op, pin status, cancel seen, multi-device, event, failure
    const Case kCases[] = {
        // The status code of the application state.
        {{0, BTOP_SELECT, 0, 0, 0, 0, 0}, 4, 0, true, true},
        {{1, BTOP_SELECT, 0, 0, 0, 10, 0}, 4, 0, true, true},
        {{8, BTOP_NONE, 0, 0, 0, 12, 0}, 11, 0, false, true},
        {{10, BTOP_WALK, 0, 0, 0, 0, 0}, 14, 0, true, true},
        {{12, BTOP_SELECT, 1, 0, 0, 0, 0}, 6, 0, true, true},
        {{12, BTOP_SELECT, 4, 0, 0, 0, 0}, 7, 0, true, true},
        {{9, BTOP_WALK, 0, 0, 0, 13, 0}, 0, 0, true, true},
        {{16, BTOP_NONE, 0, 0, 0, 11, 0}, 0, 0, false, true},
        {{20, BTOP_SELECT, 0, 0, 0, 0, 0}, 0, 0, true, true},
        // States 2 to 7 by operation.
        {{2, BTOP_NONE, 0, 0, 0, 0, 0}, 0, 0, true, true},
        {{3, BTOP_SELECT, 0, 0, 0, 0, 0}, 4, 0, true, true},
        {{7, BTOP_CONNECT, 0, 0, 0, 0, 0}, 4, 0, true, true},
        {{2, BTOP_WALK, 0, 0, 0, 0, 0}, 10, 0, true, true},
        {{2, BTOP_WALK, 0, 1, 0, 0, 0}, 15, 0, true, true},
        {{2, BTOP_RECENT, 0, 0, 0, 0, 0}, 4, 0, true, true},
        {{2, BTOP_PREVIOUS, 0, 0, 0, 0, 0}, 9, 0, true, true},
        {{2, BTOP_LOST, 0, 0, 0, 0, 0}, 13, 0, true, true},
        {{2, BTOP_LOST, 0, 1, 0, 0, 0}, 15, 0, true, true},
        {{2, BTOP_DISCONNECT, 0, 0, 0, 0, 0}, 0, 0, true, false},
        // The event code.
        {{8, BTOP_NONE, 0, 0, 0, 7, 0}, 11, 4, true, true},
        {{2, BTOP_SELECT, 0, 0, 0, 8, 0}, 4, 5, true, true},
        {{2, BTOP_SELECT, 0, 0, 0, 8, 19}, 4, 19, true, true},
        {{8, BTOP_DISCONNECT_ALL, 0, 0, 0, 8, 0}, 11, 5, true, false},
        {{8, BTOP_WALK, 0, 0, 0, 9, 0}, 11, 10, true, true},
        {{8, BTOP_LOST, 0, 0, 0, 9, 0}, 11, 13, true, true},
        {{8, BTOP_NONE, 0, 0, 0, 17, 0}, 11, 12, true, true},
        {{8, BTOP_RECENT, 0, 0, 0, 19, 0}, 11, 17, true, true},
        {{8, BTOP_NONE, 0, 0, 0, 20, 0}, 11, 0, true, false},
        // The operations' adjustments.
        {{14, BTOP_FORGET, 0, 0, 0, 12, 0}, 16, 0, true, true},
        {{8, BTOP_FORGET, 0, 0, 0, 9, 9}, 16, 9, true, true},
        {{14, BTOP_FORGET_ALL, 0, 0, 0, 12, 0}, 17, 0, true, true},
        {{2, BTOP_WALK, 0, 1, 0, 1, 0}, 15, 0, true, true},
        {{2, BTOP_RECENT, 0, 0, 1, 8, 0}, 4, 0, true, true},
        {{2, BTOP_LOST, 0, 0, 1, 8, 0}, 13, 5, true, true},
        {{16, BTOP_CONNECT, 1, 0, 0, 8, 0}, 0, 0, true, true},
        {{16, BTOP_CONNECT, 0, 0, 0, 8, 0}, 0, 5, true, true},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "state " << c.in.state << " op " << c.in.op << " event "
                                        << c.in.event << " failure " << c.in.failure);
        BtReportCodes out{};
        EXPECT_EQ(btapp_report_codes(c.in, &out), c.known);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.event_code, c.code);
        EXPECT_EQ(out.forced, c.forced);
    }
}

}  // namespace
