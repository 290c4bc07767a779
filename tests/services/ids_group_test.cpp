// The affiliation target and the trunking link state in the PERS task: the delayed post of the
// selected group to call control's site machine, and the trunked status report (0x2C01) on each
// change of the link state.
#include <cstring>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_site.h"
#include "features/feat_appf.h"
#include "features/feat_inhibit.h"
#include "features/feat_opreg.h"
#include "net/dsvc_access.h"
#include "p25sig/requests/treq.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/kernel/kernel.h"
#include "services/ids_group.h"
#include "services/ids_secure.h"
#include "services/p25app_reg.h"
#include "tests/runtime/task_fixture.h"
#include "ui/screens/talkgroup_list.h"

namespace {

std::vector<IdsTrunkStatusMsg> g_reports;

void pers_handler(TaskMessage *m) {
    if (m->id == IDS_MSG_TRUNK_STATUS) {
        IdsTrunkStatusMsg r{};
        std::memcpy(&r, m, sizeof r);
        g_reports.push_back(r);
    }
}
// What call control was sent: the id and the word at 8 (a transmit request's type).
struct CpSent {
    u16 id;
    u32 value;
};
std::vector<CpSent> g_cp;
void cp_handler(TaskMessage *m) {
    u32 value = 0;
    if (m->length >= 12) {
        std::memcpy(&value, reinterpret_cast<const u8 *>(m) + 8, sizeof value);
    }
    g_cp.push_back({m->id, value});
}

class IdsGroupTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_CP, cp_handler);
        g_cp.clear();
        bind(TASK_PERS, pers_handler);
        g_reports.clear();
        ChannelContext ctx{};
        ctx.network_type = 3;
        chan_ctx_publish(ctx);
        in_task(TASK_CP, [] { cp_site_reset_for_tests(); });
        in_task(TASK_PERS, [] {
            ids_group_reset_for_tests();
            p25app_reg_reset_for_tests();
            ids_group_init();
        });
    }
    void TearDown() override {
        in_task(TASK_PERS, [] { ids_group_reset_for_tests(); });
        in_task(TASK_CP, [] { cp_site_reset_for_tests(); });
        TaskTest::TearDown();
    }
    static std::function<void()> &body() {
        static std::function<void()> f;
        return f;
    }
    static void in_task(u32 task, std::function<void()> f) {
        body() = std::move(f);
        msg_post_call(task, [](void *) { body()(); });
        run();
    }
    static u16 site_group() {
        u16 tg = 0;
        in_task(TASK_CP, [&tg] { tg = cp_site_aff_group().talkgroup; });
        return tg;
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    static void report(u8 valid, u32 state) {
        in_task(TASK_PERS, [valid, state] { ids_on_link_report({valid, state}); });
    }
};

TEST_F(IdsGroupTest, ASelectionReachesTheSiteMachineAfterItsDelayAndOnlyTheLastCounts) {
    in_task(TASK_PERS, [] { ids_select_group_address({0x0101, 0x2A3, 0xBEE00}, 500); });
    advance(300);
    in_task(TASK_PERS, [] { ids_select_group_address({0x0202, 0x2A3, 0xBEE00}, 500); });
    advance(400);
    EXPECT_EQ(site_group(), 0u);  // the first selection's time was restarted by the second
    advance(200);
    EXPECT_EQ(site_group(), 0x0202u);
    u16 pending = 0;
    in_task(TASK_PERS, [&pending] { pending = ids_get_pending_talkgroup(); });
    EXPECT_EQ(pending, 0x0202u);
}

TEST_F(IdsGroupTest, WhileInhibitedEverySelectionIsTheOwnSystemWithNoTalkgroup) {
    ChannelContext ctx{};
    ctx.network_type = 3;
    ctx.own = P25Address{1001, 0x2A3, 0xBEE00};
    chan_ctx_publish(ctx);
    feat_inhibit_set_for_tests(true, false);
    in_task(TASK_PERS, [] { ids_select_group_now({0x0101, 0x111, 0x22222}); });
    P25GroupAddress pending{};
    in_task(TASK_PERS, [&pending] { pending = ids_get_pending_group(); });
    EXPECT_EQ(pending.talkgroup, 0u);
    EXPECT_EQ(pending.system_id, 0x2A3u);
    EXPECT_EQ(pending.wacn, 0xBEE00u);
    EXPECT_EQ(site_group(), 0u);
    feat_inhibit_set_for_tests(false, false);
    in_task(TASK_PERS, [] { ids_select_group_now({0x0101, 0x111, 0x22222}); });
    EXPECT_EQ(site_group(), 0x0101u);
}

