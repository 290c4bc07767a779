// tests/system/trunk_cancel_boot_test.cpp: the booted radio on the default configuration's trunked
// network (channel 2, network 2, unit id 1001, talkgroup 1) among the air's trunked sites
// (sim/air/scenarios/trunk_sites.air; site 2, the strongest, serves), registering by itself:
// - the PTT key's group call request (GRP_V_REQ) is queued by the site (QUE_RSP); the key let go,
//   nobody waits for the call any more and the radio withdraws the request: CAN_SRV_REQ for
//   service type 0x00 (group voice) follows on the air, the site acknowledges it, the group call
//   machine is idle and the radio does not ask again at the queue time;
// - the registration is heard all around the radio: a listener of the radio services is told of
//   the registration and the affiliation, the trunked status report (0x2C01) reaches the PERS task
//   as the link comes up, the registration status of kind 3 (registered and affiliated) reaches
//   the head's state, and the registration the radio services publish, read from another task,
//   shows the affiliation that call control's machine holds (AFFILIATED).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/cp_reg.h"
#include "p25sig/requests/cansvc.h"
#include "platform/kernel/kernel.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/ids_group.h"
#include "services/p25app_gcall.h"
#include "services/p25app_reg.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/trunk_boot.h"
#include "ui/engine/ui_mirror.h"

