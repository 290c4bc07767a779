// tests/system/trunk_tdma_boot_test.cpp: two-slot grants in the booted radio on the default
// configuration's trunked network, among the air's trunked sites (sim/air/scenarios/
// trunk_sites.air; the radio locks on site 2, whose traffic carrier is channel 25 of identifier 1).
// Site 2 announces IDEN_UP_TDMA on identifier 2 (two slots on the same carriers), so its channels
// 50 and 51 of identifier 2 are the two slots of that carrier.
// - The grants to channels 50 and 51 are followed: the receiver moves to the same carrier, the
//   session runs its two-slot mode on slot 0, then on slot 1; a call on the granted slot (MAC_PTT,
//   MAC_ACTIVE) fills the call fields and opens the gate, MAC_END_PTT ends it and the radio is back
//   on its control channel.
// - The radio's own call granted on a slot: its transmission sends the group voice channel user
//   message through the DSP's MAC message command.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callctl/cp_chanstate.h"
#include "callctl/feat_rxgate.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "p25sig/tdma/tdma_mode.h"
#include "p25sig/trunking/trunk_iden.h"
#include "p25sig/trunking/trunk_link.h"
#include "platform/hw/dsp/dsp_tdma_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "services/ids_group.h"
#include "services/p25app_gcall.h"
#include "services/p25app_reg.h"
#include "sim/air/air.h"
#include "sim/air/site.h"
#include "sim/panel.h"
#include "tests/support/trunk_boot.h"
#include "tests/system/trunk_call_fixture.h"