TEST_F(IdsGroupTest, EachChangeOfTheLinkStateIsReportedOnce) {
    report(1, 2);
    report(1, 2);
    report(1, 4);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].head.length, sizeof(IdsTrunkStatusMsg));
    EXPECT_EQ(g_reports[0].link_class, 4u);  // trunked, not registered
    EXPECT_EQ(g_reports[0].link_state, 0u);  // shown only while registered
    bool on_control = true;
    u32 cls = 0;
    in_task(TASK_PERS, [&] {
        on_control = ids_on_control_channel();
        cls = ids_link_state_class();
    });
    EXPECT_FALSE(on_control);
    EXPECT_EQ(cls, 2u);
    // Registered: the registration's words and the link state are shown, class 0.
    RegistrationRecord r{};
    r.status = 0x101;
    r.registration_word = 7;
    p25app_post_registration(r);
    run();
    report(1, 2);
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(g_reports[2].link_class, 0u);
    EXPECT_EQ(g_reports[2].registration_status, 0x101u);
    EXPECT_EQ(g_reports[2].registration_word, 7u);
    EXPECT_EQ(g_reports[2].link_state, 2u);
    // Off the trunked network: class 3.
    chan_ctx_publish(ChannelContext{});
    report(1, 0);
    ASSERT_EQ(g_reports.size(), 4u);
    EXPECT_EQ(g_reports[3].link_class, 3u);
}