namespace {

constexpr u16 kTalkgroup = 1;  // the trunked channel's group, of network 2's system and WACN
constexpr u16 kSystemId = 0x123;
constexpr u32 kWacn = 0xBEE00;
constexpr u32 kQueueTimeMs = 10'000;  // network 2's 0x1E60B

struct Queued {
    u32 queued;            // the machine entered QUEUED
    u32 cancelling;        // ... then CANCELLING
    u32 state_after;       // once the cancel is through
    u32 cancel_state_after;
    u32 requests_after;    // REQUESTING entries over a queue time after the cancel
};

struct Heard {
    u32 registered;        // the test's listener: registration event 0
    u32 affiliated;        // affiliation event 0
    u32 trunk_status;      // 0x2C01 handled by the PERS task since the channel was selected
    u32 ui_kind;           // the registration status kind the head's state holds
    u32 reg_state;         // call control's registration machine
    u32 talkgroup_elsewhere;  // the affiliated talkgroup read in the CP task
    u32 status_kind;
};

struct Shared {
    u32 step;
    Queued q;
    Heard h;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

u32 machine_state(void) {
    return in_task(TASK_PERS, [] { return p25app_gcall_state(); });
}

int queued_then_let_go(void) {
    Shared &s = *shared();
    Queued &q = s.q;
    if (!boot_settled()) {
        return 1;
    }
    // Every site queues a group voice request (a reason other than 0x30, which denies it).
    for (u32 i = 0; i < 3; ++i) {
        if (!air("site voice " + std::to_string(i) + " queue") ||
            !air("site reason " + std::to_string(i) + " 0x2F")) {
            return 3;
        }
    }
    if (!affiliate_on_trunked_channel()) {
        return 2;
    }
    // The group the radio services call with: the channel's, which the radio is affiliated with
    // (the selection the channel load takes is the affiliation of that moment: none yet).
    in_task(TASK_PERS, [] {
        if (ids_get_pending_talkgroup() == 0) {
            ids_select_group_now({kTalkgroup, kSystemId, kWacn});
        }
        return 0u;
    });
    kthread_delay(100);
    s.step = 1;
    sim::panel::press("PTT");
    q.queued = wait_for([] { return p25app_gcall_entered(GCALL_QUEUED) != 0; }, 5000) ? 1 : 0;
    if (q.queued == 0) {
        sim::panel::release("PTT");
        q.state_after = machine_state();
        return 4;
    }
    s.step = 2;
    sim::panel::release("PTT");
    q.cancelling = wait_for([] { return p25app_gcall_entered(GCALL_CANCELLING) != 0; }, 1000) ? 1 : 0;
    wait_for([] { return machine_state() == GCALL_IDLE; }, 3000);
    q.state_after = machine_state();
    q.cancel_state_after = in_task(TASK_CP, [] { return cansvc_state(); });
    const u32 requests = p25app_gcall_entered(GCALL_REQUESTING);
    kthread_delay((kQueueTimeMs + 2000) / KCLOCK_TICK_MS);
    q.requests_after = p25app_gcall_entered(GCALL_REQUESTING) - requests;
    s.step = 3;
    return 0;
}

// The registration listener the test adds to the radio services.
u32 g_registered;
u32 g_affiliated;
const RegistrationListener kListener{
    [](u32 event, u32) { g_registered += event == P25APP_REG_REGISTERED ? 1 : 0; },
    [](u32 event) { g_affiliated += event == P25APP_AFF_AFFILIATED ? 1 : 0; }, nullptr};

int registration_heard(void) {
    Shared &s = *shared();
    Heard &h = s.h;
    if (!boot_settled()) {
        return 1;
    }
    const u32 slot = in_task(TASK_PERS, [] {
        return p25app_listener_count() < P25APP_REG_LISTENERS ? u32{p25app_add_reg_listener(&kListener)}
                                                                : 99u;
    });
    if (slot == 99) {
        return 3;
    }
    kthread_delay(10);
    // The new listener was told the state of the moment: nothing counted before the channel.
    in_task(TASK_PERS, [] {
        g_registered = g_affiliated = 0;
        return 0u;
    });
    static u64 since;
    since = sys_time_raw();
    s.step = 1;
    select_trunked_channel();
    static Heard *hp;
    hp = &h;
    const bool done = wait_for(
        [] {
            hp->trunk_status |= pers_handled(IDS_MSG_TRUNK_STATUS, since) ? 1 : 0;
            return affiliated();
        },
        40'000);
    if (!done) {
        return 2;
    }
    kthread_delay(100);  // the radio services and the head hear of it
    h.trunk_status |= pers_handled(IDS_MSG_TRUNK_STATUS, since) ? 1 : 0;
    h.registered = in_task(TASK_PERS, [] { return g_registered; });
    h.affiliated = in_task(TASK_PERS, [] { return g_affiliated; });
    h.ui_kind = in_task(TASK_UIMMI_ENGINE, [] { return ui_hs_req_kind(0); });
    h.status_kind = in_task(TASK_PERS, [] { return p25app_status_kind(); });
    h.reg_state = reg_state();
    h.talkgroup_elsewhere = in_task(TASK_CP, [] { return u32{p25app_get_affiliated_talkgroup()}; });
    s.step = 2;
    return 0;
}

class TrunkCancelBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;

    void SetUp() override {
        std::memset(shared(), 0, sizeof(Shared));
        trunk_sites_board(board);
    }

    // The air log's lines (the state folder's air-log) that contain the text, in order.
    std::vector<std::string> lines_with(const std::string &text) {
        return air_log_lines_with(*board, {text.c_str()});
    }
    static double at(const std::string &line) { return std::stod(line.substr(0, line.find(' '))); }
};

}  // namespace

TEST_F(TrunkCancelBoot, AQueuedGroupRequestIsCancelledWhenThePttIsLetGo) {
    const sim::Boot r = board->boot(queued_then_let_go);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Queued &q = shared()->q;
    ASSERT_GE(shared()->step, 1u) << "the radio never affiliated";
    ASSERT_EQ(q.queued, 1u) << "never queued; the machine is in state " << q.state_after;
    ASSERT_EQ(shared()->step, 3u);
    // The request with the group and the own unit, the site's queued answer for it, then the
    // cancel for the group voice service and the site's acknowledge of the cancel.
    const auto requests = lines_with("< GRP_V_REQ opts=00 tg=1 unit=1001");
    const auto queued = lines_with("> QUE_RSP svc=00 reason=2F unit=1001");
    const auto cancels = lines_with("< CAN_SRV_REQ svc=00 reason=00 unit=1001");
    const auto acks = lines_with("> ACK_RSP_FNE svc=23 unit=1001");
    ASSERT_EQ(requests.size(), 1u) << "not asked again at the queue time";
    ASSERT_EQ(queued.size(), 1u);
    ASSERT_EQ(cancels.size(), 1u);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_LT(at(queued[0]), at(cancels[0]));
    EXPECT_LE(at(cancels[0]), at(acks[0]));
    EXPECT_EQ(lines_with("< CAN_SRV_REQ svc=").size(), 1u) << "one cancel, of service 0x00";
    EXPECT_EQ(q.cancelling, 1u);
    EXPECT_EQ(q.state_after, GCALL_IDLE);
    EXPECT_EQ(q.cancel_state_after, CANSVC_IDLE);
    EXPECT_EQ(q.requests_after, 0u);
}

TEST_F(TrunkCancelBoot, TheRegistrationIsToldToListenersTheHeadAndOtherTasks) {
    const sim::Boot r = board->boot(registration_heard);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Heard &h = shared()->h;
    ASSERT_EQ(shared()->step, 2u);
    EXPECT_FALSE(lines_with("< U_REG_REQ wacn=BEE00 sys=123 unit=1001").empty());
    EXPECT_GE(h.registered, 1u) << "the listener heard the registration";
    EXPECT_GE(h.affiliated, 1u) << "and the affiliation";
    EXPECT_EQ(h.trunk_status, 1u) << "0x2C01 on the link's change";
    EXPECT_EQ(h.status_kind, P25APP_STATUS_AFFILIATED);
    EXPECT_EQ(h.ui_kind, P25APP_STATUS_AFFILIATED) << "the status record of kind 3 reached the head";
    EXPECT_TRUE(h.reg_state == AFFILIATED || h.reg_state == AFFILIATED_QUIET) << h.reg_state;
    EXPECT_EQ(h.talkgroup_elsewhere, kTalkgroup);
}
