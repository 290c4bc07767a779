// tests/callctl/chan_subaud_test.cpp: the channel subaudible settings: the block built from a
// channel's programming (word 0, the tone and code layouts of both sides, the tail times), the
// transmit side mirrored from the receive side, and in the CP task the direct set messages with
// their defaults without a network, the settings query's answer, and the framed-data requests'
// refusal and routing.
#include <gtest/gtest.h>

#include <cstring>

#include "callctl/chan_subaud.h"
#include "callctl/cp_vdata.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

u16 h16(const u8 *body, u32 at) {
    u16 v;
    std::memcpy(&v, body + at, sizeof v);
    return v;
}
u32 h32(const u8 *body, u32 at) {
    u32 v;
    std::memcpy(&v, body + at, sizeof v);
    return v;
}

SubaudProgram program() {
    SubaudProgram p{};
    p.rx_tone = 0x0C1A;
    p.tx_tone = 0x0C1B;
    p.rx_code = 0x0123;
    p.tx_code = 0x0145;
    for (u32 i = 0; i < 10; ++i) {
        p.s[i] = 0x100 + i;
    }
    p.tx_code_level = 0x3605;
    p.tx_tone_t4 = 0x3606;
    return p;
}

class ChanSubaudTest : public CpTest {};

}  // namespace

TEST(ChanSubaudBuild, WordZeroFollowsTheReceiveTypeOrTheForcedField) {
    struct Case {
        u32 rx_type, forced;
        u32 word0;
    };
    for (const Case c : {Case{0, 0, 0}, Case{0, 1, 1}, Case{1, 0, 1}, Case{2, 0, 1}}) {
        SubaudProgram p = program();
        p.rx_type = c.rx_type;
        p.s[1] = c.forced;
        SubaudChannelBlock b;
        chan_subaud_build(p, &b);
        EXPECT_EQ(b.reserved, c.word0) << c.rx_type << " " << c.forced;
        EXPECT_EQ(b.rx.type, c.rx_type);
    }
}

TEST(ChanSubaudBuild, ToneAndCodeLayoutsOfBothSides) {
    SubaudProgram p = program();
    p.rx_type = SUBAUD_TONE;
    p.tx_type = SUBAUD_TONE;
    SubaudChannelBlock b;
    chan_subaud_build(p, &b);
    EXPECT_EQ(h32(b.rx.body, 0), 0x100u) << "the receive word";
    EXPECT_EQ(h16(b.rx.body, 8), 0x0C1A) << "R3 the tone";
    EXPECT_EQ(h16(b.rx.body, 10), 0x109) << "R4";
    EXPECT_EQ(h16(b.tx.body, 0), 0x0C1B) << "T1";
    EXPECT_EQ(h16(b.tx.body, 2), 0x104) << "T2";
    EXPECT_EQ(h16(b.tx.body, 4), 0x107) << "T3";
    EXPECT_EQ(h16(b.tx.body, 6), 0x3606) << "T4";
    EXPECT_EQ(h32(b.tx.body, 12), 0x105u * 50) << "the tail in 50 ms units";

    p.rx_type = SUBAUD_CODE;
    p.tx_type = SUBAUD_CODE;
    p.rx_polarity_field = 0;  // 0 sets the flag
    p.tx_polarity_field = 1;
    chan_subaud_build(p, &b);
    EXPECT_EQ(h32(b.rx.body, 4), 0x0123u);
    EXPECT_EQ(h16(b.rx.body, 8), 1);
    EXPECT_EQ(h16(b.rx.body, 10), 0x109);
    EXPECT_EQ(h32(b.tx.body, 0), 0x0145u);
    EXPECT_EQ(h16(b.tx.body, 4), 0);
    EXPECT_EQ(h16(b.tx.body, 6), 0x108);
    EXPECT_EQ(h16(b.tx.body, 8), 0x3605) << "the code level";
    EXPECT_EQ(h32(b.tx.body, 12), 0x106u * 50);
}

TEST_F(ChanSubaudTest, TheTransmitSideMirrorsTheReceiveSide) {
    in_cp([] {
        SubaudProgram p = program();
        p.rx_type = SUBAUD_CODE;
        p.rx_polarity_field = 0;
        p.tx_type = SUBAUD_TONE;
        SubaudChannelBlock b;
        chan_subaud_build(p, &b);
        evlog_test_clear();
        chan_subaud_mirror(1, 0, &b);  // no configuration: the re-read values are 0
        EXPECT_EQ(b.tx.type, SUBAUD_CODE);
        EXPECT_EQ(h32(b.tx.body, 0), 0x0123u);
        EXPECT_EQ(h16(b.tx.body, 4), 1) << "the receive polarity";
        EXPECT_TRUE(evlog_test_seen(CHAN_SUBAUD_EVLOG_PROGRAM)) << "the missing database";
        p.rx_type = SUBAUD_NONE;
        chan_subaud_build(p, &b);
        chan_subaud_mirror(1, 0, &b);
        EXPECT_EQ(b.tx.type, SUBAUD_NONE);
        EXPECT_EQ(h16(b.tx.body, 0), 0x0C1B) << "nothing else changes";
    });
}

