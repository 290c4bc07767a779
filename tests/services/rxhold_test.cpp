// tests/services/rxhold_test.cpp: dropping the receive hold. The service-request manager's end,
// the call-event report, the service clients' state and the receive mode's leave are stood in
// for (link wraps), so each case shows what a drop does and what it leaves alone.
#include "services/rxhold.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/engine/uimsg_send.h"

namespace {
struct Seen {
    std::vector<u32> ended;       // events the active request was ended with
    std::vector<u32> reported;    // the value word of each call-event report
    std::vector<u32> left;        // values the receive mode was left with
    u32 clients_state_2_or_12 = 0;
};
Seen g;
}  // namespace

extern "C" {
u8 __wrap__Z24sreq_end_active_on_eventj(u32 event) {
    g.ended.push_back(event);
    return 1;
}
void __wrap__Z23uimsg_report_call_eventPK11UiCallEventhj(const UiCallEvent *r, u8, u32) {
    EXPECT_EQ(r->kind, 1u);
    EXPECT_EQ(r->code, 5u);
    g.reported.push_back(r->value);
}
u32 __wrap__Z21svcc_state_is_2_or_12v() { return g.clients_state_2_or_12; }
void __wrap__Z25feat_rxmode_service_leavej(u32 value) { g.left.push_back(value); }
}

namespace {

struct DropCase {
    const char *name;
    bool raised;
    u32 user, value, report, clients_2_or_12;
    bool leaves_rxmode;
    std::vector<u32> reported;
    bool ends;
};

TEST(RxHold, ADropEndsTheRequestAndReportsOnlyWhenTheHoldWasRaised) {
    const DropCase cases[] = {
        // name                   raised user val rep c2/12 leaves reported ends
        {"raised, flag drop",      true,  0, 0, 1, 0, true,  {1},     true},
        {"raised, value 1",        true,  0, 1, 1, 0, true,  {0},     true},
        {"raised, no report, busy", true, 0, 0, 0, 1, true,  {},      true},
        {"raised, no report, idle", true, 0, 0, 0, 0, true,  {1},     true},
        {"raised, user",           true,  1, 0, 1, 0, true,  {1},     true},
        {"off, flag drop",         false, 0, 0, 1, 0, true,  {},      false},
        {"off, user",              false, 1, 0, 1, 0, false, {},      false},
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.name);
        g = Seen{};
        g.clients_state_2_or_12 = c.clients_2_or_12;
        svc_rxhold_clear();
        if (c.raised) {
            svc_rxhold_enter(0, 0, 0, 0, 0, 0);
            ASSERT_EQ(svc_rxhold_is_on(), 1u);
        }
        svc_rxhold_leave(c.user, c.value, c.report);
        EXPECT_EQ(svc_rxhold_is_on(), 0u);
        EXPECT_EQ(g.left.size(), c.leaves_rxmode ? 1u : 0u);
        EXPECT_EQ(g.reported, c.reported);
        EXPECT_EQ(g.ended, c.ends ? std::vector<u32>{17} : std::vector<u32>{});
    }
}

}  // namespace
