// tests/callctl/cp_home_boot_test.cpp: the home-site machine in the booted radio on the default
// configuration's trunked network (channel 2, network 2, whose home-site list 1 holds the control
// channels of sites 1 and 2; list 2 belongs to no network), among the air's trunked sites:
// - the user's pick of entry 1 is taken: the hunt stops, the radio tunes to the entry's
//   frequencies and stands on the home site; NV item 31 holds the pick first in its recently used
//   list once the deferred writers flushed (as at power-down), the host flash inspector reads the
//   same bytes out of the flash image, and after a restart the machine starts with it;
// - on a network whose list holds no home-site entry, a pick of another network's entry is not
//   taken: one pass over the choices, then status 0 and an event, and the machine stays inactive.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "callctl/cp_chanstate.h"
#include "callctl/cp_home.h"
#include "callctl/p25sig_ops.h"
#include "p25sig/rx/sig_msg.h"
#include "callctl/sess.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "tests/support/nv_inspect.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/storage/nv_session.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/trunk_boot.h"
#include "tests/system/trunk_call_fixture.h"

namespace {

using namespace trunk_call;

struct Shared {
    u32 step;
    u32 state;
    u32 value_a;
    u32 value_b;
    u32 rx_hz;
    u8 nv[CP_HOME_NV_BYTES];
    u32 status_sent;
    u32 no_usable_event;
    u16 started_selected;
    u16 started_recent0;
    u8 status[sizeof(CpHomeStatusMsg)];
    u32 maker_notice;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

constexpr u32 kEntry1A = 851'068'750;  // site 2's control channel
constexpr u32 kEntry1B = 806'068'750;

void pick_and_start(u16 entry) {
    in_task(TASK_CP, [entry] { cp_home_select(entry); });
    TaskMessage m{sizeof(TaskMessage), CP_MSG_HOME_START, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, &m);
}

int pick(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    s.step = 1;
    const u64 since = sys_time_raw();
    pick_and_start(1);
    if (!wait_for([] { return in_task(TASK_CP, [] { return cp_home_state(); }) == CP_HOME_ON_SITE; }, 5000)) {
        s.state = in_task(TASK_CP, [] { return cp_home_state(); });
        return 3;
    }
    s.step = 2;
    in_task(TASK_CP, [&s] {
        s.state = cp_home_state();
        cp_home_get_values(&s.value_a, &s.value_b);
        s.rx_hz = sess_get_rx_frequency();
    });
    s.status_sent = pers_handled(PERS_MSG_HOME_STATUS, since) ? 1 : 0;
    in_task(TASK_CP, [&s] {
        CpHomeStatusMsg m{};
        cp_home_status_build(1, &m);
        std::memcpy(s.status, &m, sizeof m);
    });
    // The maker's response to the radio comes through the signalling registry to the machine,
    // which hands it to the PERS task.
    const u64 before_notice = sys_time_raw();
    in_task(TASK_CP, [] {
        SignallingMessage m{};
        m.key = sig_maker_key(0x27);
        m.address = cp_chanstate_get()->own_unit_id;
        cp_p25sig_ops().post_message(&m);
    });
    kthread_delay(5);
    s.maker_notice = pers_handled(PERS_MSG_HOME_MAKER, before_notice) ? 1 : 0;
    // The pick went to flash at once; the recently used list's change inside the minute is held
    // and goes with the deferred writers' flush, as at power-down.
    in_task(TASK_CP, [] { (void)nvdefer_flush_all(); });
    kthread_delay(100);
    in_task(TASK_CP, [&s] { (void)nv_read(CP_HOME_NV_ITEM, s.nv, sizeof s.nv); });
    // A session of our own after the flush's: once its save is on flash, so is the flush's.
    nvsession::session_when_loaded();
    nvsession::end_and_wait_for_flash();
    s.step = 3;
    return 0;
}

int restarted(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    in_task(TASK_CP, [&s] {
        const CpHomeNv nv = cp_home_nv();
        s.started_selected = nv.selected;
        s.started_recent0 = nv.recent[0];
    });
    s.step = 4;
    return 0;
}

int unusable_pick(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    s.step = 1;
    const u64 since = sys_time_raw();
    pick_and_start(2);  // list 2: another network's entry
    kthread_delay(50);
    s.state = in_task(TASK_CP, [] { return cp_home_state(); });
    s.no_usable_event = evlog_test_seen(CP_HOME_EVLOG_NO_USABLE) ? 1 : 0;
    s.status_sent = pers_handled(PERS_MSG_HOME_STATUS, since) ? 1 : 0;
    s.step = 2;
    return 0;
}

class CpHomeBoot : public SitesBoot<Shared> {};

}  // namespace

TEST_F(CpHomeBoot, APickIsTunedStoredInItsNvItemAndKeptAcrossARestart) {
    set_up_board();
    const sim::Boot r = board->boot(pick);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 3u) << "returned " << r.code << ", machine state " << s.state;
    EXPECT_EQ(s.state, CP_HOME_ON_SITE);
    EXPECT_EQ(s.value_a, kEntry1A);
    EXPECT_EQ(s.value_b, kEntry1B);
    EXPECT_TRUE(near(s.rx_hz, kEntry1A)) << s.rx_hz;
    EXPECT_EQ(s.status_sent, 1u);
    const u8 want[CP_HOME_NV_BYTES] = {0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(s.nv, want, sizeof want), 0) << "selected 1, recently used 1";
    EXPECT_EQ(inspector_nv(*board, "31"), std::vector<u8>(want, want + sizeof want)) << "on flash";
    // The status message after the head: with the name, the entry's name record's text, its
    // terminator, the length last.
    u8 status[36] = {1, 'H', 'a', 'r', 'b', 'o', 'u', 'r'};
    status[35] = 7;
    EXPECT_EQ(std::memcmp(s.status + 8, status, sizeof status), 0);
    EXPECT_EQ(s.maker_notice, 1u);

    const sim::Boot again = board->boot(restarted);
    ASSERT_EQ(again.ended, sim::Ended::RETURNED) << boot_end_name(again.ended) << " " << again.code;
    ASSERT_EQ(shared()->step, 4u);
    EXPECT_EQ(shared()->started_selected, 1u);
    EXPECT_EQ(shared()->started_recent0, 1u);
}

TEST_F(CpHomeBoot, WithNoHomeSiteEntryOnItsListTheChoiceStopsAfterOnePass) {
    // Network 2 names list 3, which holds no entry.
    std::string cfg = codeplug::default_text();
    const std::string line = "    37 = 1 ";
    const size_t at = cfg.find(line);
    ASSERT_NE(at, std::string::npos) << "network 2's home-site list moved in the default configuration";
    cfg.replace(at, line.size(), "    37 = 3 ");
    set_up_board(codeplug::images_of(cfg));
    const sim::Boot r = board->boot(unusable_pick);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "returned " << r.code;
    EXPECT_EQ(s.state, CP_HOME_INACTIVE);
    EXPECT_EQ(s.no_usable_event, 1u);
    EXPECT_EQ(s.status_sent, 1u) << "status 0";
}
