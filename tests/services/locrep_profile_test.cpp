// tests/services/locrep_profile_test.cpp: the network's location-report profile on a channel
// refresh. The configuration (the network's key and system kind), the profile reader and the
// location-report service are stood in for (link wraps), so each step shows what a refresh reads,
// applies and tells the start-up listeners: a key applied once however often it is selected, a
// found profile kept active after a failed apply, the emergency trigger left only to system
// kind 6.
#include <gtest/gtest.h>

#include <vector>

#include "services/locrep_select.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {
struct Seen {
    u8 key = 0;           // the network's profile key
    u16 system_kind = 6;
    bool found = true;    // a profile row has the key
    u8 apply_ok = 1;
    std::vector<int> applied;  // the emergency byte of each profile applied; -1 for none
    u32 reads = 0;
    u32 notified = 0;          // start-up listeners told 2
};
Seen g;
}  // namespace

extern "C" {
bool __wrap__Z10db_is_openj(u32) { return true; }
u8 __wrap__Z21cfg_network_option_83t(u16) { return g.key; }
u16 __wrap__Z23cfg_network_system_kindt(u16) { return g.system_kind; }
u8 __wrap__Z19locrep_read_profileP21LocationReportProfilehhh(LocationReportProfile *out, u8, u8,
                                                              u8) {
    ++g.reads;
    out->on_emergency = 1;
    return g.found ? 1 : 0;
}
u8 __wrap__Z20locrep_apply_profilePK21LocationReportProfile(const LocationReportProfile *p) {
    g.applied.push_back(p != nullptr ? p->on_emergency : -1);
    return g.apply_ok;
}
u8 __wrap__Z22locrep_register_clientPK20LocationReportClient(const LocationReportClient *) {
    return 1;
}
void __wrap__Z24locrep_unregister_clientv() {}
u8 __wrap__Z22locrep_service_enabledv() { return 1; }
void __wrap__Z20feat_persinit_notifyj(u32 value) {
    EXPECT_EQ(value, 2u);
    ++g.notified;
}
}

namespace {

class LocrepProfile : public TaskTest {};

TEST_F(LocrepProfile, AKeyIsAppliedOnceAndAFoundProfileStaysActive) {
    struct Step {
        const char *name;
        u8 option;  // field 84 of the network's record 21
        u8 key;
        u16 system_kind;
        bool found;
        u8 apply_ok;
        std::vector<int> applied;
        u32 reads;
        u8 active;
        bool notified;
        bool recorded;
    } const steps[] = {
        // name                       opt key kind found ok applied reads active told  event
        {"key 5 on kind 6",            1, 5,  6,   true, 1, {1},    1,    1,     true,  false},
        {"key 5 again",                1, 5,  6,   true, 1, {},     0,    1,     false, false},
        {"key 6, apply fails",         1, 6,  1,   true, 0, {0},    1,    1,     true,  true},
        {"option 0 applies none",      0, 8,  1,   true, 1, {-1},   0,    0,     true,  false},
        {"option above 1",             2, 7,  6,   true, 1, {},     0,    0,     false, false},
        {"key 7 has no profile",       1, 7,  6,   false, 1, {},    1,    0,     true,  false},
    };
    locrep_select_profile_reset_for_tests();
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        g.key = s.key;
        g.system_kind = s.system_kind;
        g.found = s.found;
        g.apply_ok = s.apply_ok;
        g.applied.clear();
        g.reads = 0;
        g.notified = 0;
        evlog_test_clear();
        locrep_select_profile(4, s.option);
        EXPECT_EQ(g.applied, s.applied) << "the emergency trigger is kept on system kind 6 only";
        EXPECT_EQ(g.reads, s.reads);
        EXPECT_EQ(locrep_profile_active(), s.active);
        EXPECT_EQ(g.notified, s.notified ? 1u : 0u);
        EXPECT_EQ(evlog_test_seen(LOCREP_EVLOG_APPLY_FAILED), s.recorded);
    }
}

}  // namespace
