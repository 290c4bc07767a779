// tests/system/phone_call_boot_test.cpp: telephone-interconnect calls in the booted radio on the
// default configuration's trunked network (network 2, which takes interconnect calls in this
// test's configuration), among the air's trunked sites (the radio locks on site 2, whose traffic
// channel is channel 25 of identifier 1).
// - The dialled number: a 20-digit number goes out whole as the dial request, a packet of the
//   trunking service access point whose CRC-32 the site checks and whose digits it decodes; the
//   radio's display text holds the last 14 digits; the site grants the call and the radio tunes
//   the traffic channel. A 35-digit number is refused: nothing goes on the air. The dial request
//   is an unconfirmed packet, which the radio sends on its control channel.
// - The network's answer request: TELE_INT_ANS_REQ rings the radio (answer 34 on the air); the
//   user's answer proceeds (32) and the grant takes the radio to the traffic channel.
// The radio registers and affiliates on the site by itself before the calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/sess.h"
#include "p25sig/trunking/trunk_link.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "p25sig/requests/treq.h"
#include "services/p25app.h"
#include "services/p25app_reg.h"
#include "services/p25app_slots.h"
#include "services/phone.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/supervisor.h"
#include "tests/support/trunk_boot.h"
#include "tests/system/trunk_call_fixture.h"

