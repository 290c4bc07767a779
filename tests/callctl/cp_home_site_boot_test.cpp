// tests/callctl/cp_home_site_boot_test.cpp: the home-site machine and the trunking layer in the
// booted radio among the air's trunked sites (the home-site entry 1 is site 2's control channel):
// - once the radio stands on the home site, the site's status broadcast is taken with bit 0x100 in
//   its service class, so the link's channel type is 2 there; the site table keeps the site's own
//   type (the hunt takes the channel again after a restart);
// - a site change heard on the home site with the site's option bit clear starts the affiliation
//   again and leaves no 10 s timer (the home-site mark stays); the next change with the bit set
//   starts the affiliation and the 10 s timer again, whose expiry clears the mark.
#include <gtest/gtest.h>

#include <string>

#include "callctl/cp_chanstate.h"
#include "callctl/cp_home.h"
#include "callctl/p25sig_ops.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/air/air.h"
#include "tests/support/trunk_boot.h"
#include "tests/system/trunk_call_fixture.h"

namespace {

using namespace trunk_call;

struct Shared {
    u32 step;
    u16 marked_class;
    u32 channel_type;
    u32 table_type;
    u32 requests_after_first;
    u32 on_site_after_first_12s;
    u32 requests_after_second;
    u32 on_site_at_9s;
    u32 on_site_at_11s;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

constexpr u32 kSite2Index = 1;  // the air's second site

void wait_ms(u32 ms) { kthread_delay(ms / 10); }  // ticks of 10 ms

u32 on_home_site(void) { return in_task(TASK_CP, [] { return cp_home_on_site(); }); }
u16 site_number(void) { return in_task(TASK_CP, [] { return trunk_get_site_id(); }); }

// The radio's registration and affiliation requests so far.
u32 requests(void) {
    u32 n = 0;
    for (const std::string &line : sim::air::log_lines()) {
        if (line.find("< U_REG_REQ") != std::string::npos || line.find("< LOC_REG_REQ") != std::string::npos ||
            line.find("< GRP_AFF_REQ") != std::string::npos) {
            ++n;
        }
    }
    return n;
}

// The site's RFSS stays; its site number and service class change.
bool change_site(u16 site, u8 service_class) {
    std::string reply;
    if (!sim::air::command("site ident " + std::to_string(kSite2Index) + " 1 " + std::to_string(site) + " " +
                               std::to_string(service_class),
                           &reply)) {
        return false;
    }
    return wait_for([site] { return site_number() == site; }, 2000);
}

int scenario(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    if (!register_on_site()) {
        return 3;
    }
    s.step = 1;
    in_task(TASK_CP, [] { cp_home_select(1); });
    const TaskMessage start{sizeof(TaskMessage), CP_MSG_HOME_START, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, &start);
    if (!wait_for([] { return in_task(TASK_CP, [] { return cp_home_state(); }) == CP_HOME_ON_SITE; }, 5000)) {
        return 4;
    }
    // The home site's broadcast, taken with the mark.
    if (!wait_for([] { return in_task(TASK_CP, [] { return trunk_get_traffic_kind(); }) == 2; }, 2000)) {
        return 5;
    }
    s.step = 2;
    in_task(TASK_CP, [&s] {
        s.marked_class = trunk_get_site_service_class();
        s.channel_type = trunk_get_traffic_kind();
        s.table_type = site_cch_type(site_get_current());
    });
    // The maker's site message marks the home site.
    in_task(TASK_CP, [] {
        SignallingMessage m{};
        m.key = sig_maker_key(0x0B);
        m.address = cp_chanstate_get()->own_unit_id;
        m.payload.maker_b.flag = 1;
        m.payload.maker_b.octet = 2;
        m.payload.maker_b.value = 0xBEE00;
        m.payload.maker_b.word = 0x123;
        cp_p25sig_ops().post_message(&m);
    });
    if (!wait_for([] { return on_home_site() == 1; }, 500)) {
        return 6;
    }
    s.step = 3;
    // A site change with the option bit clear: the affiliation starts again, the timer goes.
    const u32 before_first = requests();
    if (!change_site(4, 0x70)) {
        return 7;
    }
    (void)wait_for([before_first] { return requests() > before_first; }, 5000);
    s.requests_after_first = requests() - before_first;
    wait_ms(12'000);
    s.on_site_after_first_12s = on_home_site();
    s.step = 4;
    // A site change with the option bit set: the affiliation and the 10 s timer start again.
    const u32 before_second = requests();
    if (!change_site(5, 0x71)) {
        return 8;
    }
    const u64 changed = sys_time_ms();
    (void)wait_for([before_second] { return requests() > before_second; }, 5000);
    s.requests_after_second = requests() - before_second;
    wait_ms(static_cast<u32>(changed + 9000 - sys_time_ms()));
    s.on_site_at_9s = on_home_site();
    wait_ms(2000);
    s.on_site_at_11s = on_home_site();
    s.step = 5;
    return 0;
}

class CpHomeSiteBoot : public SitesBoot<Shared> {};

}  // namespace

TEST_F(CpHomeSiteBoot, TheHomeSitesRecordIsMarkedAndASiteChangeStartsTheAffiliationAndTheTimer) {
    set_up_board();
    const sim::Boot r = board->boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 5u) << "returned " << r.code;
    EXPECT_EQ(s.marked_class & 0x100, 0x100) << std::hex << s.marked_class;
    EXPECT_EQ(s.channel_type, 2u);
    EXPECT_EQ(s.table_type, 0u) << "the site table keeps the site's own type";
    EXPECT_GE(s.requests_after_first, 1u);
    EXPECT_EQ(s.on_site_after_first_12s, 1u) << "no 10 s timer after a change without the option bit";
    EXPECT_GE(s.requests_after_second, 1u);
    EXPECT_EQ(s.on_site_at_9s, 1u);
    EXPECT_EQ(s.on_site_at_11s, 0u) << "the 10 s timer cleared the mark";
}
