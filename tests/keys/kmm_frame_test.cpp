// tests/keys/kmm_frame_test.cpp: the screening of received key-management headers (ids x
// transports x response kinds, the length floor, the MAC and number rules, the destination and
// source checks), what an accepted header leaves in the record and what a refused one leaves
// there, the header writer, and the session's tables by id.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "keys/kfd_link.h"
#include "keys/kmm_tables.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/keys/kmm_sap_stub.h"

namespace {

using kmmtest::Frame;
using kmmtest::GROUP;
using kmmtest::KMF;
using kmmtest::OWN_UNIT;

enum class Via { NONE, AIR, KFD, LOCAL, AIR_LOCAL_OPENING };

void open(Via via) {
    kmm_transport_close();
    switch (via) {
    case Via::NONE: break;
    case Via::AIR: kmm_test_open_sap(); break;
    case Via::KFD:
        kfd_link_reset_for_tests();  // the link opens once per start
        kmm_open_kfd_link();
        break;
    case Via::LOCAL:
        kmm_open_local_transport();
        kmm_transport_on_ip_session(1);
        break;
    case Via::AIR_LOCAL_OPENING:
        kmm_test_open_sap();
        kmm_open_local_transport();  // requested, not up yet
        break;
    }
}

struct ScreenCase {
    const char *what;
    Via via;
    Frame frame;
    int want;
};

void PrintTo(const ScreenCase &c, std::ostream *os) { *os << c.what; }

Frame f(u8 id, u8 format) {
    Frame fr;
    fr.id = id;
    fr.format = format;
    fr.number = 0x0102;
    fr.body = {0xEE, 0xEE};
    return fr;
}
Frame with(Frame fr, void (*change)(Frame &)) {
    change(fr);
    return fr;
}

class KmmScreening : public kmmtest::KmmTest, public testing::WithParamInterface<ScreenCase> {};

TEST_P(KmmScreening, HeaderIsAcceptedOrRefused) {
    const ScreenCase &c = GetParam();
    open(c.via);
    EXPECT_EQ(parse(c.frame.bytes()), c.want) << c.what;
}

// 0x2C: 2-byte number and a DES MAC field; 0x28: 2-byte number, AES MAC field.
const ScreenCase kScreenCases[] = {
    {"immediate capabilities over the air", Via::AIR, f(1, 0xAC), 1},
    {"capabilities must ask for an immediate answer", Via::AIR, f(1, 0x2C), 0},
    {"a number without a MAC field", Via::AIR, f(1, 0x90), 0},
    {"a one-byte number with a MAC field", Via::AIR, f(1, 0x9C), 1},
    {"an id that needs a number comes without one", Via::AIR, f(1, 0x8C), 0},
    {"changeover: no answer asked over the air", Via::AIR, f(5, 0x2C), 1},
    {"changeover: delayed answer over the air", Via::AIR, f(5, 0x6C), 1},
    {"changeover: no answer asked over the key-fill link", Via::KFD, f(5, 0x2C), 0},
    {"changeover: immediate over the key-fill link", Via::KFD, f(5, 0xAC), 1},
    {"no-service message asking an answer", Via::AIR, f(23, 0x80), 0},
    {"no-service message without one", Via::AIR, f(23, 0x00), 1},
    {"session control passes the header screening", Via::AIR, f(49, 0x80), 1},
    {"every radio as destination", Via::AIR,
     with(f(1, 0xAC), [](Frame &x) { x.destination = 0xFFFFFF; }), 1},
    {"destination 0", Via::AIR, with(f(1, 0xAC), [](Frame &x) { x.destination = 0; }), 0},
    {"another unit", Via::AIR, with(f(1, 0xAC), [](Frame &x) { x.destination = 1234; }), 0},
    {"the KMF as destination", Via::LOCAL,
     with(f(1, 0xAC), [](Frame &x) { x.destination = KMF; }), 0},
    {"a group RSI the radio does not hold", Via::AIR,
     with(f(1, 0xAC), [](Frame &x) { x.destination = GROUP; }), 0},
    {"a source other than the KMF over the air", Via::AIR,
     with(f(1, 0xAC), [](Frame &x) { x.source = 4321; }), 0},
    {"any source on the local session", Via::LOCAL,
     with(f(1, 0x80), [](Frame &x) { x.source = 4321; }), 1},
    {"any source over the key-fill link", Via::KFD,
     with(f(1, 0x80), [](Frame &x) { x.source = 4321; }), 1},
    {"a local session still opening exempts nothing", Via::AIR_LOCAL_OPENING,
     with(f(1, 0xAC), [](Frame &x) { x.source = 4321; }), 0},
    // Without a MAC its message key vouches for it: the session decides, not the header.
    {"SUID key load over the air without a MAC", Via::AIR, f(40, 0x80), 1},
    {"SUID key delete over the air without a MAC", Via::AIR, f(42, 0x80), 1},
    {"SUID key load with a MAC over the air", Via::AIR, f(40, 0x8C), 1},
    {"SUID key load over the key-fill link", Via::KFD, f(40, 0x80), 1},
    {"AES MAC of 8 bytes", Via::AIR, f(1, 0xA8), 1},
    {"AES MAC length 9", Via::AIR, with(f(1, 0xA8), [](Frame &x) { x.mac_length = 9; }), 0},
    {"AES MAC length 0", Via::AIR, with(f(1, 0xA8), [](Frame &x) { x.mac_length = 0; }), 0},
    {"length below the DES MAC field", Via::AIR,
     with(f(1, 0xAC), [](Frame &x) { x.body.clear(); x.length_adjust = -1; }), 0},
    {"length exactly header and DES MAC field", Via::AIR,
     with(f(1, 0xAC), [](Frame &x) { x.body.clear(); }), 1},
    {"length below the number field", Via::KFD,
     with(f(1, 0xB0 | 0x0C), [](Frame &x) { x.body.clear(); x.length_adjust = -8; }), 0},
    {"length beyond the data", Via::AIR,
     with(f(1, 0xAC), [](Frame &x) { x.length_adjust = 1; }), 0},
};

INSTANTIATE_TEST_SUITE_P(Keys, KmmScreening, testing::ValuesIn(kScreenCases),
                         [](const testing::TestParamInfo<ScreenCase> &i) {
                             return "case_" + std::to_string(i.index);
                         });

class KmmFrameTest : public kmmtest::KmmTest {};

TEST_F(KmmFrameTest, ShortMessagesAreRefused) {
    kmm_test_open_sap();
    EXPECT_EQ(parse({1, 0, 3, 0x80, 0, 0}), 0);
    EXPECT_EQ(parse({}), 0);
}

TEST_F(KmmFrameTest, AnAcceptedHeaderFillsTheRecordAndLeavesTheBodyNext) {
    kmm_test_open_sap();
    Frame fr = f(13, 0xBC);  // immediate, 4-byte number, DES MAC field
    fr.number = 0x01020304;
    fr.destination = 0xFFFFFF;
    u16 body_at = 0;
    ASSERT_EQ(parse(fr.bytes(), &body_at), 1);
    EXPECT_EQ(body_at, 14);
    EXPECT_EQ(kmm_rx_message_id(), 13);
    EXPECT_EQ(kmm_rx_response_kind(), 0x80);
    EXPECT_EQ(kmm_rx_mn_bits(), 0x30);
    EXPECT_EQ(kmm_rx_mac_bits(), 0x0C);
    EXPECT_EQ(kmm_rx_message_number(), 0x01020304u);
    EXPECT_EQ(kmm_rx_destination_rsi(), 0xFFFFFFu);
    EXPECT_EQ(kmm_rx_total_length(), fr.bytes().size());
    EXPECT_EQ(kmm_peer_rsi(), KMF);
}

TEST_F(KmmFrameTest, ARefusedHeaderLeavesThePreviousExchangeInTheRecord) {
    kfd_link_reset_for_tests();
    kmm_open_kfd_link();
    Frame good = f(1, 0x80);
    good.source = 4321;
    ASSERT_EQ(parse(good.bytes()), 1);
    kmm_test_open_sap();
    Frame bad = f(5, 0xAC);
    bad.source = 999;  // not the KMF
    ASSERT_EQ(parse(bad.bytes()), 0);
    EXPECT_EQ(kmm_peer_rsi(), 4321u);
    EXPECT_EQ(kmm_rx_message_id(), 1);
}

TEST_F(KmmFrameTest, AGroupDestinationPassesOnlyWhileTheGroupRsiIsStored) {
    kmm_test_open_sap();
    Frame fr = f(1, 0xAC);
    fr.destination = GROUP;
    EXPECT_EQ(parse(fr.bytes()), 0);
    kmm_write_rsi(RSI_CLASS_GROUP, GROUP);
    EXPECT_EQ(parse(fr.bytes()), 1);
}

TEST_F(KmmFrameTest, RadioInitiatedIdsNeedANumberOnlyOnceTrafficKeysAreStored) {
    kmm_test_open_sap();
    EXPECT_EQ(kmm_requires_message_number(35), 0);
    EXPECT_EQ(parse(f(35, 0x00).bytes()), 1);
    store_traffic_key();
    EXPECT_EQ(kmm_requires_message_number(35), 1);
    EXPECT_EQ(parse(f(35, 0x00).bytes()), 0);
    for (u8 id : {7, 12, 23, 40, 41, 42, 43, 49}) {
        EXPECT_EQ(kmm_requires_message_number(id), 0) << int{id};
    }
    kmm_open_kfd_link();
    EXPECT_EQ(kmm_requires_message_number(1), 0);
}

std::vector<u8> written(u8 id, bool answer) {
    ByteBuffer *b = bbuf_alloc(64);
    kmm_write_header(b, id, answer);
    std::vector<u8> v(bbuf_unread(b));
    bbuf_read(b, v.data(), static_cast<u16>(v.size()));
    bbuf_free(b);
    return v;
}

TEST_F(KmmFrameTest, TheWriterAddressesThePeerFromTheOwnUnitAndAsksAnAnswerOnlyWhereDue) {
    kmm_test_open_sap();
    kmm_set_peer_rsi(KMF);
    // 0x74CBB1 is the own unit RSI 7,654,321; 0x98967F the KMF's 9,999,999.
    const std::vector<u8> hello = {12, 0xDE, 0xAD, 0x80, 0x98, 0x96, 0x7F, 0x74, 0xCB, 0xB1};
    EXPECT_EQ(written(12, true), hello);
    EXPECT_EQ(kmm_tx_message_id(), 12);
    EXPECT_EQ(kmm_tx_response_kind(), 0x80);
    EXPECT_EQ(written(12, false)[3], 0x00);
    EXPECT_EQ(written(37, false)[3], 0x80);
    // Without a MAC key nothing is protected: no number field follows the source.
    const std::vector<u8> answer = written(2, true);
    EXPECT_EQ(answer.size(), 10u);
    EXPECT_EQ(answer[3], 0x00);
    EXPECT_EQ(kmm_tx_mn_bits(), 0);
    EXPECT_EQ(kmm_tx_mac_bits(), 0);
}

TEST_F(KmmFrameTest, RadioInitiatedMessagesTakeTheNextOutboundNumber) {
    kmm_set_peer_rsi(KMF);
    written(35, false);
    written(37, false);
    EXPECT_EQ(kmm_read_message_number(OWN_UNIT, MN_OUTBOUND), 2u);
    written(2, false);
    EXPECT_EQ(kmm_read_message_number(OWN_UNIT, MN_OUTBOUND), 2u);
}

TEST_F(KmmFrameTest, Tables) {
    struct Row {
        u8 id;
        u8 screen;
        u8 answer;
        bool responder;
    };
    const Row rows[] = {
        {1, KMM_SCREEN_PROCESS, 2, true},    {3, KMM_SCREEN_PROCESS, 4, true},
        {12, KMM_SCREEN_PROCESS, 12, true},  {19, KMM_SCREEN_PROCESS, 29, true},
        {22, KMM_SCREEN_PROCESS, 0, true},   {23, KMM_SCREEN_PROCESS, 0, true},
        {32, KMM_SCREEN_SINGLE_KEY, 29, true}, {36, KMM_SCREEN_PROCESS, 0, true},
        {42, KMM_SCREEN_PROCESS, 43, true},  {49, KMM_SCREEN_REFUSE, 0, false},
        {160, KMM_SCREEN_PROCESS, 161, true}, {253, KMM_SCREEN_PROCESS, 252, true},
        {2, KMM_SCREEN_REFUSE, 0, false},    {255, KMM_SCREEN_REFUSE, 0, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(kmm_screen_id(r.id), r.screen) << int{r.id};
        EXPECT_EQ(kmm_answer_id(r.id), r.answer) << int{r.id};
        EXPECT_EQ(kmm_responder(r.id) != nullptr, r.responder) << int{r.id};
    }
    EXPECT_EQ(kmm_responder(36), kmm_responder(38));
    for (u8 id : {2, 4, 6, 9, 12, 14, 22, 29, 34, 35, 37, 252}) {
        EXPECT_EQ(kmm_send_mode(id), 3) << int{id};
    }
    EXPECT_EQ(kmm_send_mode(7), 0);
    EXPECT_EQ(kmm_send_mode(41), 0);
}

}  // namespace
