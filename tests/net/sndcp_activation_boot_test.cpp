// An SNDCP context over the trunked data channel of the booted radio (the default configuration's
// trunked network, with packet data on, among the air's trunked sites; site 2, the air's site 1,
// serves with its data service, and the air's SNDCP network side answers on its data channel).
// The trunked registration starts the packet-data activation, which leaves SNDCP IDLE and, after
// its connect timer, brings the SNDCP bearer up with the address the network assigns (the head
// hears it in the address report). A second client of the SNDCP service interface, registered
// from the IP-stack task, then asks for a context with the static address 10.0.0.1; the radio
// sends ActivationReq on the data channel, and the network
// - accepts with MTU code 4: the client hears success with 1500 octets and 10.0.0.1 (READY); a
//   datagram it sends reaches the network in a user-data PDU, and one the network sends reaches
//   the client; the channel access's roaming event gives READY_ROAMING; without traffic for the
//   Ready time SNDCP goes to STANDBY, and the channel access's event 2 forces IDLE and drops the
//   context;
// - accepts with MTU code 5: the radio refuses the accept, deactivates the context (its
//   DeactivationReq reaches the network) and the client hears a failure;
// - rejects: the client hears a failure with reason "rejected".
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "net/dport.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_s1.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/air/air.h"
#include "tests/support/trunk_boot.h"
#include "ui/engine/ui_address.h"
#include "ui/engine/ui_head.h"

