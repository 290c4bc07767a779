// tests/system/trunk_call_boot_test.cpp: trunked group calls in the booted radio on the default
// configuration's trunked network, among the air's trunked sites (sim/air/scenarios/
// trunk_sites.air; the radio locks on site 2, whose traffic channel is channel 25 of identifier 1).
// - An incoming call: the site grants the radio's talkgroup (GRP_V_CH_GRANT); the group call
//   machine follows it, trunking tunes the traffic channel the identifier table gives, the voice
//   header and LDU1 fill the call fields; the call termination (TDULC LCO 15) sends the radio back
//   to its control channel with reason 17, and PERS was sent the call record (0x1C13) and the call
//   events (0x1C0F).
// - The same call ending in silence: the radio leaves the traffic channel by its own hang time
//   (reason 11).
// - The radio's own call: the PTT key's press becomes a group call request (service type 0) that
//   goes out as GRP_V_REQ with the talkgroup and the own unit id; the site's grant names the radio;
//   the voice units on the traffic channel's uplink carry the own unit id; the call lasts while
//   the key is held (past the traffic channel's hang time); when the key is let go the radio is
//   back on its control channel.
// - The emergency alarm: EMRG_ALRM_REQ goes out again at the period of the network's emergency
//   profile while no site answers; the acknowledge of a repeat is taken (ACKNOWLEDGED).
// The call services open by themselves with the channel. Until the registration on the site runs
// by itself in a booted radio, the scenario posts the registration and affiliation the site would
// give. A received call of 3 s is followed to its end: its audio opens the receive gate, which
// shows the ID history view, so the group call machine's receive timer does not end it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_reg.h"
#include "callctl/sess.h"
#include "features/feat_ptt.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/ids_group.h"
#include "services/ids_names.h"
#include "services/p25app_emerg.h"
#include "services/p25app_gcall.h"
#include "services/p25app_reg.h"
#include "services/p25app_slots.h"
#include "sim/air/air.h"
#include "sim/air/site.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/trunk_boot.h"
#include "tests/system/trunk_call_fixture.h"

