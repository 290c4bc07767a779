// tests/system/chan_reselect_boot_test.cpp: the booted radio (default configuration among the
// air's trunked sites) changes from the conventional home channel to the trunked channel and
// back to the home channel a moment later. The trunked site machine gives its site up first
// (idle, its hunt stopped) and the home channel is then selected through the call-processing
// services; the radio keeps running past the services' retries and the measurement sequencer's
// guard. Once the site is given up the radio services re-apply the home entry, as they do when
// the selection has settled. Windows: the site machine's state, the channel manager's loaded
// channel, the channel context.
//
// Each case goes back at another point of the trunked start: while the control channel is being
// acquired, once the trunked channel is applied, once the radio is affiliated, and, on an air
// without any trunked site (the conventional repeater's), while acquiring and after 3 s.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/cp_site.h"
#include "callctl/cp_svc.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/trunk_boot.h"

namespace {

constexpr u16 kHomeChannel = 1;  // the default configuration's home channel and entry

enum Back : u32 { WHILE_ACQUIRING, ONCE_APPLIED, ONCE_AFFILIATED, WITHOUT_SITE, ACQUIRING_NO_SITE };

struct Shared {
    u32 back;       // when the test goes back (Back)
    u32 reached;    // 1 once the trunked side reached the point of going back
    u32 site_left;  // 1 once the site machine is idle again
    u32 settled;    // the channel manager's settled notices before and after going back
    u32 settled_after;
    u32 loaded;     // the channel the channel manager loaded last
    u16 profile;    // the channel context's channel at the end
    u32 svc_busy;   // the call-processing services at the end
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void send_select(u16 channel) {
    ChanSelectMsg m{};
    m.head = TaskMessage{sizeof m, CP_MSG_CHAN_SELECT, MSG_KIND_INLINE};
    m.channel = channel;
    msg_send_copy(TASK_CP, &m.head);
}

u16 profile(void) { return static_cast<u16>(in_task(TASK_PERS, [] { return chan_get_profile(); })); }
u32 site(void) { return in_task(TASK_CP, [] { return cp_site_state(); }); }

bool reach(u32 back) {
    switch (back) {
    case WHILE_ACQUIRING:
    case ACQUIRING_NO_SITE:
        return wait_for([] { return site() == SITE_ACQUIRING; }, 2'000);
    case WITHOUT_SITE:
        // No control channel on this air: the machine is still after one.
        kthread_delay(3'000);
        return site() != SITE_IDLE;
    case ONCE_APPLIED:
        return wait_for([] { return profile() == kTrunkedChannel; }, 5'000);
    default:
        return wait_for(affiliated, 40'000);
    }
}

int there_and_back(void) {
    if (!boot_settled()) {
        return 1;
    }
    select_trunked_channel();
    shared()->reached = reach(shared()->back) ? 1 : 0;
    shared()->settled = chan_manager_view_for_tests().settled;
    send_select(kHomeChannel);
    shared()->site_left = wait_for([] { return site() == SITE_IDLE; }, 10'000) ? 1 : 0;
    // The settled home selection: the radio services re-apply its entry.
    wait_for([] { return chan_manager_view_for_tests().settled > shared()->settled; }, 2'000);
    in_task(TASK_PERS, [] {
        chan_post_apply_for_channel(kHomeChannel);
        return 0;
    });
    // Past the services' eight retries and the sequencer's 5 s measurement guard.
    kthread_delay(6'000);
    shared()->settled_after = chan_manager_view_for_tests().settled;
    shared()->loaded = in_task(TASK_CP, [] { return chan_get_requested_channel(); });
    shared()->profile = profile();
    shared()->svc_busy = in_task(TASK_CP, [] { return cp_svc_busy(); });
    return 0;
}

class ChanReselectBoot : public testing::TestWithParam<u32> {};

TEST_P(ChanReselectBoot, TheHomeChannelSelectedAgainAfterTheTrunkedOneIsTakenOnceTheSiteIsLeft) {
    std::memset(shared(), 0, sizeof(Shared));
    shared()->back = GetParam();
    std::optional<sim::Board> board;
    if (GetParam() == WITHOUT_SITE || GetParam() == ACQUIRING_NO_SITE) {
        sim::BoardOptions o;
        o.air_scenario = sim::air::scenario_dir() + "/default.air";
        board.emplace(o);
        ASSERT_EQ(codeplug::program(*board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    } else {
        ASSERT_NO_FATAL_FAILURE(trunk_sites_board(board));
    }
    const sim::Boot r = board->boot(there_and_back);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << std::hex << r.code;
    const Shared &s = *shared();
    EXPECT_EQ(s.reached, 1u) << "the trunked side never reached the point of going back";
    EXPECT_EQ(s.site_left, 1u) << "the site machine did not give the trunked site up";
    EXPECT_GT(s.settled_after, s.settled) << "the home channel never reached the channel manager";
    EXPECT_EQ(s.loaded, kHomeChannel);
    EXPECT_EQ(s.profile, kHomeChannel);
    EXPECT_EQ(s.svc_busy, 0u) << "a selection still waits in the call-processing services";
}

std::string point_name(const testing::TestParamInfo<u32> &info) {
    static const char *const kNames[] = {"WhileAcquiring", "OnceApplied", "OnceAffiliated",
                                         "WithoutSite", "AcquiringWithoutSite"};
    return kNames[info.param];
}
INSTANTIATE_TEST_SUITE_P(Points, ChanReselectBoot,
                         testing::Values(WHILE_ACQUIRING, ONCE_APPLIED, ONCE_AFFILIATED,
                                         WITHOUT_SITE, ACQUIRING_NO_SITE),
                         point_name);

}  // namespace
