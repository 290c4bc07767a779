// The packet-data response sender: the receiving side's response state (played here through
// wrapped readers) becomes a response PDU in a transmit slot, laid out by the PDU builder with the
// radio's own unit id; with all ten slots in use the response is dropped and recorded.
#include <cstring>
#include <vector>

#include "callctl/cp_chanstate.h"
#include "net/llc.h"
#include "net/llc_pdu.h"
#include "net/llc_rx.h"
#include "net/pdata_resp.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

constexpr u32 OWN = 0x001234;
PdataResponseState g_state;
u8 g_ext_flag;
u32 g_ext_llid;
std::vector<u16> g_asked;  // the contexts asked for their extended address

using Bytes = std::vector<u8>;

class PdataRespTest : public P25SigTest {
  protected:
    void SetUp() override {
        P25SigTest::SetUp();
        g_state = PdataResponseState{};
        g_ext_flag = 0;
        g_ext_llid = 0;
        g_asked.clear();
        in_cp([] {
            llc_reset_for_tests();
            cp_chanstate_modify()->own_unit_id = OWN;
        });
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
    void TearDown() override {
        in_cp([] { llc_reset_for_tests(); });
        P25SigTest::TearDown();
    }
    struct Sent {
        bool built;
        Bytes header;
        u16 blocks;
        Bytes data;  // the first block's data octets
    };
    static Sent send(u16 count) {
        Sent out{};
        in_cp([&] {
            pdata_send_response(count);
            const LlcTxPdu *p = llc_slot(0);
            out.built = p != nullptr;
            if (p != nullptr) {
                out.header.assign(p->header, p->header + LLC_HEADER_OCTETS);
                out.blocks = p->blocks;
                if (p->blocks != 0) {
                    out.data.assign(p->block_buffer + 1, p->block_buffer + 1 + count);
                }
            }
        });
        return out;
    }
};

TEST_F(PdataRespTest, AnAcknowledgementIsTheHeaderAloneWithTheRadiosOwnId) {
    g_state.context = 3;
    g_state.code = 0x08 | 5;  // ACK, N(S) 5
    const Sent s = send(0);
    ASSERT_TRUE(s.built);
    EXPECT_EQ(s.blocks, 0);
    EXPECT_EQ(s.header[0] & 0x3F, 0x03);  // response format
    EXPECT_EQ(s.header[1], 0x0D);
    EXPECT_EQ(llc_hdr_llid(s.header.data()), OWN);
    EXPECT_EQ(g_asked, (std::vector<u16>{3}));
}

TEST_F(PdataRespTest, ASelectiveRetryCarriesItsFlagsToTheExtendedSource) {
    g_state.context = 1;
    g_state.code = 0x80 | 2;
    g_state.flags[0] = 0xF7;
    g_state.flags[1] = 0xFF;
    g_ext_flag = 1;
    g_ext_llid = 0x00ABCD;
    const Sent s = send(2);
    ASSERT_TRUE(s.built);
    EXPECT_EQ(s.blocks, 1);  // two flag octets and the packet check fit one block
    EXPECT_EQ(s.data, (Bytes{0xF7, 0xFF}));
    EXPECT_EQ(s.header[1], 0x82);
    EXPECT_EQ(llc_hdr_llid(s.header.data()), 0x00ABCDu);  // addressed to the extended source
    EXPECT_EQ(Bytes(s.header.begin() + 7, s.header.begin() + 10), (Bytes{0x00, 0x12, 0x34}));
}

TEST_F(PdataRespTest, AResponseThatFindsEverySlotTakenIsDroppedAndRecorded) {
    in_cp([] {
        for (u32 i = 0; i < LLC_SLOTS; ++i) {
            pdata_send_response(0);
        }
    });
    EXPECT_FALSE(evlog_test_seen(PDATA_RESP_EVLOG_DROPPED));
    in_cp([] { pdata_send_response(0); });
    EXPECT_TRUE(evlog_test_seen(PDATA_RESP_EVLOG_DROPPED));
}

}  // namespace

extern "C" {
const PdataResponseState *__wrap__Z20pdata_response_statev() { return &g_state; }
u8 __wrap__Z20pdata_rxctx_ext_flagt(u16 index) {
    g_asked.push_back(index);
    return g_ext_flag;
}
u32 __wrap__Z20pdata_rxctx_ext_llidt(u16) { return g_ext_llid; }
}