namespace {

using namespace trunk_call;

constexpr u32 kSite = 1;  // site 2
constexpr u8 kTdmaIden = 2;
constexpr u32 kSource = 0x7001;

struct SlotCall {
    u32 followed;   // the two-slot mode ran on the granted slot
    u32 rx_hz;
    u32 slot;
    u32 link;
    u32 heard_group;
    u32 heard_source;
    u32 gate_opened;
    u32 back;       // back on the control channel
};

struct Shared {
    u32 step;
    u16 talkgroup;
    SlotCall calls[2];
    u32 own_transmitting;
    u32 own_slot;
    u32 mac_messages;  // command 135's messages while the radio transmitted
    u8 first_mac[16];
    u32 first_mac_length;
    u32 own_back;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

u32 active_mode(void) {
    return in_task(TASK_CP, [] { return sess_get_active_mode(); });
}
u32 tdma_slot(void) {
    return in_task(TASK_CP, [] { return tdma_view_for_tests().slot; });
}
u32 group_heard(void) {
    return in_task(TASK_CP, [] { return static_cast<u32>(cp_chanstate_get()->rx_talkgroup); });
}

// The radio's registration and affiliation with its group as the site would have them.
void open_services(void) {
    Shared &s = *shared();
    in_task(TASK_PERS, [&s] {
        if (ids_get_pending_talkgroup() == 0) {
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
        p25app_post_site_word(1, 0);
    });
    kthread_delay(10);
}

bool follow_slot(u32 slot, SlotCall *c) {
    const std::string tg = std::to_string(shared()->talkgroup);
    const std::string src = std::to_string(kSource);
    if (!air("site tdmagrant " + std::to_string(kSite) + " " + std::to_string(slot) + " " + tg + " " + src)) {
        return false;
    }
    if (!wait_for([slot] { return active_mode() == TDMA_MODE && tdma_slot() == slot; }, 5000)) {
        return false;
    }
    c->followed = 1;
    in_task(TASK_CP, [c] {
        c->rx_hz = sess_get_rx_frequency();
        c->slot = tdma_view_for_tests().slot;
        c->link = trunk_get_link_state();
    });
    if (!air("site tdmacall " + std::to_string(kSite) + " " + std::to_string(slot) + " " + tg + " " + src +
             " 1000")) {
        return false;
    }
    const u32 want = shared()->talkgroup;
    if (wait_for([want] { return group_heard() == want; }, 2000)) {
        c->heard_group = want;
        c->heard_source = in_task(TASK_CP, [] { return cp_chanstate_get()->rx_source_unit; });
        c->gate_opened =
            wait_for([] { return in_task(TASK_CP, [] { return feat_rxgate_state().gate; }) == 1; }, 1000) ? 1 : 0;
    }
    c->back = wait_for(on_control, 15'000) ? 1 : 0;
    return c->back != 0;
}

int grants(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    if (!register_on_site()) {
        return 7;
    }
    open_services();
    s.step = 1;
    if (!air("site tdma " + std::to_string(kSite) + " " + std::to_string(kTdmaIden))) {
        return 3;
    }
    if (!wait_for([] { return in_task(TASK_CP, [] { return iden_site_type(kTdmaIden); }) == 2; }, 10'000)) {
        return 4;
    }
    s.step = 2;
    if (!follow_slot(0, &s.calls[0])) {
        return 5;
    }
    s.step = 3;
    if (!follow_slot(1, &s.calls[1])) {
        return 6;
    }
    s.step = 4;
    return 0;
}

int own_call(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    if (!register_on_site()) {
        return 7;
    }
    open_services();
    s.step = 1;
    if (!air("site tdma " + std::to_string(kSite) + " " + std::to_string(kTdmaIden)) ||
        !air("site tdmavoice " + std::to_string(kSite) + " 1")) {
        return 3;
    }
    if (!wait_for([] { return in_task(TASK_CP, [] { return iden_site_type(kTdmaIden); }) == 2; }, 10'000)) {
        return 4;
    }
    s.step = 2;
    const size_t before = dsp_model_tdma_sent().size();
    sim::panel::press("PTT");
    s.own_transmitting =
        wait_for([] { return in_task(TASK_CP, [] { return tdma_view_for_tests().state; }) == TDMA_TX_TRANSMITTING; },
                 3000) ? 1 : 0;
    s.own_slot = tdma_slot();
    kthread_delay(50);
    const std::vector<DspModelMacMessage> &sent = dsp_model_tdma_sent();
    s.mac_messages = static_cast<u32>(sent.size() - before);
    if (sent.size() > before) {
        const std::vector<u8> &m = sent[before].octets;
        s.first_mac_length = static_cast<u32>(m.size());
        std::memcpy(s.first_mac, m.data(), m.size() < sizeof s.first_mac ? m.size() : sizeof s.first_mac);
    }
    sim::panel::release("PTT");
    s.own_back = wait_for(on_control, 15'000) ? 1 : 0;
    s.step = 3;
    return 0;
}

class TrunkTdmaBoot : public SitesBoot<Shared> {
  protected:
    void SetUp() override { set_up_board(); }
};

}  // namespace

TEST_F(TrunkTdmaBoot, GrantsToTheTwoSlotsOfACarrierAreFollowedAndTheirCallsHeard) {
    const sim::Boot r = board->boot(grants);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 4u) << "returned " << r.code;
    const u32 carrier = kTrafficHz;
    for (u32 slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(testing::Message() << "slot " << slot);
        const SlotCall &c = s.calls[slot];
        EXPECT_EQ(c.followed, 1u);
        EXPECT_TRUE(near(c.rx_hz, carrier)) << c.rx_hz;
        EXPECT_EQ(c.slot, slot);
        EXPECT_EQ(c.link, TRUNK_LINK_ON_TRAFFIC);
        EXPECT_EQ(c.heard_group, s.talkgroup);
        EXPECT_EQ(c.heard_source, kSource);
        EXPECT_EQ(c.gate_opened, 1u);
        EXPECT_EQ(c.back, 1u);
    }
    EXPECT_FALSE(air_log_lines_with(*board, {"GRP_V_CH_GRANT", "ch=2032"}).empty()) << "channel 50";
    EXPECT_FALSE(air_log_lines_with(*board, {"GRP_V_CH_GRANT", "ch=2033"}).empty()) << "channel 51";
}

TEST_F(TrunkTdmaBoot, TheRadiosOwnCallOnASlotSendsItsChannelUserMessage) {
    const sim::Boot r = board->boot(own_call);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 3u) << "returned " << r.code;
    ASSERT_EQ(s.own_transmitting, 1u);
    EXPECT_EQ(s.own_slot, 1u);
    ASSERT_GE(s.mac_messages, 1u);
    ASSERT_EQ(s.first_mac_length, 7u);
    EXPECT_EQ(s.first_mac[0], 0x01) << "the group voice channel user message";
    EXPECT_EQ(u32{s.first_mac[2]} << 8 | s.first_mac[3], s.talkgroup);
    EXPECT_EQ(s.own_back, 1u);
}
