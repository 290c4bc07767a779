// The maker's short data messages: the envelope sent and answered, one transaction at a time, the
// answer's timer, and what is never answered (a group-addressed message, this radio's own).
#include <gtest/gtest.h>

#include <vector>

#include "callctl/p25_air.h"
#include "net/pdnet_sap.h"
#include "p25sig/services/mfr_data.h"
#include "tests/runtime/task_fixture.h"

namespace {

struct Sent {
    std::vector<u8> bytes;
    u32 destination;
    u32 mode;
    ByteBuffer *unit;
};
std::vector<Sent> g_sent;
std::vector<std::pair<char, u32>> g_calls;  // entry letter, argument
std::vector<MfrDataMessage> g_received;
std::vector<u8> g_received_payload;
std::vector<std::pair<u32, u32>> g_delivered;
u32 g_enabled = 1;

void capture(ByteBuffer *unit, u32 destination, u32 mode, void *) {
    Sent s{{}, destination, mode, unit};
    u8 b = 0;
    while (bbuf_read(unit, &b, 1) == 1) {
        s.bytes.push_back(b);
    }
    g_sent.push_back(s);
}

const MfrDataCallbacks CALLBACKS{
    [] { g_calls.emplace_back('s', 0); },
    [](u32 c) { g_calls.emplace_back('r', c); },
    [](u32 c) { g_calls.emplace_back('g', c); },
    [](u32 c) { g_calls.emplace_back('f', c); },
    [](u32 c) { g_calls.emplace_back('u', c); },
};

// The link control's side: a released data unit is freed.
void cp_handler(TaskMessage *m) {
    if (m->id == PDNET_MSG_RX_RELEASE) {
        pdnet_sap_take_release(m);
    }
}
void ignore(TaskMessage *) {}

class MfrData : public TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_CP, cp_handler);
        bind(TASK_PERS, ignore);
        mfr_data_reset_for_tests();
        g_sent.clear();
        g_calls.clear();
        g_received.clear();
        g_delivered.clear();
        g_enabled = 1;
        mfr_data_set_ops({.own_unit_id = [] { return u32{0x1234}; },
                          .working_talkgroup = [] { return u16{0x0101}; },
                          .answer_ms = nullptr,
                          .inhibited = nullptr,
                          .messages_enabled = [] { return g_enabled; },
                          .clock_time = nullptr,
                          .profile = nullptr,
                          .message_received =
                              [](const MfrDataMessage &m) {
                                  g_received.push_back(m);
                                  g_received_payload.assign(m.payload, m.payload + m.length);
                              },
                          .delivered = [](u32 d, u16 a, u16 b) {
                              g_delivered.emplace_back(d, (u32{a} << 16) | b);
                          },
                          .send = capture});
    }
    void TearDown() override {
        mfr_data_reset_for_tests();
        for (Sent &s : g_sent) {  // what the SAP would have freed with its event
            bbuf_free(s.unit);
        }
        g_sent.clear();
        run();
        TaskTest::TearDown();
    }
    // A data unit received from source to destination; the module hands it back to the link.
    static void receive(std::vector<u8> bytes, u32 source, u32 destination) {
        ByteBuffer *unit = bbuf_alloc(static_cast<u16>(bytes.size() + 1));
        bbuf_write(unit, bytes.data(), static_cast<u16>(bytes.size()));
        mfr_data_receive(unit, source, destination, nullptr);
        run();
    }
    static void event_for_last(u32 event) {
        mfr_data_on_sap_event(g_sent.back().unit, event);
        g_sent.back().unit = nullptr;
    }
};

