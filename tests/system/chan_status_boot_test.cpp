// tests/system/chan_status_boot_test.cpp: a channel change in the booted radio (default
// configuration among the air's trunked sites) tells the UI engine what the new channel is: each
// apply posts the channel names 0x1C46 (when they change), the channel status 0x1C84 and the channel display 0x1C18
// through the PERS task, and the UI's head copy follows: the conventional home channel's service
// kind 1 from the start, then the trunked channel's kind 2. Windows: the task message history and the
// UI engine's head status record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/handled.h"
#include "tests/support/trunk_boot.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"

namespace {

constexpr u16 kHomeChannel = 1;  // the default configuration's home channel

struct Look {
    u16 profile;    // the channel context's channel
    u32 operating;  // the UI head's copy of the status's service kind
    u32 system_b;   // the display's second display code
    u8 flag_d;      // bit 3 of the display's mode word
};

struct Shared {
    u32 step;
    u32 count;
    handled::Seen seen[64];
    Look look[2];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

handled::History &history(void) {
    static handled::History h({{TASK_PERS, 0x1C18, 0x1C18},
                               {TASK_PERS, 0x1C46, 0x1C46},
                               {TASK_PERS, 0x1C84, 0x1C84}});
    return h;
}

void select(u16 channel) {
    ChanSelectMsg r{};
    r.head = TaskMessage{sizeof r, CP_MSG_CHAN_RELEASE, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, &r.head);
    history().watch(100);
    ChanSelectMsg m{};
    m.head = TaskMessage{sizeof m, CP_MSG_CHAN_SELECT, MSG_KIND_INLINE};
    m.channel = channel;
    msg_send_copy(TASK_CP, &m.head);
}

void look(u32 n, u16 channel) {
    Look &l = shared()->look[n];
    history().watch(100);
    wait_for([channel] { return in_task(TASK_PERS, [] { return chan_get_profile(); }) == channel; },
             5'000);
    history().watch(1000);
    l.profile = in_task(TASK_PERS, [] { return chan_get_profile(); });
    l.operating = in_task(TASK_UIMMI_ENGINE, [] { return ui_hs_operating_state(ui_current_head()); });
    l.system_b = in_task(TASK_UIMMI_ENGINE, [] { return ui_hs_system_b(ui_current_head()); });
    l.flag_d = in_task(TASK_UIMMI_ENGINE, [] { return ui_hs_record(ui_current_head())->system_flag_d; });
}

int change_and_back(void) {
    if (!boot_settled()) {
        return 1;
    }
    look(0, kHomeChannel);  // the start's apply of the home channel
    history().mark();
    select(kTrunkedChannel);
    look(1, kTrunkedChannel);
    shared()->count = history().publish(shared()->seen);
    shared()->step = 2;
    return 0;
}

TEST(ChanStatusBoot, AChannelChangeSendsItsStatusAndDisplayAndTheUiFollows) {
    std::memset(shared(), 0, sizeof(Shared));
    std::optional<sim::Board> board;
    ASSERT_NO_FATAL_FAILURE(trunk_sites_board(board));
    const sim::Boot r = board->boot(change_and_back);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "the radio never settled";
    const std::vector<u16> ids = handled::ids_of(s.seen, s.count, TASK_PERS);
    const auto n = [&ids](u16 id) { return std::count(ids.begin(), ids.end(), id); };
    EXPECT_EQ(n(0x1C84), 1) << "the change's channel status";
    EXPECT_EQ(n(0x1C18), 1) << "the change's channel display";
    EXPECT_EQ(n(0x1C46), 0) << "the channel names (no message capability here) did not change";
    EXPECT_EQ(ids, (std::vector<u16>{0x1C84, 0x1C18})) << "the status, then the display";

    EXPECT_EQ(s.look[0].profile, kHomeChannel);
    EXPECT_EQ(s.look[0].operating, 1u) << "the digital conventional home network's service kind";
    EXPECT_EQ(s.look[1].profile, kTrunkedChannel);
    EXPECT_EQ(s.look[1].operating, 2u) << "a trunked network's";
    // The display codes are mapped configuration codes (1 to 6), and the mode word's base 10
    // sets bit 3 on every network.
    for (const Look &l : s.look) {
        EXPECT_GE(l.system_b, 1u);
        EXPECT_LE(l.system_b, 6u);
        EXPECT_EQ(l.flag_d, 1u);
    }
}

}  // namespace