TEST_F(IdsGroupTest, AValidReportAfterAnInvalidOneStopsTheLossTimer) {
    report(1, 2);
    g_reports.clear();
    report(0, 0);
    report(1, 2);
    advance(60'000);
    EXPECT_TRUE(g_reports.empty());
    bool known = false;
    in_task(TASK_PERS, [&known] { known = ids_link_state_known(); });
    EXPECT_TRUE(known);
}

TEST_F(IdsGroupTest, ALostLinkIsReportedWhenTheLossTimerRunsOut) {
    report(1, 2);
    g_reports.clear();
    report(0, 0);
    report(0, 0);  // a second invalid report starts nothing more
    advance(100);
    ASSERT_EQ(g_reports.size(), 1u);
    u32 state = 9;
    in_task(TASK_PERS, [&state] { state = ids_link_state(); });
    EXPECT_EQ(state, 0u);
}

// Each registration target reaches call control's channel state with its kind, address, value and
// talkgroup; the target the radio services keep follows, and so does the kind of the next
// transmission (a unit target's voice is a unit-to-unit call to that unit, anything else a group's).
TEST_F(IdsGroupTest, EachRegistrationTargetIsStoredInTheChannelState) {
    const P25Address unit{0x123456, 0x2A3, 0xBEE00};
    struct Case {
        const char *name;
        void (*post)(void);
        u32 kind;
        u32 unit_id;
        u32 value;
        u16 talkgroup;
        u32 target;
    };
    static P25Address s_unit;
    s_unit = unit;
    const Case cases[] = {
        {"group", [] { ids_target_pending_group(); }, IDS_IDENTITY_GROUP, 0, 0, 0x0101, IDS_TARGET_GROUP},
        {"unit", [] { ids_target_unit_and_start(s_unit, 77); }, IDS_IDENTITY_UNIT, 0x123456, 77, 0,
         IDS_TARGET_UNIT},
        {"none", [] { ids_target_none(); }, IDS_IDENTITY_NONE, 0, 0, 0, IDS_TARGET_NONE},
        {"group again", [] { ids_target_pending_group_and_reselect(); }, IDS_IDENTITY_GROUP, 0, 0,
         0x0101, IDS_TARGET_GROUP},
    };
    in_task(TASK_PERS, [] { ids_select_group_now({0x0101, 0x2A3, 0xBEE00}); });
    for (const Case &c : cases) {
        in_task(TASK_PERS, [&c] { c.post(); });
        P25ChannelState s{};
        in_task(TASK_CP, [&s] { s = *cp_chanstate_get(); });
        EXPECT_EQ(s.identity_kind, c.kind) << c.name;
        EXPECT_EQ(s.identity_address.unit_id, c.unit_id) << c.name;
        EXPECT_EQ(s.identity_address.system_id, c.unit_id != 0 ? 0x2A3 : 0) << c.name;
        EXPECT_EQ(s.identity_address.wacn, c.unit_id != 0 ? 0xBEE00u : 0u) << c.name;
        EXPECT_EQ(s.identity_value, c.value) << c.name;
        EXPECT_EQ(s.identity_talkgroup, c.talkgroup) << c.name;
        EXPECT_EQ(s.selected_call_kind, c.kind == IDS_IDENTITY_UNIT ? 2u : 1u) << c.name;
        if (c.kind == IDS_IDENTITY_UNIT) {
            EXPECT_EQ(s.target_unit_id, c.unit_id) << c.name;
        }
        u32 target = 9;
        bool none = false;
        in_task(TASK_PERS, [&target, &none] {
            target = ids_get_target();
            none = ids_target_is_none();
        });
        EXPECT_EQ(target, c.target) << c.name;
        EXPECT_EQ(none, c.target == IDS_TARGET_NONE) << c.name;
    }
}

// The trunking layer's result (a return to the control channel completed) posts the posted group
// again; its other notices do not.
TEST_F(IdsGroupTest, TheTrunkingListenersResultPostsThePostedGroupAgain) {
    static u32 slot;
    in_task(TASK_CP, [] {
        trunk_listeners_init();
        slot = ids_group_listen_trunking();
    });
    in_task(TASK_PERS, [] { ids_select_group_address({0x0303, 0x2A3, 0xBEE00}, 0); });
    ASSERT_EQ(site_group(), 0x0303u);
    in_task(TASK_CP, [] {
        cp_site_reset_for_tests();
        trunk_listeners_on_traffic(1);
        trunk_listeners_traffic_left();
    });
    EXPECT_EQ(site_group(), 0u) << "only the result re-posts";
    // Outside a trunked network a release is answered at once with a result.
    in_task(TASK_CP, [] { trunk_post_traffic_release(slot, 1); });
    EXPECT_EQ(site_group(), 0x0303u);
    in_task(TASK_CP, [] { trunk_remove_listener(slot); });
}

// A selection re-runs the key selection for the selected record: a selection the unit monitor made
// for its target group (kind 2) gives way to the record's; a group selection message re-selects
// for its own record, and the talkgroup list opens on it.
TEST_F(IdsGroupTest, ASelectionReRunsTheKeySelectionOfTheSelectedRecord) {
    GroupSelection s{};
    in_task(TASK_PERS, [&s] {
        ids_secure_reset_for_tests();
        ids_select_group_record(7);
        s = ids_current_selection();
    });
    EXPECT_EQ(s.entry, 7u);
    EXPECT_EQ(talkgroup_sources_record(), 7u);
    in_task(TASK_PERS, [&s] {
        ids_select_group_entry(0x55, 2, 0);
        s = ids_current_selection();
    });
    ASSERT_EQ(s.group, 0x55u);
    in_task(TASK_PERS, [&s] {
        ids_select_group_now({0x0101, 0x2A3, 0xBEE00});
        s = ids_current_selection();
    });
    EXPECT_EQ(s.group, 0u) << "the record's talkgroup (no database: 0)";
    EXPECT_EQ(s.entry, 7u);
    in_task(TASK_PERS, [] { ids_secure_reset_for_tests(); });
}

// ---- The hold request and the physical-channel manager's client --------------------------------

std::vector<std::string> g_dsp;  // "138 65", "path 4"
std::vector<std::string> g_requests;
void (*g_done)(void) = nullptr;
u32 g_stops = 0;
u32 g_assigned = 0;

const IdsChanOps kFakeOps = {
    [](u32 mode, void (*done)(void)) {
        g_requests.push_back("mode " + std::to_string(mode));
        g_done = done;
    },
    [](u32 unit, u16 talkgroup, u8 single, void (*done)(void)) {
        g_requests.push_back("channel " + std::to_string(unit) + " " + std::to_string(talkgroup) +
                             " " + std::to_string(single));
        g_done = done;
    },
    [](u16 value) { g_dsp.push_back("138 " + std::to_string(value)); },
    [](s32 path) { g_dsp.push_back("path " + std::to_string(path)); },
};

class IdsHoldTest : public IdsGroupTest {
  protected:
    TreqAppOps saved_app{};

    void SetUp() override {
        IdsGroupTest::SetUp();
        g_dsp.clear();
        g_requests.clear();
        g_done = nullptr;
        g_stops = 0;
        g_assigned = 0;
        saved_app = treq_app_ops();
        TreqAppOps app = saved_app;
        app.use_assigned_id = [] { return g_assigned; };
        treq_set_app_ops(app);
        in_task(TASK_PERS, [] {
            feat_opreg_init(nullptr);
            dsvc_reset_for_tests();
            ids_chan_set_ops_for_tests(&kFakeOps);
        });
    }
    void TearDown() override {
        treq_set_app_ops(saved_app);
        in_task(TASK_PERS, [] { dsvc_reset_for_tests(); });
        IdsGroupTest::TearDown();
    }

    // Call control answers the request (its completion runs in the CP task).
    static void answer_request() {
        ASSERT_NE(g_done, nullptr);
        in_task(TASK_CP, [] { g_done(); });
        run();
    }
    // Call control's answer to the hold's transmit request: 0x0C0B accepted, 0x0C09 ended.
    static void notify_hold(u16 id) {
        u32 slot = FEAT_OPREG_NONE;
        in_task(TASK_PERS, [&slot] { slot = feat_opreg_active_head(); });
        ASSERT_NE(slot, FEAT_OPREG_NONE);
        in_task(TASK_PERS, [id, slot] {
            RfctlNote n{};
            n.head = TaskMessage{12, id, MSG_KIND_INLINE};
            n.value = slot;
            if (id == 0x0C0B) {
                feat_opreg_on_0c0b(&n.head);
            } else {
                feat_opreg_on_0c09(&n.head);
            }
        });
    }
    static bool hold_active() {
        bool a = false;
        in_task(TASK_PERS, [&a] { a = ids_cp_hold_active(); });
        return a;
    }
    static u32 sent(u16 id) {
        u32 n = 0;
        for (const CpSent &m : g_cp) {
            n += m.id == id ? 1 : 0;
        }
        return n;
    }
    struct RfctlNote {
        TaskMessage head;
        u32 value;
    };
};

// One hold at a time: a transmit request of the holder's type; its end is asked once; call
// control's end of it makes it inactive, and the next start asks again.
TEST_F(IdsHoldTest, TheHoldIsOneTransmitRequestAtATimeEndedByCallControlsAnswer) {
    in_task(TASK_PERS, [] { ids_cp_hold_start(IDS_HOLD_MONITOR); });
    in_task(TASK_PERS, [] { ids_cp_hold_start(IDS_HOLD_MONITOR); });
    ASSERT_EQ(sent(FEAT_CP_OP_TX), 1u);
    EXPECT_EQ(g_cp[0].value, IDS_HOLD_MONITOR);
    notify_hold(0x0C0B);
    EXPECT_TRUE(hold_active());
    in_task(TASK_PERS, [] {
        ids_cp_hold_end();
        ids_cp_hold_end();
    });
    EXPECT_EQ(sent(FEAT_OPREG_MSG_RELEASE), 1u);
    EXPECT_TRUE(hold_active());  // until call control ends it
    notify_hold(0x0C09);
    EXPECT_FALSE(hold_active());
    in_task(TASK_PERS, [] { ids_cp_hold_start(IDS_HOLD_CHANNEL); });
    ASSERT_EQ(sent(FEAT_CP_OP_TX), 2u);
    EXPECT_EQ(g_cp.back().value, IDS_HOLD_CHANNEL);
}

// The answer to a start request sets the DSP by protocol mode, DSP state and the assigned id, then
// holds with type 7.
TEST_F(IdsHoldTest, TheAnswerSetsTheDspByModeAndStateThenHolds) {
    struct Case {
        IdsChanRequest request;
        u32 assigned;
        const char *request_text;
        const char *dsp;
    };
    const Case cases[] = {
        {{0x01, 2, 0, 0, 0, 0}, 0, "mode 2", "138 65"},
        {{0x02, 2, 0, 0, 0, 5}, 0, "mode 2", "138 66"},
        {{0x08, 2, 0, 0, 0, 2}, 1, "mode 2", "138 57"},
        {{0x10, 2, 0, 0, 0, 3}, 1, "mode 2", "138 58"},
        {{0x01, 1, 0, 0, 0, 2}, 0, "mode 1", "path 4"},
        {{0x01, 0, 0, 0, 0, 9}, 0, "mode 0", "path 5"},  // a state above 5 counts as 5
        {{0x04, 1, 1001, 7, 1, 0}, 0, "channel 1001 7 1", "138 65"},  // bit 2 asks no mode
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request_text + std::string(" -> ") + c.dsp);
        g_dsp.clear();
        g_requests.clear();
        g_cp.clear();
        g_assigned = c.assigned;
        u32 r = 9;
        in_task(TASK_PERS, [&] { r = ids_chan_start(c.request); });
        EXPECT_EQ(r, 0u);
        ASSERT_EQ(g_requests, std::vector<std::string>{c.request_text});
        EXPECT_EQ(sent(FEAT_CP_OP_TX), 0u) << "no hold before call control's answer";
        answer_request();
        EXPECT_EQ(g_dsp, std::vector<std::string>{c.dsp});
        ASSERT_EQ(sent(FEAT_CP_OP_TX), 1u);
        EXPECT_EQ(g_cp.back().value, IDS_HOLD_CHANNEL);
        // Held: a second start is refused.
        in_task(TASK_PERS, [&] { r = ids_chan_start(c.request); });
        EXPECT_EQ(r, 1u);
        notify_hold(0x0C0B);
        in_task(TASK_PERS, [] { ids_chan_stop([] { ++g_stops; }); });
        notify_hold(0x0C09);
    }
}