TEST_F(MfrData, UnitMessageIsDeliveredOnceOnItsAnswerAndALateAnswerIsIgnored) {
    const u8 text[] = {'H', 'I'};
    mfr_send_data_message(0x5678, 0, text, 2, &CALLBACKS, 7, 9);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].bytes, (std::vector<u8>{0x01, 0x00, 0x02, 0x00, 'H', 'I'}));
    EXPECT_EQ(g_sent[0].destination, 0x5678u);
    EXPECT_EQ(g_sent[0].mode, u32{PDNET_MODE_CONFIRMED});
    EXPECT_EQ(mfr_data_view().awaiting, 1);
    event_for_last(PDNET_SENT);  // transmitted: the unit message still waits for its answer
    receive({0x01, 0x01, 0x01, 0x00, 0x00}, 0x5678, 0x1234);
    receive({0x01, 0x01, 0x01, 0x00, 0x00}, 0x5678, 0x1234);
    EXPECT_EQ(g_calls, (std::vector<std::pair<char, u32>>{{'s', 0}, {'u', 1}}));
    EXPECT_EQ(g_delivered, (std::vector<std::pair<u32, u32>>{{0x5678, 0x00070009}}));
    EXPECT_EQ(g_sent.size(), 1u);  // a status answer is never answered

    // After the timer ran out the answer finds nothing waiting.
    g_calls.clear();
    mfr_send_data_message(0x5678, 0, text, 2, &CALLBACKS, 0, 0);
    mfr_data_answer_timeout();
    receive({0x01, 0x01, 0x01, 0x00, 0x00}, 0x5678, 0x1234);
    EXPECT_EQ(g_calls, (std::vector<std::pair<char, u32>>{{'s', 0}, {'f', 6}}));
}

TEST_F(MfrData, AnswersAndSapEventsEndTheTransactionWithTheirCodes) {
    struct Case {
        std::vector<u8> answer;  // empty: a SAP event instead
        u32 event;
        u32 code;
    } cases[] = {{{0x01, 0x01, 0x01, 0x00, 0x01}, 0, 10},
                 {{0x01, 0x01, 0x01, 0x00, 0x07}, 0, 6},
                 {{}, 4, 1},
                 {{}, 1, 6},
                 {{}, 5, 6}};
    for (const Case &c : cases) {
        g_calls.clear();
        mfr_send_data_message(0x5678, 0, nullptr, 0, &CALLBACKS, 0, 0);
        if (c.answer.empty()) {
            event_for_last(c.event);
        } else {
            receive(c.answer, 0x5678, 0x1234);
        }
        EXPECT_EQ(g_calls, (std::vector<std::pair<char, u32>>{{'s', 0}, {'f', c.code}}));
        EXPECT_EQ(mfr_data_view().awaiting, 0);
    }
    EXPECT_TRUE(g_delivered.empty());
}

TEST_F(MfrData, ASendWhileOneAwaitsItsAnswerIsRefusedAndLeavesItAlone) {
    mfr_send_data_message(0x5678, 0, nullptr, 0, &CALLBACKS, 0, 0);
    const MfrDataCallbacks other{nullptr, [](u32 c) { g_calls.emplace_back('R', c); }, nullptr,
                                 nullptr, nullptr};
    mfr_send_data_message(0x9999, 0, nullptr, 0, &other, 0, 0);
    EXPECT_EQ(g_sent.size(), 1u);
    receive({0x01, 0x01, 0x01, 0x00, 0x00}, 0x5678, 0x1234);
    EXPECT_EQ(g_calls, (std::vector<std::pair<char, u32>>{{'s', 0}, {'R', 6}, {'u', 1}}));
}

TEST_F(MfrData, GroupAndUnitDestinations) {
    // Talkgroup 0 is the one in use; a group message is transmitted, never answered.
    mfr_send_data_message(0, 1, nullptr, 0, &CALLBACKS, 0, 0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].destination, 0x0101u + 0xFEF000u);
    EXPECT_EQ(g_sent[0].mode, u32{PDNET_MODE_UNCONFIRMED});
    EXPECT_EQ(mfr_data_view().awaiting, 0);
    event_for_last(PDNET_SENT);
    EXPECT_EQ(g_calls, (std::vector<std::pair<char, u32>>{{'s', 0}, {'g', 0}}));
    // All units go unchanged.
    mfr_send_data_message(0xFFFFFF, 1, nullptr, 0, &CALLBACKS, 0, 0);
    EXPECT_EQ(g_sent.back().destination, 0xFFFFFFu);
    event_for_last(PDNET_SENT);
    // Not sendable: a group above 0xFFFF, a unit 0 or this radio, a closed gate.
    g_calls.clear();
    const size_t before = g_sent.size();
    mfr_send_data_message(0x10000, 1, nullptr, 0, &CALLBACKS, 0, 0);
    mfr_send_data_message(0, 0, nullptr, 0, &CALLBACKS, 0, 0);
    mfr_send_data_message(0x1234, 0, nullptr, 0, &CALLBACKS, 0, 0);
    mfr_data_set_gate(nullptr, 1);
    mfr_send_data_message(0x5678, 0, nullptr, 0, &CALLBACKS, 0, 0);
    EXPECT_EQ(g_calls, (std::vector<std::pair<char, u32>>(4, {'r', 6})));
    EXPECT_EQ(g_sent.size(), before);
}

