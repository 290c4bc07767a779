// tests/callctl/cp_conv_sm_test.cpp: the conventional call-control machines in the CP task: a
// newer call for the voice slot makes the older one's refusal heard first, and a deactivation
// during a transmission waits in the stopping state until the transmission has ended; on a
// trunked channel a single block is queued only on the control or a traffic channel while the
// hunt does not search, and packet data only on the alternate path is refused on the control
// channel; a queue whose unit is out goes idle when the transmission ends; a block offered while
// the channel is handed over to the mode waits for the hand-over's end.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "callctl/cp_conv_sm.h"
#include "callctl/cp_pdtx.h"
#include "callctl/p25sig_ops.h"
#include "tests/callctl/cp_fixture.h"

namespace {

class ConvSmTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        in_cp([] { cp_conv_sm_reset_for_tests(); });
    }
    // The client kinds of the refusals (0x0C0A) PERS heard, in order, with their status.
    static std::vector<std::pair<u8, u32>> refusals() {
        std::vector<std::pair<u8, u32>> out;
        for (const auto &m : pers()) {
            RfctlRefusedNote n;
            std::memcpy(&n, m.data(), std::min(m.size(), sizeof n));
            if (n.head.id == RFCTL_NOTE_REFUSED) {
                out.emplace_back(n.client_kind, n.status);
            }
        }
        return out;
    }
    static std::vector<std::pair<u32, u32>> &mode_events() {
        static std::vector<std::pair<u32, u32>> events;
        return events;
    }
};

// The channel manager's hand-over state (chan_conv_start_pending, wrapped for this program).
u8 g_handover_pending;

ConvVoiceRequest *voice(u8 client_kind) {
    auto *r = static_cast<ConvVoiceRequest *>(mem_calloc(1, sizeof(ConvVoiceRequest)));
    *r = ConvVoiceRequest{16, 0, client_kind, 1, 0};
    return r;
}

}  // namespace

extern "C" u8 __wrap__Z23chan_conv_start_pendingv(void) { return g_handover_pending; }

TEST_F(ConvSmTest, ANewerCallForTheVoiceSlotMakesTheOlderOnesRefusalHeardFirst) {
    in_cp([] {
        cp_chanstate_modify()->talkgroup = 1;
        EXPECT_EQ(cp_conv_txq_offer_voice(voice(7), CONV_TYPE_GROUP), 1u);
        EXPECT_EQ(cp_conv_txq_offer_voice(voice(8), CONV_TYPE_GROUP), 1u);
        EXPECT_EQ(cp_conv_sm_view().queued, 1u) << "one voice call is ever queued";
    });
    // The mode is not active: the newer call is refused when the queue hands it over.
    const std::vector<std::pair<u8, u32>> expected{{7, 0}, {8, 0}};
    EXPECT_EQ(refusals(), expected);
    EXPECT_EQ(pers_count(CONV_NOTE_CALL_DONE), 2u);
    in_cp([] {
        EXPECT_EQ(cp_conv_sm_view().txq, CONV_TXQ_IDLE);
        EXPECT_EQ(cp_conv_sm_view().queued, 0u);
    });
}

TEST_F(ConvSmTest, AGroupCallWithoutTalkgroupIsRefusedAtOnce) {
    in_cp([] { EXPECT_EQ(cp_conv_txq_offer_voice(voice(5), CONV_TYPE_GROUP), 0u); });
    const std::vector<std::pair<u8, u32>> expected{{5, 0x400000}};
    EXPECT_EQ(refusals(), expected);
}

TEST_F(ConvSmTest, DeactivationDuringATransmissionReportsInactiveOnlyAfterItEnds) {
    mode_events().clear();
    in_cp([] {
        sess_set_mode_event_hook([](u32 mode, u32 event, uintptr_t) {
            if (event == SESS_EV_ACTIVE || event == SESS_EV_INACTIVE) {
                mode_events().emplace_back(mode, event);
            }
        });
        cp_conv_mode_deliver(CONV_MODE_ACTIVATE);
        void *payload = mem_calloc(1, sizeof(ConvVoicePayload));
        const ConvTxRequest r{16, CONV_TYPE_GROUP, payload, mem_free};
        cp_conv_mode_run_tx(&r);
        EXPECT_EQ(cp_conv_sm_view().mode, CONV_MODE_TX);
        cp_conv_mode_deliver(CONV_MODE_DEACTIVATE);
        EXPECT_EQ(cp_conv_sm_view().mode, CONV_MODE_STOPPING);
        EXPECT_EQ(cp_conv_sm_view().tx, CONV_TX_ABORTED);
        EXPECT_TRUE(mode_events().empty()) << "not inactive while the transmission runs";
    });
    // The receiver was not back: the access ends without a channel, and the transmission with it.
    in_cp([] {
        EXPECT_EQ(cp_conv_sm_view().mode, CONV_MODE_INACTIVE);
        EXPECT_EQ(cp_conv_sm_view().tx, CONV_TX_IDLE);
        sess_set_mode_event_hook(nullptr);
    });
    const std::vector<std::pair<u32, u32>> expected{{1, SESS_EV_INACTIVE}};
    EXPECT_EQ(mode_events(), expected);
}

