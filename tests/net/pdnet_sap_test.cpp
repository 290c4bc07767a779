// tests/net/pdnet_sap_test.cpp: the packet-data client registry with the CP task and a PERS task
// that keeps its messages, as the system wires them: the table (a pair once, ten clients, the
// lowest free slot after a close), indications that reach a CP client by handler id, a stale id
// dropped and its unit released, the receive gate's refusals for clients in state 0, and a send
// that the link control answers with its failure when call control cannot transmit it.
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/p25_air.h"
#include "net/llc.h"
#include "net/pdnet_sap.h"
#include "tests/callctl/cp_fixture.h"

namespace {

struct Seen {
    u32 receives = 0;
    u32 events = 0;
    u32 last_result = 0xFF;
    u32 last_llid = 0;
    ByteBuffer *last_unit = nullptr;
};
Seen g_seen;

void on_event(ByteBuffer *unit, u32 result) {
    ++g_seen.events;
    g_seen.last_result = result;
    bbuf_free(unit);
}
void on_receive(ByteBuffer *unit, u32, u32 llid, const KeyRecord *) {
    ++g_seen.receives;
    g_seen.last_llid = llid;
    g_seen.last_unit = unit;
    pdnet_post_rx_release(unit, 0);
}

class PdnetSapTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        pdnet_sap_reset_for_tests();
        g_seen = Seen{};
        cp_set_sap_ops({.send_request = llc_on_send_request,
                        .run_indication = pdnet_sap_run_indication,
                        .release_unit = pdnet_sap_take_release,
                        .link_message = llc_handle_message});
        llc_reset_for_tests();
        enter_p25();
    }
    static ByteBuffer *unit() {
        const u8 bytes[4] = {1, 2, 3, 4};
        ByteBuffer *b = bbuf_alloc(4);
        bbuf_write(b, bytes, 4);
        return b;
    }
    // The PERS indications of one id, as the stand-in kept them.
    static std::vector<std::vector<u8>> pers_of(MessageId id) {
        std::vector<std::vector<u8>> out;
        for (const auto &m : pers()) {
            u16 mid;
            std::memcpy(&mid, m.data() + 2, 2);
            if (mid == id) {
                out.push_back(m);
            }
        }
        return out;
    }
};

TEST_F(PdnetSapTest, APairRegistersOnceTenClientsFitAndACloseFreesTheLowestSlot) {
    EXPECT_EQ(pdnet_sap_open(40, 0, 11, on_event, on_receive), 1);
    EXPECT_EQ(pdnet_sap_open(40, 0, 11, on_event, on_receive), 0) << "the same pair";
    EXPECT_EQ(pdnet_sap_open(40, 0x90, 11, on_event, on_receive), 1) << "another mfid";
    for (u32 sap = 1; sap <= 8; ++sap) {
        EXPECT_EQ(pdnet_sap_open(sap, 0, 11, on_event, on_receive), 1) << sap;
    }
    EXPECT_EQ(pdnet_sap_open(20, 0, 11, on_event, on_receive), 0) << "an eleventh";
    pdnet_sap_close(3, 0);
    EXPECT_EQ(pdnet_sap_open(20, 0, 11, on_event, on_receive), 1);
    u16 index = 99;
    EXPECT_EQ(pdnet_sap_find(20, 0, &index), 1);
    EXPECT_EQ(index, 4u) << "the slot sap 3 held";
    EXPECT_EQ(pdnet_sap_find(3, 0, nullptr), 0);
}

TEST_F(PdnetSapTest, ACpClientGetsItsUnitByHandlerIdAndAStaleIdIsDroppedWithTheUnitReleased) {
    ASSERT_EQ(pdnet_sap_open(29, 0x90, TASK_CP, on_event, on_receive), 1);
    in_cp([] { pdnet_sap_deliver(29, 0x90, unit(), 0, 0x123456, nullptr); });
    EXPECT_EQ(g_seen.receives, 1u);
    EXPECT_EQ(g_seen.last_llid, 0x123456u);

    // The client goes while its indication is on the way: dropped, recorded, the unit released.
    evlog_test_clear();
    in_cp([] {
        pdnet_sap_deliver(29, 0x90, unit(), 0, 1, nullptr);
        pdnet_sap_close(29, 0x90);
        ASSERT_EQ(pdnet_sap_open(29, 0x90, TASK_CP, on_event, on_receive), 1);  // a new serial
    });
    EXPECT_EQ(g_seen.receives, 1u);
    EXPECT_TRUE(recorded(PDNET_EVLOG_STALE_ID));
}

TEST_F(PdnetSapTest, TheClosedGateRefusesClientsInStateZeroOnly) {
    ASSERT_EQ(pdnet_sap_open(48, 0, TASK_PERS, on_event, on_receive), 1);
    ASSERT_EQ(pdnet_sap_open(32, 0x90, TASK_PERS, on_event, on_receive), 1);
    pdnet_sap_set_state(32, 0x90, 1);
    pdnet_sap_set_gate(1);
    threads.run([] {
        pdnet_sap_send(48, 0, unit(), PDNET_MODE_UNCONFIRMED, 0, nullptr);
        pdnet_sap_deliver(48, 0, unit(), 0, 7, nullptr);  // released at once, no indication
        pdnet_sap_deliver(32, 0x90, unit(), 0, 8, nullptr);
    });
    kernel_advance_ms(50);
    const auto events = pers_of(PDNET_MSG_EVENT);
    ASSERT_EQ(events.size(), 1u);
    PdnetEventMsg e;
    std::memcpy(&e, events[0].data(), sizeof e);
    EXPECT_EQ(e.result, u32{PDNET_GATE_REFUSED});
    EXPECT_EQ(e.sap, 48u);
    const auto receives = pers_of(PDNET_MSG_RX_INDICATION);
    ASSERT_EQ(receives.size(), 1u) << "only the client in state 1";
    PdnetRxIndicationMsg r;
    std::memcpy(&r, receives[0].data(), sizeof r);
    EXPECT_EQ(r.llid, 8u);
    bbuf_free(e.unit);
    bbuf_free(r.unit);
}

TEST_F(PdnetSapTest, ASendReachesTheLinkControlAndItsFailureComesBackWithTheUnit) {
    ASSERT_EQ(pdnet_sap_open(50, MAKER_MFID, TASK_CP, on_event, on_receive), 1);
    in_cp([] { pdnet_sap_send(50, MAKER_MFID, unit(), PDNET_MODE_CONFIRMED, 0, nullptr); });
    EXPECT_EQ(g_seen.events, 1u);
    EXPECT_EQ(g_seen.last_result, u32{PDNET_FAILED});
    // A pair nobody registered still reaches the link control; nobody hears of the result.
    in_cp([] { pdnet_sap_send(51, 0, unit(), PDNET_MODE_UNCONFIRMED, 0, nullptr); });
    EXPECT_EQ(g_seen.events, 1u);
}

}  // namespace