TEST_F(MfrData, ReceivedMessagesAreTakenAndAnsweredOnlyWhenAddressedToThisUnit) {
    const std::vector<u8> message{0x01, 0x00, 0x03, 0x00, 'A', 'B', 'C'};
    receive(message, 0x5678, 0x1234);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received_payload, (std::vector<u8>{'A', 'B', 'C'}));
    EXPECT_EQ(g_received[0].source, 0x5678u);
    EXPECT_EQ(g_received[0].group, 0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].bytes, (std::vector<u8>{0x01, 0x01, 0x01, 0x00, 0x00}));
    EXPECT_EQ(g_sent[0].destination, 0x5678u);
    // A group message is taken but never answered; this radio's own is ignored.
    receive(message, 0x5678, 0xFEF101);
    EXPECT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_received[1].group, 1);
    receive(message, 0x1234, 0x1234);
    EXPECT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_sent.size(), 1u);
    // The network does not allow such messages: refused to a unit, dropped for a group.
    g_enabled = 0;
    receive(message, 0x5678, 0x1234);
    receive(message, 0x5678, 0xFEF101);
    EXPECT_EQ(g_received.size(), 2u);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[1].bytes, (std::vector<u8>{0x01, 0x01, 0x01, 0x00, 0x01}));
}

TEST_F(MfrData, MalformedEnvelopesAreAnsweredWithStatus2ButNeverToAGroup) {
    const std::vector<std::vector<u8>> malformed{
        {}, {0x02, 0x00, 0x00, 0x00}, {0x01, 0x00, 0x01}, {0x01, 0x00, 0x05, 0x00, 'A'},
        {0x01, 0x09, 0x00, 0x00}};
    for (const std::vector<u8> &m : malformed) {
        for (Sent &s : g_sent) {
            bbuf_free(s.unit);
        }
        g_sent.clear();
        receive(m, 0x5678, 0x1234);
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].bytes, (std::vector<u8>{0x01, 0x01, 0x01, 0x00, 0x02}));
        receive(m, 0x5678, 0xFEF101);
        EXPECT_EQ(g_sent.size(), 1u);
    }
    EXPECT_TRUE(g_received.empty());
}

}  // namespace

namespace {

u32 g_inhibited = 0;

TEST_F(MfrData, TheClientOpensPerKeyAndNeverWhileInhibited) {
    pdnet_sap_reset_for_tests();
    mfr_data_set_ops({.own_unit_id = nullptr, .working_talkgroup = nullptr, .answer_ms = nullptr,
                      .inhibited = [] { return g_inhibited; }});
    mfr_data_open(nullptr, 3);
    EXPECT_EQ(pdnet_sap_find(MFR_DATA_SAP, MAKER_MFID, nullptr), 1);
    EXPECT_EQ(mfr_data_view().key, 3);
    mfr_data_open(nullptr, 3);  // the same key: nothing happens
    mfr_data_open(nullptr, 4);  // another key: closed and opened again
    EXPECT_EQ(mfr_data_view().key, 4);
    EXPECT_EQ(pdnet_sap_find(MFR_DATA_SAP, MAKER_MFID, nullptr), 1);
    const int request = 1;
    mfr_data_open(&request, 0);
    EXPECT_EQ(mfr_data_view().open, 0);
    EXPECT_EQ(pdnet_sap_find(MFR_DATA_SAP, MAKER_MFID, nullptr), 0);
    // An inhibit closes the client, and an inhibited radio opens none.
    mfr_data_open(nullptr, 5);
    g_inhibited = 1;
    mfr_data_on_inhibit(1);
    EXPECT_EQ(pdnet_sap_find(MFR_DATA_SAP, MAKER_MFID, nullptr), 0);
    mfr_data_open(nullptr, 6);
    EXPECT_EQ(mfr_data_view().open, 0);
    EXPECT_EQ(mfr_data_view().key, -1);
    pdnet_sap_reset_for_tests();
}

}  // namespace
