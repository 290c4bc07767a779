// tests/callctl/cp_tx_test.cpp: the P25 transmit engine in the CP task against the DSP's model:
// the units of a group call as they go on the air, TSBKs with and without their CRC, the refusal
// of a TSBK request that does not fit, the transmit limit, and the statistics counters.
#include "BaseLibrary/crc.h"
#include "callctl/cp_conv.h"
#include "callctl/cp_conv_sm.h"
#include "callctl/cp_tx.h"
#include "callctl/p25_air.h"
#include "callctl/p25rx_events.h"
#include "callctl/sess_mode.h"
#include "platform/byteorder.h"
#include "platform/regs/dsp_p25.h"
#include "tests/callctl/cp_fixture.h"

namespace {

constexpr u32 kOwnUnit = 0x123456;
constexpr u16 kTalkgroup = 1;
constexpr u16 kNac = 0x293;

class CpTxTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        in_cp([] {
            cp_tx_reset_for_tests();
            cp_conv_reset_for_tests();
        }, 1);
        enter_p25();
        kernel_advance_ms(100);
        in_cp([] {
            P25ChannelState *s = cp_chanstate_modify();
            s->talkgroup = kTalkgroup;
            s->own_unit_id = kOwnUnit;
            s->transmit_nac = kNac;
            s->nac_override = P25_NAC_NONE;
        }, 1);
        dsp_model_clear_tx_units();
    }

    void TearDown() override {
        in_cp([] { cp_tx_reset_for_tests(); cp_conv_reset_for_tests(); }, 1);
        CpTest::TearDown();
    }

    static std::vector<DspModelTxUnit> units_of(u16 duid) {
        std::vector<DspModelTxUnit> v;
        for (const DspModelTxUnit &u : dsp_model_tx_units()) {
            if (u.duid == duid) {
                v.push_back(u);
            }
        }
        return v;
    }

    static std::vector<u16> opcodes_in_trace() {
        std::vector<u16> ops;
        for (const std::string &line : dsp_model_trace()) {
            const size_t at = line.find("dsp>host op ");
            if (at != std::string::npos) {
                const u16 op = static_cast<u16>(std::stoi(line.substr(at + 12)));
                if (op >= 22 && op <= 30) {
                    ops.push_back(op);
                }
            }
        }
        return ops;
    }
};

const ConvVoicePayload kGroupCall{0, 0, CP_CALL_GROUP, 0};

ConvTsbkRequest tsbk_request(u32 count) {
    ConvTsbkRequest r{};
    for (u32 i = 0; i < count; ++i) {
        r.octets[i] = static_cast<u16>(0xA0 + i);
    }
    r.ten_octets = count == 10 ? 1 : 0;
    r.opcode = 0x20 & 0x3F;
    return r;
}

u32 g_failures;
void tsbk_failed(u32) { ++g_failures; }

}  // namespace