// A stop: the DSP released, the hold's end asked, the callback kept until the hold completes and
// run once; a stop with nothing held calls back at once; an answer a stop overtook holds nothing.
TEST_F(IdsHoldTest, AStopCompletesWithTheHoldAndAnOvertakenAnswerHoldsNothing) {
    in_task(TASK_PERS, [] { (void)ids_chan_start({0x01, 2, 0, 0, 0, 1}); });
    answer_request();
    notify_hold(0x0C0B);
    g_dsp.clear();
    in_task(TASK_PERS, [] { ids_chan_stop([] { ++g_stops; }); });
    EXPECT_EQ(g_dsp, std::vector<std::string>{"138 56"});
    EXPECT_EQ(sent(FEAT_OPREG_MSG_RELEASE), 1u);
    EXPECT_EQ(g_stops, 0u);
    u32 state = 0;
    in_task(TASK_PERS, [&state] { state = ids_chan_dsp_state(); });
    EXPECT_EQ(state, IDS_CHAN_DSP_STOPPED);
    notify_hold(0x0C09);
    EXPECT_EQ(g_stops, 1u);
    EXPECT_FALSE(hold_active());
    in_task(TASK_PERS, [] { ids_chan_stop([] { ++g_stops; }); });
    EXPECT_EQ(g_stops, 2u);  // nothing held: at once

    // A stop before call control's answer: the path is deselected, the answer is dropped.
    g_dsp.clear();
    g_cp.clear();
    in_task(TASK_PERS, [] { (void)ids_chan_start({0x01, 1, 0, 0, 0, 4}); });
    in_task(TASK_PERS, [] { ids_chan_stop([] { ++g_stops; }); });
    EXPECT_EQ(g_stops, 3u);
    answer_request();
    EXPECT_EQ(g_dsp, std::vector<std::string>{"path -1"});
    EXPECT_EQ(sent(FEAT_CP_OP_TX), 0u);
    EXPECT_FALSE(hold_active());
}