TEST_F(ConvSmTest, OnATrunkedChannelASingleBlockIsQueuedOnlyOnAControlOrTrafficChannelNotWhileSearching) {
    struct Case {
        u32 link_state;
        u32 searching;
        u32 queued;
    };
    static u32 link;
    static u32 searching;
    static u32 refused;
    for (const Case c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{2, 0, 1}, Case{3, 0, 0}, Case{4, 0, 1},
                         Case{2, 1, 0}, Case{4, 1, 0}}) {
        link = c.link_state;
        searching = c.searching;
        refused = 0;
        in_cp([&c] {
            cp_conv_sm_reset_for_tests();
            cp_set_p25sig_ops({.link_state = [] { return link; }, .hunt_searching = [] { return searching; }});
            cp_chanstate_modify()->network_type = P25_NET_TRUNKED;
            auto *r = static_cast<ConvTsbkRequest *>(mem_calloc(1, sizeof(ConvTsbkRequest)));
            r->failure = [](u32) { ++refused; };
            EXPECT_EQ(cp_conv_txq_offer_tsbk(r), c.queued) << c.link_state << " " << c.searching;
            EXPECT_EQ(refused, 1 - c.queued) << "a refusal is answered at once";
        });
        in_cp([] { cp_p25sig_ops_reset(); });
    }
}

TEST_F(ConvSmTest, AQueueWhoseUnitIsOutGoesIdleWhenTheTransmissionEnds) {
    // A single block confirmed on the air before its result: the result leaves nothing to hand
    // over, and the transmission's end frees the queue (the mode no longer reports busy).
    in_cp([] {
        cp_conv_txq_sm(CONV_TXQ_ENQUEUED);  // nothing stored: busy, nothing handed over
        EXPECT_EQ(cp_conv_sm_view().txq, CONV_TXQ_BUSY);
        cp_conv_txq_sm(CONV_TXQ_TX_STARTED);
        EXPECT_EQ(cp_conv_sm_view().txq, CONV_TXQ_SENDING);
        cp_conv_txq_sm(CONV_TXQ_RESULT_OK);
        EXPECT_EQ(cp_conv_sm_view().txq, CONV_TXQ_SENDING_NEXT);
        EXPECT_EQ(cp_conv_txq_is_idle(), 0u);
        cp_conv_txq_sm(CONV_TXQ_TX_ENDED);
        EXPECT_EQ(cp_conv_sm_view().txq, CONV_TXQ_IDLE);
        EXPECT_EQ(cp_conv_txq_is_idle(), 1u);
    });
}

// The request queue's single block withdrawn while it waits in the queue (its
// hand-over to the idle queue on the way), its failure is the one report and the queue stays
// idle, so the next block is handed over; with nothing to withdraw nothing is reported.
TEST_F(ConvSmTest, AWithdrawnSingleBlockReportsOnceAndLeavesTheQueueFreeForTheNext) {
    static u32 failures;
    static u32 successes;
    failures = successes = 0;
    const auto block = [] {
        auto *r = static_cast<ConvTsbkRequest *>(mem_calloc(1, sizeof(ConvTsbkRequest)));
        r->failure = [](u32) { ++failures; };
        r->success = [](u32) { ++successes; };
        return r;
    };
    in_cp([&block] {
        EXPECT_EQ(cp_conv_txq_withdraw_tsbk(), 0u) << "nothing to withdraw";
        EXPECT_EQ(cp_conv_txq_offer_tsbk(block()), 1u);
        EXPECT_EQ(cp_conv_txq_withdraw_tsbk(), 1u);
        EXPECT_EQ(failures, 1u) << "the withdrawn block's report";
    });
    in_cp([] {
        EXPECT_EQ(cp_conv_sm_view().txq, CONV_TXQ_IDLE) << "the posted hand-over found nothing";
        EXPECT_EQ(cp_conv_sm_view().queued, 0u);
        EXPECT_EQ(cp_conv_txq_withdraw_tsbk(), 0u);
    });
    // The next block is handed over (the inactive mode refuses it: its own one report).
    in_cp([&block] { EXPECT_EQ(cp_conv_txq_offer_tsbk(block()), 1u); });
    in_cp([] {
        EXPECT_EQ(cp_conv_sm_view().queued, 0u) << "handed over";
        EXPECT_EQ(failures + successes, 2u);
        EXPECT_EQ(cp_conv_sm_view().txq, CONV_TXQ_IDLE);
    });
}