TEST_F(CpTxTest, AGroupCallGoesOutAsHeaderThenLinkUnitsEvery180Ms) {
    dsp_model_clear_trace();
    in_cp([] { cp_tx_start(&kGroupCall, CP_TXQ_GROUP); }, 1200);

    // The DSP's side of a first start: 26, 27, 28, then one 29 per unit.
    const std::vector<u16> ops = opcodes_in_trace();
    ASSERT_GE(ops.size(), 4u);
    EXPECT_EQ((std::vector<u16>{ops[0], ops[1], ops[2], ops[3]}),
              (std::vector<u16>{DSP_OP_TX_PREPARE, DSP_OP_TX_READY, DSP_OP_TX_START_CNF,
                                DSP_OP_TX_BLOCK_CNF}));
    const DspModelRequest *first = nullptr;
    for (const DspModelRequest &r : dsp_model_requests()) {
        if (r.command == DSP_CMD_TX_START) {
            first = &r;
            break;
        }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(be16_get(first->args[0].data.data() + DSP_P25_TXS_NAC), kNac);
    EXPECT_EQ(be16_get(first->args[0].data.data() + DSP_P25_TXS_DUID), DSP_DUID_HDU);
    EXPECT_EQ(be16_get(first->args[0].data.data() + DSP_P25_TXS_RESTART), 0);
    EXPECT_EQ(dsp_model_count_of(DSP_CMD_TX_SIMPLEX), dsp_model_count_of(DSP_CMD_TX_START))
        << "command 123 before every start";

    const auto hdu = units_of(DSP_DUID_HDU);
    ASSERT_EQ(hdu.size(), 1u);
    ASSERT_EQ(hdu[0].octets.size(), DSP_P25_TX_OCTETS_HDU);
    EXPECT_EQ(hdu[0].nac, kNac);
    EXPECT_EQ(hdu[0].octets[10], 0x80) << "clear: algorithm 0x80";
    EXPECT_EQ(std::vector<u8>(hdu[0].octets.begin(), hdu[0].octets.begin() + 8), std::vector<u8>(8, 0))
        << "clear: the message indicator is all zeros";
    EXPECT_EQ(be16_get(&hdu[0].octets[13]), kTalkgroup);

    // LDU1: group link control (LCO 0), talkgroup, own unit; low-speed data 0xDEAD.
    const auto ldu1 = units_of(DSP_DUID_LDU1);
    ASSERT_GE(ldu1.size(), 2u);
    EXPECT_EQ(ldu1[0].octets, (std::vector<u8>{0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x12, 0x34,
                                               0x56, 0xDE, 0xAD}));
    const auto ldu2 = units_of(DSP_DUID_LDU2);
    ASSERT_GE(ldu2.size(), 1u);
    EXPECT_EQ(be16_get(&ldu2[0].octets[12]), 0xDEAD);
    EXPECT_EQ(std::vector<u8>(ldu2[0].octets.begin(), ldu2[0].octets.begin() + 8), std::vector<u8>(8, 0));
    // Back to back on the air: 82.5 ms of header, then 180 ms per link unit.
    EXPECT_EQ(ldu1[0].time_ns - hdu[0].time_ns, 82'500'000u);
    EXPECT_EQ(ldu2[0].time_ns - ldu1[0].time_ns, 180'000'000u);
    EXPECT_EQ(ldu1[1].time_ns - ldu2[0].time_ns, 180'000'000u);
    EXPECT_EQ(cp_stats_read().group, 0u) << "the record is disabled: nothing counted";
}

TEST_F(CpTxTest, TsbkCrcIsComputedOnlyForTenOctets) {
    struct Case {
        u32 count;
        bool crc;
    };
    for (const Case c : {Case{10, true}, Case{12, false}}) {
        in_cp([] { cp_tx_reset_for_tests(); dsp_rxtx_reset(); }, 1);
        dsp_model_clear_tx_units();
        const ConvTsbkRequest r = tsbk_request(c.count);
        in_cp([&] { cp_tx_start(&r, CP_TXQ_TSBK); }, 200);
        const auto tsbk = units_of(DSP_DUID_TSDU);
        ASSERT_EQ(tsbk.size(), 1u) << c.count;
        ASSERT_EQ(tsbk[0].octets.size(), DSP_P25_TX_OCTETS_TSBK);
        u8 body[12];
        for (u32 i = 0; i < 12; ++i) {
            body[i] = static_cast<u8>(r.octets[i]);
        }
        if (c.crc) {
            be16_put(body + 10, crc_crc16_ccitt(body, 10));
        }
        EXPECT_EQ(tsbk[0].octets, std::vector<u8>(body, body + 12)) << c.count;
    }
}

TEST_F(CpTxTest, ATsbkRequestOfMoreThanTwelveOctetsIsRefused) {
    g_failures = 0;
    in_cp([] { cp_tx_set_tsbk_callbacks(nullptr, tsbk_failed); }, 1);
    CpTsbkRequestMsg m{};
    m.head = {sizeof m, CP_MSG_TSBK_REQUEST, MSG_KIND_INLINE};
    m.count = 13;
    std::vector<u8> body(sizeof m - 8);
    std::memcpy(body.data(), reinterpret_cast<const u8 *>(&m) + 8, body.size());
    send(CP_MSG_TSBK_REQUEST, body);
    kernel_advance_ms(10);
    EXPECT_EQ(g_failures, 1u);
    EXPECT_TRUE(recorded(CP_TX_EVLOG_TSBK_LONG));
    EXPECT_EQ(dsp_model_count_of(DSP_CMD_TX_START), 0u);
}

TEST_F(CpTxTest, TheTransmitLimitAbortsAtTheNthVoiceFrame) {
    u32 aborts_before = 0;
    in_cp([] { cp_set_tx_limit(1, 3); }, 1);
    // The abort reaches the CP task as 0x1805; with no mode active it is answered to PERS.
    aborts_before = pers_count(SESS_NOTE_TX_NONE);
    in_cp([] { cp_tx_start(&kGroupCall, CP_TXQ_GROUP); }, 700);
    EXPECT_EQ(cp_tx_view().voice_frames >= 3, true);
    EXPECT_EQ(pers_count(SESS_NOTE_TX_NONE), aborts_before + 1) << "one abort, at the third frame";
}

TEST_F(CpTxTest, StatisticsCountOnlyWhenEnabled) {
    in_cp([] {
        cp_stats_reset();
        cp_stats_count_group();
    }, 1);
    EXPECT_EQ(cp_stats_read().group, 0u) << "disabled";
    in_cp([] {
        cp_stats_enable();
        cp_stats_count_group();
        cp_stats_count_tsbk();
        cp_stats_count_unit();
        cp_stats_count_packet();
    }, 1);
    const CpStats s = cp_stats_read();
    EXPECT_EQ((std::array<u32, 5>{s.enabled, s.tsbk, s.group, s.unit, s.packet}),
              (std::array<u32, 5>{1, 1, 1, 1, 1}));
    // The item's image: six big-endian words.
    const CpStats top{1, 0xFFFFFFFF, 7, 0, 0, 2};
    u8 b[CP_STATS_BYTES];
    cp_stats_encode(top, b);
    EXPECT_EQ(std::vector<u8>(b, b + 12),
              (std::vector<u8>{0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 7}));
    EXPECT_EQ(cp_stats_decode(b).tsbk, 0xFFFFFFFFu);
}

// The request queue stops its single block through a one-byte call: with value 1 a block still
// waiting behind another transmission leaves the transmit queue with its one report (not
// transmitted); any other value stops nothing.
TEST_F(CpTxTest, TheRequestQueuesStopWithdrawsAWaitingSingleBlock) {
    static u32 done;
    static u32 failed;
    for (const u8 v : {u8{0}, u8{1}}) {
        SCOPED_TRACE(v);
        done = failed = 0;
        in_cp([] {
            cp_conv_sm_reset_for_tests();
            cp_tx_set_tsbk_callbacks([](u32) { ++done; }, [](u32) { ++failed; });
            cp_conv_txq_sm(CONV_TXQ_ENQUEUED);  // another transmission holds the queue
        }, 1);
        static CpTsbkRequestMsg m;
        m = CpTsbkRequestMsg{};
        m.head = {sizeof m, CP_MSG_TSBK_REQUEST, MSG_KIND_INLINE};
        m.count = 10;
        in_cp([] { cp_tx_tsbk_request(&m.head); }, 10);
        in_cp([] { EXPECT_EQ(cp_conv_sm_view().queued, 1u); }, 1);
        static u8 value;
        value = v;
        threads.run([] { cp_isp_stop(&value); });
        kernel_advance_ms(10);
        in_cp([] { EXPECT_EQ(cp_conv_sm_view().queued, value == 1 ? 0u : 1u); }, 1);
        EXPECT_EQ(failed, v == 1 ? 1u : 0u);
        EXPECT_EQ(done, 0u);
    }
}

// Every unit sent reaches the mode manager's event 6 as a unit report marked sent (direction 1),
// the form the receive path's units take, with the unit's DUID and octets.
TEST_F(CpTxTest, EachUnitSentIsReportedAsASentUnit) {
    static std::vector<P25UnitReport> seen;
    static std::vector<u8> first_octets;
    seen.clear();
    first_octets.clear();
    in_cp([] {
        sess_set_mode_event_hook([](u32, u32 event, uintptr_t argument) {
            if (event != P25RX_RESULT_UNIT) {
                return;
            }
            const P25UnitReport *u = reinterpret_cast<const P25UnitReport *>(argument);
            if (seen.empty() && u->octets != nullptr) {
                first_octets.assign(u->octets, u->octets + u->count);
            }
            seen.push_back(*u);
        });
    }, 1);
    in_cp([] { cp_tx_start(&kGroupCall, CP_TXQ_GROUP); }, 400);
    in_cp([] { sess_set_mode_event_hook(nullptr); }, 1);
    ASSERT_GE(seen.size(), 2u);
    for (const P25UnitReport &u : seen) {
        EXPECT_EQ(u.direction, 1);
        EXPECT_EQ(u.nac, kNac);
    }
    EXPECT_EQ(seen[0].duid, DSP_DUID_HDU);
    EXPECT_EQ(seen[0].count, DSP_P25_TX_OCTETS_HDU);
    ASSERT_EQ(first_octets.size(), DSP_P25_TX_OCTETS_HDU);
    EXPECT_EQ(first_octets[10], 0x80);
    EXPECT_EQ(seen[1].duid, DSP_DUID_LDU1);
}