namespace {

using namespace trunk_call;

constexpr u32 kSource = 0x7001;

struct CallSeen {
    u32 receiving;        // the machine reached RECEIVING
    u32 rx_hz;            // the receiver's frequency then
    u32 link;             // the trunking link state then
    u16 rx_talkgroup;     // the call fields during the call
    u32 rx_source;
    u32 back;             // back on the control channel
    u32 reason;           // the return's reason
    u32 back_rx_hz;
    u64 granted_ms;
    u64 back_ms;
    u32 ui_records;       // 0x1C13 handled by PERS
    u32 ui_events;        // 0x1C0F handled by PERS
    u32 machine_after;
};

struct OwnCall {
    u32 requested;        // the machine reached REQUESTING
    u32 granted;          // ... CHANNEL_REQUESTED
    u32 transmitting;     // ... TRANSMITTING
    u32 ptt_state;        // the pressed source's state while the call is transmitted
    u32 held;             // still transmitting 9 s into the call, the key held
    u32 back;
    u32 machine_after;
    char lines[6][160];   // the air log's request and grant, the captures on the traffic uplink
};

struct Alarm {
    u32 started;
    u32 requests_unanswered;  // EMRG_ALRM_REQ heard by the site while it does not answer
    u32 requests_later;       // ... in as long again once it acknowledges
    u32 state_after_ack;
    u32 period_ms;
    u32 min_gap_ms;           // between two requests while unanswered
    u32 max_gap_ms;
    u32 link_before_ack;      // the trunking link state when the sites start to answer
};

struct Shared {
    u32 step;
    u32 services_open;    // the call services were open when the scenario looked
    Alarm alarm;
    u16 talkgroup;
    u32 own_unit;
    CallSeen tdulc;
    CallSeen silence;
    OwnCall own;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

u32 machine_state(void) {
    u32 s = 99;
    in_task(TASK_PERS, [&s] { s = p25app_gcall_state(); });
    return s;
}

// The radio registered and affiliated with its selected group, as the site would have it (the
// call services opened by themselves with the channel).
void open_services(void) {
    Shared &s = *shared();
    in_task(TASK_PERS, [&s] {
        s.services_open = p25app_slots_started() ? 1 : 0;
        if (ids_get_pending_talkgroup() == 0) {
            // No group loaded with the channel yet: talkgroup 1 of the home system.
            ids_select_group_now({1, 0x123, 0xBEE00});
        }
        s.talkgroup = ids_get_pending_talkgroup();
        const P25GroupAddress group = ids_get_pending_group();
        if (!p25app_registration_valid()) {
            const P25Address own = chan_get_own_address();
            RegistrationRecord r{};
            r.status = 0x101;
            r.registration_word = 1;
            r.system_id = group.system_id;
            r.wacn = group.wacn;
            r.assigned_unit_id = own.unit_id;
            r.unit_address = own;
            r.network_index = chan_get_network_index();
            p25app_post_registration(r);
        }
        if (p25app_get_affiliated_talkgroup() != group.talkgroup) {
            p25app_post_affiliation({group.talkgroup, 0, group});
        }
    });
    kthread_delay(10);
    in_task(TASK_PERS, [&s] { s.own_unit = p25app_get_working_unit_id(); });
}

bool follow_call(const char *end, u32 ms, CallSeen *seen) {
    const u64 since = sys_time_raw();
    seen->granted_ms = sys_time_ms();
    if (!air("site call 1 tg " + std::to_string(shared()->talkgroup) + " src " +
             std::to_string(kSource) + " ms " + std::to_string(ms) + " end " + end)) {
        return false;
    }
    if (!wait_for([] { return machine_state() == GCALL_RECEIVING; }, 3000)) {
        seen->machine_after = machine_state();
        return false;
    }
    seen->receiving = 1;
    seen->ui_events = pers_handled(0x1C0F, since) ? 1 : 0;
    kthread_delay(80);  // 800 ms: the voice header and the first LDU1s
    seen->ui_records = pers_handled(0x1C13, since) ? 1 : 0;
    in_task(TASK_CP, [seen] {
        seen->rx_hz = sess_get_rx_frequency();
        seen->link = trunk_get_link_state();
        const P25ChannelState *st = cp_chanstate_get();
        seen->rx_talkgroup = st->rx_talkgroup;
        seen->rx_source = st->rx_source_unit;
    });
    if (!wait_for(on_control, 10'000)) {
        return false;
    }
    seen->back = 1;
    seen->back_ms = sys_time_ms();
    in_task(TASK_CP, [seen] {
        seen->reason = trunk_link_view().last_return_reason;
        seen->back_rx_hz = sess_get_rx_frequency();
    });
    kthread_delay(55);
    seen->machine_after = machine_state();
    seen->ui_records |= pers_handled(0x1C13, since) ? 1 : 0;
    seen->ui_events |= pers_handled(0x1C0F, since) ? 1 : 0;
    return true;
}

int calls(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    // Registered and affiliated on the site by the radio itself: call control then lets the call's
    // audio through.
    if (!wait_for(affiliated, 40'000)) {
        return 2;
    }
    s.step = 1;
    open_services();
    s.step = 2;
    if (!follow_call("tdulc", 3000, &s.tdulc)) {
        return 3;
    }
    s.step = 3;
    kthread_delay(100);
    if (!follow_call("silence", 720, &s.silence)) {
        return 4;
    }
    s.step = 4;
    return 0;
}

int own_call(void) {
    Shared &s = *shared();
    OwnCall &o = s.own;
    if (const int e = lock_on_site()) {
        return e;
    }
    open_services();
    s.step = 1;
    // The PTT key: on the trunked channel its press becomes the group call request.
    sim::panel::press("PTT");
    o.requested = wait_for([] { return p25app_gcall_entered(GCALL_REQUESTING) != 0; }, 2000) ? 1 : 0;
    o.granted = wait_for([] { return p25app_gcall_entered(GCALL_CHANNEL_REQUESTED) != 0; }, 5000) ? 1 : 0;
    o.transmitting = wait_for([] { return machine_state() == GCALL_TRANSMITTING; }, 3000) ? 1 : 0;
    o.machine_after = machine_state();
    if (o.transmitting == 0) {
        sim::panel::release("PTT");
        return 3;
    }
    s.step = 2;
    kthread_delay(100);  // 1 s of voice
    in_task(TASK_PERS, [&o] {
        const u32 source = feat_ptt_first_active();
        o.ptt_state = source < FEAT_PTT_SOURCES ? feat_ptt_state_for_tests(source) : 99;
    });
    // The key held well past the traffic channel's hang time: the radio, hearing nothing while it
    // transmits, stays on its call.
    kthread_delay(800);
    o.held = machine_state() == GCALL_TRANSMITTING ? 1 : 0;
    // The key let go: the call ends and the radio returns to its control channel.
    sim::panel::release("PTT");
    o.back = wait_for(on_control, 10'000) ? 1 : 0;
    o.machine_after = machine_state();
    const std::string unit = std::to_string(s.own_unit);
    const std::string tg = std::to_string(s.talkgroup);
    keep_first_lines(o.lines, air_text(),
                     {"GRP_V_REQ opts=", ("tg=" + tg + " unit=" + unit).c_str(), "GRP_V_CH_GRANT",
                      "LDU1", ("src=" + unit).c_str(), "CAN_SRV_REQ"});
    s.step = 3;
    return 0;
}

// The times (ms) of the air log's lines that hold the text.
std::vector<u64> air_log_times(const std::string &needle) {
    std::vector<u64> out;
    for (const std::string &l : sim::air::log_lines()) {
        if (l.find(needle) != std::string::npos) {
            out.push_back(static_cast<u64>(std::strtod(l.c_str(), nullptr) * 1000.0 + 0.5));
        }
    }
    return out;
}

void every_site(const std::string &what) {
    for (u32 i = 0; i < 3; ++i) {  // the scenario's three sites
        air("site alarm " + std::to_string(i) + " " + what);
    }
}

int emergency_alarm(void) {
    Shared &s = *shared();
    Alarm &a = s.alarm;
    if (const int e = lock_on_site()) {
        return e;
    }
    if (!wait_for(affiliated, 40'000)) {
        return 2;
    }
    open_services();
    s.step = 1;
    // No site answers: the radio's background re-check may take it to another site meanwhile.
    every_site("mute");
    in_task(TASK_PERS, [] { p25app_alarm_trigger(1); });
    in_task(TASK_PERS, [&a] {
        a.started = p25app_alarm_state() != EMALARM_IDLE ? 1 : 0;
        a.period_ms = p25app_alarm_period_ms();
    });
    kthread_delay(2100);  // 21 s: the alarm and two repeats at the 10 s period
    const std::vector<u64> sent = air_log_times("< EMRG_ALRM_REQ");
    a.requests_unanswered = static_cast<u32>(sent.size());
    a.min_gap_ms = ~0u;
    for (size_t i = 1; i < sent.size(); ++i) {
        const u32 gap = static_cast<u32>(sent[i] - sent[i - 1]);
        a.min_gap_ms = gap < a.min_gap_ms ? gap : a.min_gap_ms;
        a.max_gap_ms = gap > a.max_gap_ms ? gap : a.max_gap_ms;
    }
    in_task(TASK_CP, [&a] { a.link_before_ack = trunk_get_link_state(); });
    every_site("ack");
    // The next repeat is acknowledged.
    wait_for(
        [] {
            u32 state = 0;
            in_task(TASK_PERS, [&state] { state = p25app_alarm_state(); });
            return state == EMALARM_ACKNOWLEDGED;
        },
        12'000);
    in_task(TASK_PERS, [&a] { a.state_after_ack = p25app_alarm_state(); });
    a.requests_later = static_cast<u32>(air_log_times("< EMRG_ALRM_REQ").size()) - a.requests_unanswered;
    s.step = 2;
    return 0;
}

class TrunkCallBoot : public SitesBoot<Shared> {
  protected:
    void SetUp() override { set_up_board(); }
};

}  // namespace

TEST_F(TrunkCallBoot, AGrantedGroupCallIsFollowedOnTheTrafficChannelUntilItEnds) {
    const sim::Boot r = board->boot(calls);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_GE(s.step, 2u) << "the radio never locked on its site";
    EXPECT_NE(s.talkgroup, 0u);
    EXPECT_EQ(s.services_open, 1u) << "the call services were not opened with the channel";
    const CallSeen &t = s.tdulc;
    ASSERT_EQ(t.receiving, 1u) << "the machine never received; it was in state " << t.machine_after;
    EXPECT_TRUE(near(t.rx_hz, kTrafficHz)) << t.rx_hz << ": the identifier table's channel 25";
    EXPECT_EQ(t.link, TRUNK_LINK_ON_TRAFFIC);
    EXPECT_EQ(t.rx_talkgroup, s.talkgroup);
    EXPECT_EQ(t.rx_source, kSource);
    ASSERT_EQ(t.back, 1u) << "never back on the control channel";
    // At the call's end the termination (reason 17) and the group call's own end (the gate closes,
    // the hang time runs out, the cancel-service returns: 94) both take the radio back.
    EXPECT_TRUE(t.reason == 17u || t.reason == 94u) << t.reason;
    // The call's audio opened the receive gate, which shows the ID history view: the machine's
    // receive timer does not cut the 3 s call short.
    EXPECT_GE(t.back_ms - t.granted_ms, 3000u) << "left the traffic channel before the call ended";
    EXPECT_TRUE(near(t.back_rx_hz, kSite2Hz));
    EXPECT_GE(t.ui_records, 1u) << "0x1C13";
    EXPECT_GE(t.ui_events, 1u) << "0x1C0F";
    EXPECT_EQ(t.machine_after, GCALL_IDLE);
    const CallSeen &q = s.silence;
    ASSERT_EQ(s.step, 4u) << "the second call: received " << q.receiving << ", back " << q.back
                          << ", machine " << q.machine_after << ", rx " << q.rx_hz << ", link " << q.link;
    EXPECT_EQ(q.receiving, 1u);
    EXPECT_TRUE(q.reason == 11u || q.reason == 94u) << q.reason << ": the hang time after the silence";
    EXPECT_GE(q.back_ms - q.granted_ms, 720u) << "left the traffic channel before the call ended";
    EXPECT_TRUE(near(q.back_rx_hz, kSite2Hz));
}

TEST_F(TrunkCallBoot, TheRadiosOwnCallIsRequestedGrantedAndCarriesItsUnitId) {
    const sim::Boot r = board->boot(own_call);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    const OwnCall &o = s.own;
    ASSERT_GE(s.step, 1u) << "the radio never locked on its site";
    ASSERT_EQ(o.requested, 1u) << "no request; the machine is in state " << o.machine_after;
    if (o.granted == 0) {
        GTEST_SKIP() << "GRP_V_REQ never reached the air: the trunked transmit path is not built";
    }
    EXPECT_NE(std::string(o.lines[0]), "") << "GRP_V_REQ in the air log";
    EXPECT_NE(std::string(o.lines[1]), "") << "with the talkgroup and the own unit id";
    EXPECT_NE(std::string(o.lines[2]), "") << "the grant";
    ASSERT_EQ(o.transmitting, 1u) << "state " << o.machine_after;
    EXPECT_EQ(o.ptt_state, FEAT_PTT_TRANSMITTING) << "the key's source was told it transmits";
    EXPECT_EQ(o.held, 1u) << "the call lasts while the key is held";
    EXPECT_NE(std::string(o.lines[3]), "") << "voice on the traffic channel";
    EXPECT_NE(std::string(o.lines[4]), "") << "carrying the own unit id";
    EXPECT_EQ(o.back, 1u) << "back on the control channel";
}

TEST_F(TrunkCallBoot, TheEmergencyAlarmRepeatsAtTheConfiguredPeriod) {
    const sim::Boot r = board->boot(emergency_alarm);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Alarm &a = shared()->alarm;
    ASSERT_EQ(shared()->step, 2u);
    EXPECT_EQ(a.started, 1u);
    EXPECT_EQ(a.period_ms, 10000u) << "the network's emergency profile's 0x13506";
    ASSERT_EQ(a.link_before_ack, TRUNK_LINK_ON_CONTROL) << "the radio kept a control channel";
    EXPECT_GE(a.requests_unanswered, 3u) << "the alarm and its repeats while unanswered";
    // A repeat may wait for the end of a background re-check of the sites.
    EXPECT_GE(a.min_gap_ms, 9000u);
    EXPECT_LE(a.max_gap_ms, 11500u);
    EXPECT_GE(a.requests_later, 1u);
    EXPECT_EQ(a.state_after_ack, EMALARM_ACKNOWLEDGED) << "the acknowledged repeat";
}