// A single block offered while the loaded channel is being handed over to this mode waits in its
// slot; the hand-over's end hands it to the mode: to the active one, which runs it (here it finds
// no channel and fails there, the mode back to idle), or to the inactive one (the hand-over could
// not start), which refuses it. Without a hand-over the inactive mode refuses it at once.
TEST_F(ConvSmTest, ABlockOfferedWhileTheChannelIsHandedOverWaitsForTheHandOversEnd) {
    struct Case {
        u8 pending;       // a hand-over runs when the block is offered
        bool activate;    // mode 1 comes up before the hand-over ends
        u32 queued;       // after the offer
        u32 failures;     // after the hand-over's end
        u32 mode;         // the mode machine then
    };
    static u32 failures;
    for (const Case c : {Case{0, false, 0, 1, CONV_MODE_INACTIVE},
                         Case{1, false, 1, 1, CONV_MODE_INACTIVE},
                         Case{1, true, 1, 1, CONV_MODE_IDLE}}) {
        failures = 0;
        g_handover_pending = c.pending;
        in_cp([] {
            cp_conv_sm_reset_for_tests();
            auto *r = static_cast<ConvTsbkRequest *>(mem_calloc(1, sizeof(ConvTsbkRequest)));
            r->failure = [](u32) { ++failures; };
            EXPECT_EQ(cp_conv_txq_offer_tsbk(r), 1u);
        });
        in_cp([&c] {
            EXPECT_EQ(cp_conv_sm_view().queued, c.queued) << int{c.pending};
            if (c.activate) {
                cp_conv_mode_deliver(CONV_MODE_ACTIVATE);
            }
            g_handover_pending = 0;
            cp_conv_txq_resume();
        });
        in_cp([&c] {
            EXPECT_EQ(cp_conv_sm_view().queued, 0u) << int{c.pending} << c.activate;
            EXPECT_EQ(failures, c.failures) << int{c.pending} << c.activate;
            EXPECT_EQ(cp_conv_sm_view().mode, c.mode) << int{c.pending} << c.activate;
        });
    }
    g_handover_pending = 0;
    in_cp([] { cp_conv_sm_reset_for_tests(); });
}

TEST_F(ConvSmTest, OnATrunkedControlChannelOnlyTheAlternatePathsPacketDataIsRefused) {
    struct Case {
        u16 kind;
        bool confirmed;
        u32 failed;
    };
    static u32 failed;
    for (const Case c : {Case{CP_PDTX_UNCONFIRMED, false, 0}, Case{CP_PDTX_CONFIRMED, true, 0},
                         Case{CP_PDTX_ALTERNATE, false, 1}}) {
        failed = 0;
        in_cp([&c] {
            cp_conv_sm_reset_for_tests();
            cp_pdtx_reset_for_tests();
            cp_set_p25sig_ops({.link_state = [] { return u32{2}; }, .hunt_searching = [] { return u32{0}; }});
            cp_chanstate_modify()->network_type = P25_NET_TRUNKED;
            cp_chanstate_modify()->link_state = 2;
            CpTxPduDescriptor d{};
            d.kind = c.kind;
            d.block_count = 1;
            d.block_octets = c.confirmed ? 18 : 12;
            d.header_length = 12;
            d.copy_header = [](u16, u8 *) {};
            d.copy_block = [](u16, u16, u8 *) {};
            d.failed = [](u16) { ++failed; };
            if (c.confirmed) {
                cp_tx_submit_confirmed(&d);
            } else {
                cp_tx_submit_unconfirmed(&d);
            }
            EXPECT_EQ(failed, c.failed) << "descriptor kind " << c.kind;
            cp_tx_cancel();
            cp_pdtx_reset_for_tests();
        });
        in_cp([] { cp_p25sig_ops_reset(); });
    }
}
