// tests/system/unit_call_boot_test.cpp: unit-to-unit calls in the booted radio on the default
// configuration's trunked network, among the air's trunked sites (the radio locks on site 2,
// whose traffic channel is channel 25 of identifier 1).
// - From the radio: the user's call request (a request on the unit-to-unit call slot, as the
//   application side's dial operation makes it) wins the radio at the channel-access arbiter with
//   the unit-to-unit call's priority and goes out as UU_V_REQ naming the called unit and the own
//   unit; the
//   site pages the called unit (UU_ANS_REQ), whose scripted answer proceeds; the grant
//   (UU_V_CH_GRANT) carries both ids; the radio tunes the traffic channel; the user's end clears
//   the call down (CAN_SRV_REQ) and the radio returns to its control channel.
// - To the radio: the site pages it (UU_ANS_REQ); the call machine alerts and answers wait
//   (UU_ANS_RSP 0x22); the user's accept answers proceed (0x20); the site's grant takes the radio
//   to the traffic channel.
// - A called unit that refuses: the site's DENY_RSP ends the request and the radio stays on its
//   control channel.
// - To the radio, declined: the site pages it; the call machine alerts and answers wait (0x22);
//   the user's decline answers deny (0x21) and the radio stays on its control channel.
// The radio registers and affiliates on the site by itself before the calls. The called unit
// answers its page at once (the page and the grant reach the radio in one control-channel burst)
// or after a second.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "callctl/sess.h"
#include "net/dsvc_access.h"
#include "p25sig/trunking/trunk_link.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/ids_group.h"
#include "services/p25app_reg.h"
#include "services/p25app_slots.h"
#include "services/p25app_ucall.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/supervisor.h"
#include "tests/support/trunk_boot.h"
#include "tests/system/trunk_call_fixture.h"