namespace {

using namespace trunk_call;

constexpr char kNumber[] = "12345678901234567890";

struct Dialled {
    u32 dialling;
    char text[40];        // the display text
    u32 count;            // the digits the call holds
    u32 connected;
    u32 rx_hz;
    u32 back;
    u32 too_long_state;   // the machine after a 35-digit number
    u32 too_long_sent;    // dial requests on the air after it
    TreqView queue;
    char lines[4][400];
};
struct Answered {
    u32 ringing;
    u32 connected;
    u32 rx_hz;
    u32 back;
    char lines[3][200];
};
struct Shared {
    u32 step;
    Dialled dial;
    Answered answer;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

u32 phone(void) { return in_task(TASK_PERS, [] { return phone_state(); }); }

void dial(const char *number) {
    in_task(TASK_PERS, [number] {
        const P25AppDialRecord d = p25app_dial_record(number);
        P25CallRecord r{};
        std::memcpy(&r, &d, sizeof r);
        p25app_slot_request(P25_SLOT_PHONE, &r, 0);
    });
}

u32 lines_with(const char *needle) {
    u32 n = 0;
    for (const std::string &l : sim::air::log_lines()) {
        n += l.find(needle) != std::string::npos ? 1 : 0;
    }
    return n;
}

int calls(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    if (!register_on_site()) {
        return 3;
    }
    s.step = 1;

    Dialled &d = s.dial;
    dial(kNumber);
    d.dialling = wait_for([] { return phone() == PHONE_DIALLING; }, 2000) ? 1 : 0;
    in_task(TASK_PERS, [&d] {
        std::snprintf(d.text, sizeof d.text, "%s", phone_digit_text());
        d.count = phone_digit_count();
    });
    kthread_delay(50);
    in_task(TASK_PERS, [&d] { d.queue = treq_view(); });
    d.connected = wait_for([] { return phone() == PHONE_CONNECTED; }, 8000) ? 1 : 0;
    d.rx_hz = rx_hz();
    in_task(TASK_PERS, [] { p25app_slot_end(P25_SLOT_PHONE, 0); });
    d.back = wait_for([] { return on_control() && phone() == PHONE_IDLE; }, 15'000) ? 1 : 0;
    keep_first_lines(d.lines, sim::air::log_lines(),
                     {"sap=3D", "TELE_INT_DIAL_REQ digits=12345678901234567890", "TELE_INT_CH_GRANT",
                      "CAN_SRV_REQ svc=08"});
    const u32 before = lines_with("sap=3D");
    dial("12345678901234567890123456789012345");
    kthread_delay(100);
    d.too_long_state = phone();
    d.too_long_sent = lines_with("sap=3D") - before;
    s.step = 2;

    Answered &a = s.answer;
    const std::string own = std::to_string(chan_get_unit_id());
    for (u32 site = 0; site < 3; ++site) {
        air("site phone " + std::to_string(site) + " " + own + " 5551234");
    }
    a.ringing = wait_for([] { return phone() == PHONE_RINGING; }, 5000) ? 1 : 0;
    kthread_delay(20);
    in_task(TASK_PERS, [] { phone_answer(); });
    a.connected = wait_for([] { return phone() == PHONE_CONNECTED; }, 8000) ? 1 : 0;
    a.rx_hz = rx_hz();
    in_task(TASK_PERS, [] { p25app_slot_end(P25_SLOT_PHONE, 0); });
    a.back = wait_for([] { return on_control() && phone() == PHONE_IDLE; }, 15'000) ? 1 : 0;
    keep_first_lines(a.lines, sim::air::log_lines(),
                     {"TELE_INT_ANS_REQ", "TELE_INT_ANS_RSP opts=04 answer=22", "TELE_INT_ANS_RSP opts=04 answer=20"});
    s.step = 3;
    return 0;
}

// The default configuration with the trunked network's interconnect answer mode (0x11577) set.
codeplug::Images phone_images(void) {
    return default_images_with("    91 = 10                     # 0x1155B: monitor time unit (s)\n",
                               "    119 = 1\n");
}

class PhoneCallBoot : public SitesBoot<Shared> {
  protected:
    void SetUp() override { set_up_board(phone_images()); }
};

}  // namespace

TEST_F(PhoneCallBoot, AnAnsweredCallReachesTheTrafficChannel) {
    const sim::Boot r = board->boot(calls);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_GE(s.step, 3u) << "the radio never locked on its site or never registered there (" << r.code << ")";
    const Answered &a = s.answer;
    EXPECT_NE(std::string(a.lines[0]), "") << "the site rang the radio";
    EXPECT_EQ(a.ringing, 1u);
    EXPECT_NE(std::string(a.lines[1]), "") << "ringing on the air";
    EXPECT_NE(std::string(a.lines[2]), "") << "answered";
    EXPECT_EQ(a.connected, 1u);
    EXPECT_TRUE(near(a.rx_hz, kTrafficHz)) << "tuned to " << a.rx_hz;
    EXPECT_EQ(a.back, 1u);
}

TEST_F(PhoneCallBoot, ADialledNumberIsKeptWholeAndALongerOneRefused) {
    const sim::Boot r = board->boot(calls);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_GE(s.step, 2u) << "the radio never locked on its site or never registered there (" << r.code << ")";
    const Dialled &d = s.dial;
    EXPECT_EQ(d.dialling, 1u);
    EXPECT_STREQ(d.text, "78901234567890") << "the display text: the last 14 digits";
    EXPECT_EQ(d.count, 20u) << "the call keeps every digit";
    EXPECT_EQ(d.too_long_state, PHONE_IDLE);
    EXPECT_EQ(d.too_long_sent, 0u) << "a 35-digit number is refused";
    EXPECT_NE(std::string(d.lines[0]), "") << "the dial request's packet never reached the air (queue "
                                           << d.queue.entries << ", head state " << d.queue.head_state
                                           << ", attempts " << d.queue.head_attempts << ")";
    EXPECT_NE(std::string(d.lines[1]), "") << "decoded whole by the site: " << d.lines[0];
    // A packet of more than one block (its header's count), whose CRC-32 the site found right.
    const std::string packet(d.lines[0]);
    const size_t blocks = packet.find(" blocks=");
    ASSERT_NE(blocks, std::string::npos) << packet;
    EXPECT_GE(std::stoul(packet.substr(blocks + 8)), 2u) << packet;
    EXPECT_NE(std::string(d.lines[1]).find(" crc32 ok"), std::string::npos) << d.lines[1];
    EXPECT_NE(std::string(d.lines[2]), "") << "the grant";
    EXPECT_EQ(d.connected, 1u);
    EXPECT_TRUE(near(d.rx_hz, kTrafficHz)) << "tuned to " << d.rx_hz;
    EXPECT_NE(std::string(d.lines[3]), "") << "released with a cancel-service request";
    EXPECT_EQ(d.back, 1u);
}