TEST_F(ChanSubaudTest, DirectSetsWithoutANetworkTakeTheirDefaults) {
    send(CP_MSG_START_BASE);
    send(CHAN_MSG_SUBAUD_TX_TONE, u32_body(0));
    in_cp([] { EXPECT_EQ(subaud_tx_type(), SUBAUD_NONE) << "value 0 leaves the tone off"; });
    send(CHAN_MSG_SUBAUD_TX_TONE, u32_body(0x50077));
    in_cp([] {
        SubaudibleConfig c{};
        subaud_tx_config_copy(&c);
        EXPECT_EQ(c.type, SUBAUD_TONE);
        EXPECT_EQ(h16(c.body, 0), 0x77) << "the low 16 bits";
        EXPECT_EQ(h16(c.body, 4), 130) << "T3";
        EXPECT_EQ(h32(c.body, 12), 0u) << "level";
    });
    send(CHAN_MSG_SUBAUD_TX_CODE, u32_body(0x0123));
    in_cp([] {
        SubaudibleConfig c{};
        subaud_tx_config_copy(&c);
        EXPECT_EQ(c.type, SUBAUD_CODE);
        EXPECT_EQ(h32(c.body, 0), subaud_dcs_codeword(0x0123)) << "kept as its codeword";
        EXPECT_EQ(h16(c.body, 4), 0) << "polarity";
        EXPECT_EQ(h16(c.body, 6), 180);
    });
    send(CHAN_MSG_SUBAUD_RX_TONE, u32_body(0x0C1A));
    in_cp([] {
        SubaudibleConfig c{};
        subaud_rx_config_copy(&c);
        EXPECT_EQ(c.type, SUBAUD_TONE);
        EXPECT_EQ(h16(c.body, 8), 0x0C1A);
        EXPECT_EQ(h16(c.body, 10), 0);
        // A digital channel ignores them.
        cp_chanstate_modify()->audio_state = 2;
    });
    send(CHAN_MSG_SUBAUD_RX_CODE, u32_body(0x0123));
    in_cp([] { EXPECT_EQ(subaud_rx_type(), SUBAUD_TONE); });
}

TEST_F(ChanSubaudTest, TheSettingsQueryIsAnsweredWithTheEntryAndTheLowBytes) {
    send(CP_MSG_START_BASE);
    std::vector<u8> body(12, 0);
    body[0] = 0x11;
    body[1] = 0x22;
    body[4] = 0x33;
    body[8] = 0x07;
    pers().clear();
    send(CHAN_MSG_SUBAUD_QUERY, body);
    kernel_advance_ms(50);
    ASSERT_EQ(pers_count(CHAN_NOTE_SUBAUD_REPORT), 1u);
    for (const auto &m : pers()) {
        u16 id;
        std::memcpy(&id, m.data() + 2, 2);
        if (id != CHAN_NOTE_SUBAUD_REPORT) {
            continue;
        }
        ASSERT_EQ(m.size(), CHAN_SUBAUD_REPORT_BYTES);
        EXPECT_EQ(m[8], 0x11);
        EXPECT_EQ(m[9], 0x33);
        EXPECT_EQ(m[10], 0) << "no override";
        EXPECT_EQ(h16(m.data(), 12), 7);
    }
}

TEST_F(ChanSubaudTest, AFramedDataRequestOfAnotherKindIsRefused) {
    send(CP_MSG_START_BASE);
    in_cp([] { cp_chanstate_modify()->network_type = 1; });  // analogue: the framed-data path
    std::vector<u8> body(48, 0);
    const u32 word = cp_vdata_word(3, 0);  // client kind 3
    std::memcpy(body.data() + CP_VDATA_WORD_AT - 8, &word, 4);
    body[8] = 1;      // kind 1
    pers().clear();
    send(CP_VDATA_MSG_REQUEST, body);
    kernel_advance_ms(50);
    ASSERT_EQ(pers_count(CP_VDATA_NOTE_REFUSED), 1u);
    for (const auto &m : pers()) {
        u16 id;
        std::memcpy(&id, m.data() + 2, 2);
        if (id == CP_VDATA_NOTE_REFUSED) {
            EXPECT_EQ(m.size(), 16u);
            EXPECT_EQ(m[8], 3);
            EXPECT_EQ(h32(m.data(), 12), CP_VDATA_REFUSED_RESULT);
        }
    }
    // Kind 0 goes to the path's transmit functions: no refusal; a short one is recorded.
    body[8] = 0;
    send(CP_VDATA_MSG_REQUEST, body);
    evlog_test_clear();
    send(CP_VDATA_MSG_REQUEST, {0, 0, 0, 0}, 20);
    kernel_advance_ms(50);
    EXPECT_EQ(pers_count(CP_VDATA_NOTE_REFUSED), 1u);
    EXPECT_TRUE(evlog_test_seen(CP_VDATA_EVLOG_SHORT));
    in_cp([] {
        CpVdataModePair pair{0, 7};
        cp_vdata_mode_pair(&pair);  // no configuration: recorded, the mode stays
        EXPECT_EQ(pair.present, 1u);
        EXPECT_EQ(pair.mode, 7u);
    });
}