// With the assigned id in use the client serves data-service type 1: its activation with value 5
// restarts the hold; a stop withdraws it.
TEST_F(IdsHoldTest, TheProvidersActivationRestartsTheHold) {
    g_assigned = 1;
    in_task(TASK_PERS, [] { (void)ids_chan_start({0x01, 2, 0, 0, 0, 0}); });
    answer_request();
    notify_hold(0x0C0B);
    in_task(TASK_PERS, [] { ids_cp_hold_end(); });
    notify_hold(0x0C09);
    ASSERT_FALSE(hold_active());
    static u32 answers;
    answers = 0;
    const auto request = [](u32 argument) {
        in_task(TASK_PERS, [argument] {
            const DsvcServiceRequest r{[](const DsvcServiceResult *) { ++answers; },
                                       IDS_CHAN_PROVIDER_TYPE, argument};
            dsvc_post_service_request(&r);
        });
    };
    g_cp.clear();
    request(4);  // another value starts nothing
    EXPECT_EQ(sent(FEAT_CP_OP_TX), 0u);
    request(IDS_CHAN_ACTIVATION);
    ASSERT_EQ(sent(FEAT_CP_OP_TX), 1u);
    EXPECT_EQ(g_cp.back().value, IDS_HOLD_CHANNEL);
    EXPECT_TRUE(hold_active());
    notify_hold(0x0C0B);
    in_task(TASK_PERS, [] { ids_chan_stop(nullptr); });
    notify_hold(0x0C09);
    request(IDS_CHAN_ACTIVATION);  // withdrawn: no provider serves the type
    EXPECT_EQ(answers, 1u);
    EXPECT_FALSE(hold_active());
}

}  // namespace