namespace {

using namespace trunk_call;

constexpr u32 kPeer = 0x7001;
constexpr u32 kRefuser = 0x7002;
constexpr u32 kDecliner = 0x7003;  // pages the radio, whose user declines

struct Outgoing {
    u32 active;       // the machine reached CALL_ACTIVE
    u32 rx_hz;        // the receiver's frequency then
    u32 back;         // back on the control channel after the user's end
    u32 machine_after;
    u32 holder_priority;  // the arbiter's holder while the call is active
    u32 holder_after;     // and once it has ended
    char lines[6][160];
};
struct Incoming {
    u32 alerting;
    u32 active;
    u32 rx_hz;
    u32 back;
    char lines[4][160];
};
struct Refused {
    u32 denied;       // the machine passed DENIED
    u32 on_control;   // still on the control channel afterwards
    char lines[2][160];
};

struct Declined {
    u32 alerting;
    u32 idle;         // the machine back to idle after the decline
    u32 on_control;
    char lines[3][160];
};

struct Shared {
    u32 peer_ms;      // how long the called unit takes to answer its page
    u32 step;
    u32 own_unit;
    Outgoing out;
    Incoming in;
    Refused refused;
    Declined declined;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

u32 ucall_state(void) { return in_task(TASK_PERS, [] { return p25app_ucall_state(); }); }
u32 ucall_entered(u32 s) { return in_task(TASK_PERS, [s] { return p25app_ucall_entered(s); }); }

// The radio registered on its site, and its working unit id then.
bool register_and_note_unit(void) {
    Shared &s = *shared();
    if (!register_on_site()) {
        return false;
    }
    in_task(TASK_PERS, [&s] { s.own_unit = p25app_get_working_unit_id(); });
    return true;
}

void request_call(u32 unit) {
    in_task(TASK_PERS, [unit] {
        P25CallRecord r{};
        r.first = unit;
        p25app_slot_request(P25_SLOT_UNIT, &r, 0);
    });
}

int calls(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    if (!register_and_note_unit()) {
        return 3;
    }
    s.step = 1;
    const std::string own = std::to_string(s.own_unit);
    const std::string peer = std::to_string(kPeer);

    // From the radio.
    Outgoing &o = s.out;
    for (u32 site = 0; site < 3; ++site) {
        air("site peer " + peer + " proceed " + std::to_string(s.peer_ms));
    }
    request_call(kPeer);
    o.active = wait_for([] { return ucall_state() == UCALL_CALL_ACTIVE; }, 5000) ? 1 : 0;
    o.rx_hz = rx_hz();
    o.machine_after = ucall_state();
    o.holder_priority = in_task(TASK_PERS, [] { return dsvc_holder_priority(); });
    kthread_delay(50);
    in_task(TASK_PERS, [] { p25app_slot_end(P25_SLOT_UNIT, 1); });
    o.back = wait_for([] { return on_control() && ucall_state() == UCALL_IDLE; }, 15'000) ? 1 : 0;
    o.holder_after = in_task(TASK_PERS, [] { return dsvc_holder_priority(); });
    keep_first_lines(o.lines, air_text(),
                     {("UU_V_REQ opts=00 target=" + peer + " unit=" + own).c_str(),
                      ("UU_ANS_REQ opts=00 target=" + peer + " src=" + own).c_str(),
                      ("unit " + peer + " > UU_ANS_RSP answer=20").c_str(),
                      ("UU_V_CH_GRANT ch=1019 target=" + peer + " src=" + own).c_str(),
                      "CAN_SRV_REQ svc=04"});
    s.step = 2;

    // To the radio.
    Incoming &i = s.in;
    air("site uucall 1 " + peer + " " + own);
    air("site uucall 0 " + peer + " " + own);
    air("site uucall 2 " + peer + " " + own);
    i.alerting = wait_for([] { return ucall_state() == UCALL_ALERTING; }, 5000) ? 1 : 0;
    kthread_delay(20);
    in_task(TASK_PERS, [] { p25app_ucall_accept(); });
    i.active = wait_for([] { return ucall_state() == UCALL_CALL_ACTIVE; }, 5000) ? 1 : 0;
    i.rx_hz = rx_hz();
    in_task(TASK_PERS, [] { p25app_slot_end(P25_SLOT_UNIT, 1); });
    i.back = wait_for([] { return on_control() && ucall_state() == UCALL_IDLE; }, 15'000) ? 1 : 0;
    keep_first_lines(i.lines, air_text(),
                     {("UU_ANS_REQ opts=00 target=" + own + " src=" + peer).c_str(),
                      ("UU_ANS_RSP opts=00 answer=22 target=" + peer).c_str(),
                      ("UU_ANS_RSP opts=00 answer=20 target=" + peer).c_str(),
                      ("UU_V_CH_GRANT ch=1019 target=" + own + " src=" + peer).c_str()});
    s.step = 3;

    // A called unit that refuses.
    Refused &f = s.refused;
    const std::string refuser = std::to_string(kRefuser);
    for (u32 site = 0; site < 3; ++site) {
        air("site peer " + refuser + " deny 50");
    }
    const u32 denied_before = ucall_entered(UCALL_DENIED);
    request_call(kRefuser);
    f.denied = wait_for([denied_before] { return ucall_entered(UCALL_DENIED) > denied_before; }, 5000) ? 1 : 0;
    wait_for([] { return ucall_state() == UCALL_IDLE; }, 5000);
    f.on_control = on_control() ? 1 : 0;
    keep_first_lines(f.lines, air_text(),
                     {("UU_V_REQ opts=00 target=" + refuser).c_str(), "DENY_RSP svc=04"});
    s.step = 4;

    // To the radio, declined by its user.
    Declined &d = s.declined;
    const std::string decliner = std::to_string(kDecliner);
    air("site uucall 1 " + decliner + " " + own);
    air("site uucall 0 " + decliner + " " + own);
    air("site uucall 2 " + decliner + " " + own);
    d.alerting = wait_for([] { return ucall_state() == UCALL_ALERTING; }, 5000) ? 1 : 0;
    kthread_delay(20);
    in_task(TASK_PERS, [] { p25app_slot_end(P25_SLOT_UNIT, 1); });
    d.idle = wait_for([] { return ucall_state() == UCALL_IDLE; }, 15'000) ? 1 : 0;
    d.on_control = on_control() ? 1 : 0;
    keep_first_lines(d.lines, air_text(),
                     {("UU_ANS_REQ opts=00 target=" + own + " src=" + decliner).c_str(),
                      ("UU_ANS_RSP opts=00 answer=22 target=" + decliner).c_str(),
                      ("UU_ANS_RSP opts=00 answer=21 target=" + decliner).c_str()});
    s.step = 5;
    return 0;
}

// The default configuration with the trunked network's flag 0x1E632 set: a unit-to-unit call
// is requested as soon as the user asks for it, not at the first press of the talk key.
codeplug::Images unit_call_images(void) {
    return default_images_with("    33 = 0xFFA1\n    44 = 1\n    48 = 1\n", "    50 = 1\n");
}

class UnitCallBoot : public SitesBoot<Shared> {
  protected:
    void SetUp() override { set_up_board(unit_call_images()); }
};

}  // namespace

// The called unit answers its page at once or after a second.
class UnitCallBootAnswer : public UnitCallBoot, public testing::WithParamInterface<u32> {};

TEST_P(UnitCallBootAnswer, UnitToUnitCallsFromAndToTheRadioUseTheGrantedTrafficChannel) {
    shared()->peer_ms = GetParam();
    const sim::Boot r = board->boot(calls);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_GE(s.step, 2u) << "the radio never locked on its site or never registered there (" << r.code << ")";

    const Outgoing &o = s.out;
    EXPECT_NE(std::string(o.lines[0]), "") << "UU_V_REQ with the called and the own unit";
    EXPECT_NE(std::string(o.lines[1]), "") << "the site paged the called unit";
    EXPECT_NE(std::string(o.lines[2]), "") << "which proceeded";
    EXPECT_NE(std::string(o.lines[3]), "") << "the grant with both ids";
    EXPECT_EQ(o.active, 1u) << "the call never became active; the machine was in state " << o.machine_after;
    EXPECT_EQ(o.holder_priority, P25_PRIO_UNIT) << "the call holds the radio at the channel-access arbiter";
    EXPECT_TRUE(near(o.rx_hz, kTrafficHz)) << "tuned to " << o.rx_hz;
    EXPECT_NE(std::string(o.lines[4]), "") << "the user's end cleared the call down";
    EXPECT_EQ(o.back, 1u) << "back on the control channel";
    EXPECT_NE(o.holder_after, P25_PRIO_UNIT) << "the ended call gave the radio back";

    ASSERT_GE(s.step, 3u);
    const Incoming &i = s.in;
    EXPECT_EQ(i.alerting, 1u) << "the page was not alerted";
    EXPECT_NE(std::string(i.lines[0]), "");
    EXPECT_NE(std::string(i.lines[1]), "") << "the wait answer";
    EXPECT_NE(std::string(i.lines[2]), "") << "the proceed answer after the accept";
    EXPECT_NE(std::string(i.lines[3]), "") << "the grant to the radio";
    EXPECT_EQ(i.active, 1u);
    EXPECT_TRUE(near(i.rx_hz, kTrafficHz)) << "tuned to " << i.rx_hz;
    EXPECT_EQ(i.back, 1u);

    ASSERT_GE(s.step, 4u);
    const Refused &f = s.refused;
    EXPECT_NE(std::string(f.lines[0]), "");
    EXPECT_NE(std::string(f.lines[1]), "") << "the refusal on the air";
    EXPECT_EQ(f.denied, 1u);
    EXPECT_EQ(f.on_control, 1u);

    ASSERT_GE(s.step, 5u);
    const Declined &d = s.declined;
    EXPECT_EQ(d.alerting, 1u);
    EXPECT_NE(std::string(d.lines[0]), "") << "the page";
    EXPECT_NE(std::string(d.lines[1]), "") << "the wait answer while alerted";
    EXPECT_NE(std::string(d.lines[2]), "") << "the deny answer after the user's decline";
    EXPECT_EQ(d.idle, 1u);
    EXPECT_EQ(d.on_control, 1u);
}

INSTANTIATE_TEST_SUITE_P(PeerAnswer, UnitCallBootAnswer, testing::Values(0u, 1000u),
                         [](const testing::TestParamInfo<u32> &i) {
                             return i.param == 0 ? std::string("AtOnce") : "After" + std::to_string(i.param) + "ms";
                         });