namespace {

// An IPv4/UDP datagram from 10.0.0.1 to 10.0.0.2 ("ping") and its answer ("pong").
const char kUp[] = "4500002000010000401166CA0A0000010A00000213881389000C000070696E67";
const char kDown[] = "4500002000020000401166C90A0000020A00000113891388000C0000706F6E67";

struct Shared {
    char network[64];  // the air's sndcp line for the network's answer
    u32 exchange_data;
    u32 step;
    u32 registered;
    u8 cl_id;
    u32 confirmed;
    SndcpEstCnf cnf;
    u32 sent;
    u32 sent_result;
    u32 received;
    u8 rx[64];
    u32 rx_len;
    u32 mm_at_accept;
    u32 mm_roaming;
    u32 mm_standby;  // STANDBY reached once the Ready timer ran out
    u32 mm_after_loss;
    u32 con_ind;  // the context dropped: the client's ConInd
    // The activation's own bearer (no client of the test's):
    u32 bearer_only;
    u32 dport_connected;
    u32 standby_expiry;  // the bearer's context left alone until the Standby timer runs out
    u64 standby_at;
    u64 idle_at;
    u32 ui_address;  // the address report 0x1CF7 as the head keeps it (result 1 and the address)
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

const SndcpClientOps kClient{
    [](const SndcpEstCnf *c) {
        shared()->cnf = *c;
        shared()->confirmed = 1;
    },
    [](const u8 *) {},
    [](const SndcpConInd *) {
        // The state when the context is dropped (the bearer then asks for a new one at once).
        shared()->mm_after_loss = sndcp_mm_get_state();
        shared()->con_ind = 1;
    },
    [](const SndcpTxDataCnf *c) {
        shared()->sent_result = c->result;
        shared()->sent = 1;
        bbuf_free(c->data);
    },
    [](ByteBuffer *const *data) {
        Shared &s = *shared();
        s.rx_len = bbuf_peek(*data, bbuf_read_pos(*data), s.rx, static_cast<u16>(sizeof s.rx));
        s.received = 1;
        const SndcpRxDataRsp r{s.cl_id, *data};
        sndcp_s1_rx_data_rsp(&r);
    },
};

int activation(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    for (u32 i = 0; i < 3; ++i) {
        if (!air("site data " + std::to_string(i) + " on")) {
            return 3;
        }
    }
    // The network accepts the activation's own bearer first (a dynamic address).
    if (!air(s.bearer_only != 0 ? s.network : "sndcp accept mtu 4 ready 6 standby 14 addr 10.9.0.7")) {
        return 5;
    }
    // The packet-data activation runs the conventional home network's bearer from the start; the
    // selection of the trunked channel leaves that network through the channel-change procedure.
    if (!affiliate_through_selection()) {
        return 2;
    }
    s.step = 1;
    // The registration started the activation; its connect timer runs ten seconds, then the
    // SNDCP bearer gets its context.
    s.dport_connected =
        wait_for(
            [] {
                return in_task(TASK_PERS, [] {
                    return dport_state() == DPORT_CONNECTED && dport_mode() == DPORT_MODE_TRUNKED;
                });
            },
            30'000)
            ? 1
            : 0;
    if (s.bearer_only != 0) {
        wait_for(
            [] {
                return in_task(TASK_UIMMI_ENGINE, [] {
                    shared()->ui_address = ui_head_address_a(ui_current_head());
                    return shared()->ui_address != 0;
                });
            },
            5'000);
        s.step = 2;
        if (s.standby_expiry != 0) {
            const auto mm_is = [](u32 state) {
                return wait_for(
                    [state] {
                        return in_task(TASK_PERS, [] { return sndcp_mm_get_state(); }) == state;
                    },
                    30'000);
            };
            if (mm_is(SNDCP_MM_STANDBY)) {
                s.standby_at = sys_time_ms();
                if (mm_is(SNDCP_MM_IDLE)) {
                    s.idle_at = sys_time_ms();
                }
            }
            s.step = 3;
        }
        return 0;
    }
    // A second client, registered from the IP-stack task, asks once the bearer's activation
    // guard has run out; the network answers it as the test says.
    if (!wait_for([] { return in_task(TASK_PERS, [] { return !sndcp_guard_running(); }); },
                  90'000) ||
        !air(s.network)) {
        return 9;
    }
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        u8 id = 9;
        shared()->registered = sndcp_s1_con_req(&kClient, &id);
        shared()->cl_id = id;
    });
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        SndcpEstReq r{};
        r.cl_id = shared()->cl_id;
        r.addr_type = SNDCP_NAT_IPV4_STATIC;
        r.ip_addr = 0x0A000001;
        r.interface_type = SNDCP_IF_INTERNAL;
        r.version_selector = 0;
        r.guard_s = 20;
        sndcp_s1_est_req(&r);
    });
    if (!wait_for([] { return shared()->confirmed != 0; }, 30'000)) {
        return 4;
    }
    s.step = 2;
    s.mm_at_accept = in_task(TASK_PERS, [] { return sndcp_mm_get_state(); });
    kthread_delay(1000);  // a refused accept's deactivation goes out
    if (s.exchange_data == 0) {
        return 0;
    }
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        ByteBuffer *b = bbuf_alloc(64);
        for (size_t i = 0; i + 1 < sizeof kUp; i += 2) {
            const u8 octet = static_cast<u8>(std::stoul(std::string(kUp + i, 2), nullptr, 16));
            bbuf_write(b, &octet, 1);
        }
        const SndcpTxDataReq r{shared()->cl_id, b};
        sndcp_s1_tx_data_req(&r);
    });
    if (!wait_for([] { return shared()->sent != 0; }, 10'000)) {
        return 6;
    }
    s.step = 3;
    if (!air(std::string("sndcp send 1001 2 ") + kDown)) {
        return 7;
    }
    if (!wait_for([] { return shared()->received != 0; }, 5'000)) {
        return 8;
    }
    s.step = 4;
    // The channel access's roaming event: READY_ROAMING.
    sndcp_chan_post_event(SNDCP_CHAN_EVENT_ROAMING);
    kthread_delay(10);
    s.mm_roaming = in_task(TASK_PERS, [] { return sndcp_mm_get_state(); });
    // No traffic for the Ready time (code 6: 10 s): STANDBY, the context kept.
    s.mm_standby =
        wait_for(
            [] {
                return in_task(TASK_PERS, [] { return sndcp_mm_get_state(); }) == SNDCP_MM_STANDBY;
            },
            15'000)
            ? 1
            : 0;
    // The channel access's event 2 (the channel lost) forces IDLE and drops the context.
    sndcp_chan_post_event(SNDCP_CHAN_EVENT_LOST);
    wait_for([] { return shared()->con_ind != 0; }, 2'000);
    s.step = 5;
    return 0;
}

class SndcpActivationBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;

    void SetUp() override {
        std::memset(shared(), 0, sizeof(Shared));
        // The trunked network (network 2) with packet data on (0x1C82A).
        std::string text = codeplug::default_text();
        const std::string last = "    25 = 2000\n";
        const size_t at = text.find(last);
        ASSERT_NE(at, std::string::npos);
        text.insert(at + last.size(), "    42 = 1\n");
        trunk_sites_board(board, codeplug::images_of(text));
    }
    sim::Boot run(const char *network, bool exchange_data, bool bearer_only = false,
                  bool standby_expiry = false) {
        std::snprintf(shared()->network, sizeof shared()->network, "%s", network);
        shared()->bearer_only = bearer_only ? 1 : 0;
        shared()->standby_expiry = standby_expiry ? 1 : 0;
        shared()->exchange_data = exchange_data ? 1 : 0;
        return board->boot(activation);
    }
    std::vector<std::string> lines_with(const std::string &text) {
        return air_log_lines_with(*board, {text.c_str()});
    }
};

}  // namespace

TEST_F(SndcpActivationBoot, AnAcceptGivesTheClientItsAddressAndMtuAndCarriesDatagramsBothWays) {
    const sim::Boot r = run("sndcp accept mtu 4 ready 6 standby 14 addr 0.0.0.0", true);
    const Shared &s = *shared();
    EXPECT_EQ(r.ended, sim::Ended::RETURNED)
        << boot_end_name(r.ended) << " " << r.code << " at step " << s.step;
    ASSERT_GE(s.step, 2u);
    EXPECT_EQ(s.registered, 1u);
    EXPECT_GE(lines_with("site 1 > SN-DATA_CHN_GNT").size(), 1u);
    EXPECT_EQ(
        lines_with(
            "sndcp < ActivationReq version=1 nsapi=2 nat=0 addr=10.0.0.1 dsut=1 mdpco=01 unit=1001")
            .size(),
        1u);
    EXPECT_EQ(lines_with("sndcp > ACK ns=1 unit=1001").size(), 1u) << "the request came confirmed";
    EXPECT_EQ(lines_with("sndcp > ActivationAccept nsapi=2 mtu=4 ready=6 standby=14 addr=10.0.0.1")
                  .size(),
              1u);
    EXPECT_EQ(s.cnf.result, u32{SNDCP_RESULT_OK});
    EXPECT_EQ(s.cnf.mtu, 1500u);
    EXPECT_EQ(s.cnf.ip_addr, 0x0A000001u);
    EXPECT_EQ(s.mm_at_accept, u32{SNDCP_MM_READY});
    ASSERT_GE(s.step, 4u);
    EXPECT_EQ(s.sent_result, 0u);
    // The context's data goes confirmed (CUserData).
    const auto up =
        lines_with(std::string("UserData nsapi=2 pcomp=0 len=32 unit=1001 datagram=") + kUp);
    EXPECT_EQ(up.size(), 1u) << "the datagram reaches the network";
    std::string down;
    for (u32 i = 0; i < s.rx_len; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", s.rx[i]);
        down += b;
    }
    EXPECT_EQ(down, kDown) << "the network's datagram reaches the client";
    ASSERT_EQ(s.step, 5u);
    EXPECT_EQ(s.mm_roaming, u32{SNDCP_MM_READY_ROAMING});
    EXPECT_EQ(s.mm_standby, 1u) << "then STANDBY when the Ready timer runs out";
    EXPECT_EQ(s.mm_after_loss, u32{SNDCP_MM_IDLE});
    EXPECT_EQ(s.con_ind, 1u) << "the context dropped";
}

TEST_F(SndcpActivationBoot, AnAcceptWithMtuCode5IsRefusedAndTheContextDeactivated) {
    const sim::Boot r = run("sndcp accept mtu 5", false);
    const Shared &s = *shared();
    EXPECT_EQ(r.ended, sim::Ended::RETURNED)
        << boot_end_name(r.ended) << " " << r.code << " at step " << s.step;
    ASSERT_GE(s.step, 2u);
    EXPECT_EQ(lines_with("sndcp > ActivationAccept nsapi=2 mtu=5").size(), 1u);
    EXPECT_EQ(s.cnf.result, u32{SNDCP_RESULT_FAIL});
    EXPECT_EQ(lines_with("sndcp < DeactivationReq nsapi=2 type=1 unit=1001").size(), 1u);
}

TEST_F(SndcpActivationBoot, ARejectReachesTheClientAsARejection) {
    const sim::Boot r = run("sndcp reject 11", false);
    const Shared &s = *shared();
    EXPECT_EQ(r.ended, sim::Ended::RETURNED)
        << boot_end_name(r.ended) << " " << r.code << " at step " << s.step;
    ASSERT_GE(s.step, 2u);
    EXPECT_EQ(lines_with("sndcp > ActivationReject nsapi=2 reason=11").size(), 1u);
    EXPECT_EQ(s.cnf.result, u32{SNDCP_RESULT_FAIL});
    EXPECT_EQ(s.cnf.reason, u32{SNDCP_REASON_REJECTED});
}

// Entering the trunked network with packet data: the registration starts the packet-data
// activation, which opens the SNDCP bearer and, after its connect timer, asks for a context with
// the network's settings (a dynamic address); the network's accept gives the address, and the
// head hears it in the address report.
TEST_F(SndcpActivationBoot, TheTrunkedRegistrationBringsTheSndcpBearerUpWithTheAssignedAddress) {
    const sim::Boot r = run("sndcp accept mtu 4 ready 6 standby 14 addr 10.9.0.7", false, true);
    const Shared &s = *shared();
    EXPECT_EQ(r.ended, sim::Ended::RETURNED)
        << boot_end_name(r.ended) << " " << r.code << " at step " << s.step;
    ASSERT_EQ(s.step, 2u);
    EXPECT_EQ(s.dport_connected, 1u);
    EXPECT_EQ(lines_with("sndcp < ActivationReq version=1 nsapi=1 nat=1").size(), 1u);
    EXPECT_EQ(lines_with("sndcp > ActivationAccept nsapi=1 mtu=4 ready=6 standby=14 addr=10.9.0.7")
                  .size(),
              1u);
    EXPECT_EQ(s.ui_address, 0x0A090007u) << "0x1CF7 with result 1 and the address";
}

// The network sets the Ready and Standby times in its accept (code 14, the longest, is 72 hours):
// with Standby code 1 (10 s) the bearer's context, left without traffic, goes STANDBY when the
// Ready time (code 6, 10 s) has passed and IDLE when the Standby time has passed.
TEST_F(SndcpActivationBoot, TheStandbyTimerTakesAnUnusedContextToIdle) {
    const sim::Boot r =
        run("sndcp accept mtu 4 ready 6 standby 1 addr 10.9.0.7", false, true, true);
    const Shared &s = *shared();
    EXPECT_EQ(r.ended, sim::Ended::RETURNED)
        << boot_end_name(r.ended) << " " << r.code << " at step " << s.step;
    ASSERT_EQ(s.step, 3u);
    EXPECT_EQ(s.dport_connected, 1u);
    ASSERT_NE(s.standby_at, 0u) << "STANDBY after the Ready time";
    ASSERT_NE(s.idle_at, 0u) << "IDLE after the Standby time";
    EXPECT_NEAR(static_cast<double>(s.idle_at - s.standby_at), 10'000.0, 200.0);
}
