// tests/services/vdata_send_test.cpp: framed messages inside a voice transmission: the header
// with the sender's alias and the request block call control gets, the payload bounds, the coded
// form's types, the numbered alias of system kind 6 and the acknowledgement wait; the delivery
// client's short message acknowledged by the far side, or given up when no acknowledgement comes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "features/feat_opreg.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "services/sreq.h"
#include "services/tmsg.h"
#include "services/vdata.h"
#include "tests/runtime/task_fixture.h"

namespace {

struct Config {
    bool db_open = true;
    u32 far_ack = 1;   // field 0x10921
    u32 ack_wait = 3;  // field 0x10909, seconds
    u32 raw_ack = 1;   // field 0x14517: the raw modes' acknowledgement
    u16 system_kind = 1;
};
Config g_cfg;

// What call control was asked: the block, the request type and the message's bytes.
struct Request {
    std::vector<u8> block;
    u32 type;
    std::vector<u8> bytes;
};
std::vector<Request> g_requests;
const CpOpOps *g_cp_ops = nullptr;
u32 g_accept = 1;

u32 request(const CpOpOps *ops, const u8 *block, u32 type, u8, const u8 *words, u16 bytes) {
    g_cp_ops = ops;
    g_requests.push_back({std::vector<u8>(block, block + 40), type, std::vector<u8>(words, words + bytes)});
    return g_accept;
}

// The delivery client's submission, started by the test as the manager would.
void *g_client = nullptr;
ServiceOps g_service{};

std::vector<std::string> g_calls;  // the caller's table, as "name value"
const MessageClientOps kOps = {
    [](u32 v) { g_calls.push_back("sent " + std::to_string(v)); },
    [](u32 v) { g_calls.push_back("status " + std::to_string(v)); },
    [](u32 v) { g_calls.push_back("far_ack " + std::to_string(v)); },
    [](u32 v) { g_calls.push_back("result " + std::to_string(v)); },
    [](u32 v) { g_calls.push_back("acknowledged " + std::to_string(v)); },
};

}  // namespace

extern "C" bool __wrap__Z14db_initialisedv(void) { return g_cfg.db_open; }
extern "C" bool __wrap__Z10db_is_openj(u32) { return g_cfg.db_open; }
extern "C" bool __wrap__Z15db_has_instanceP10LbmVersionjj(void *, u32, u32) { return false; }
extern "C" u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16, u16, u8, bool, bool) {
    if (id == 0x10921) return g_cfg.far_ack;
    if (id == 0x10909) return g_cfg.ack_wait;
    if (id == 0x14517) return g_cfg.raw_ack;
    return 0;
}
extern "C" u16 __wrap__Z27sreq_get_active_system_kindv(void) { return g_cfg.system_kind; }
extern "C" u8 __wrap__Z11sreq_submittjjjPvPK10ServiceOps(u16, u32, u32, u32, void *client,
                                                         const ServiceOps *ops) {
    g_client = client;
    g_service = *ops;
    return 1;
}

namespace {

class VdataSendTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_cfg = Config{};
        g_cfg.db_open = false;  // the tasks' own start reads no configuration
        bind(TASK_PERS, [](TaskMessage *m) {
            if (m->id == VDATA_MSG_ACK_TIMEOUT) {
                vdata_ack_expired();
            }
        });
        bind(TASK_CP, [](TaskMessage *) {});
        g_cfg.db_open = true;
        g_requests.clear();
        g_calls.clear();
        g_accept = 1;
        g_client = nullptr;
        vdata_send_reset_for_tests();
        vdata_set_request_function(request);
        in_pers([] {
            tmsg_set_data_mode(0);
            vdata_load_options();
        });
    }
    void TearDown() override {
        in_pers([] {
            if (g_client != nullptr && g_service.release != nullptr) {
                g_service.release(g_client);
                mem_free(g_client);
            }
            vdata_send_reset_for_tests();
        });
        g_cfg.db_open = false;
        TaskTest::TearDown();
    }
    template <class F>
    static void in_pers(F f) {
        static F *fn;
        fn = &f;
        msg_post_call(TASK_PERS, [](void *) { (*fn)(); });
        run();
    }
    static u32 send_bytes(const std::string &alias_and_payload, u32 count = 2) {
        u32 sent = 0;
        in_pers([&] {
            sent = vdata_send_with(0, count, static_cast<u32>(alias_and_payload.size()),
                                   reinterpret_cast<const u8 *>(alias_and_payload.data()), &kOps);
        });
        return sent;
    }
    static u32 send_coded(const std::string &text) {
        u32 sent = 0;
        in_pers([&] {
            sent = vdata_send_with(1, 1, static_cast<u32>(text.size()),
                                   reinterpret_cast<const u8 *>(text.data()), &kOps);
        });
        return sent;
    }
    // Call control's answers.
    static void cp_started() { in_pers([] { g_cp_ops->on_ended(0, 0); }); }
    static void cp_result(u32 value) {
        in_pers([value] {
            u32 v = value;
            g_cp_ops->on_stopped(0, 0, &v);
        });
    }
};

TEST_F(VdataSendTest, TheMessageCarriesItsHeaderAliasAndPayloadInItsRequest) {
    ASSERT_EQ(send_bytes("UNIT0042HELLO"), 1u);
    ASSERT_EQ(g_requests.size(), 1u);
    const Request &r = g_requests[0];
    EXPECT_EQ(r.type, VDATA_REQUEST_RAW);
    // "s", class 0, 13 + 5, 0, the count, the alias, the payload; padded to whole words.
    const u8 expected[] = {0x73, 0, 18, 0, 2, 'U', 'N', 'I', 'T', '0', '0', '4', '2',
                           'H',  'E', 'L', 'L', 'O'};
    EXPECT_EQ(r.bytes, std::vector<u8>(expected, expected + sizeof expected));
    u32 flags = 0;
    std::memcpy(&flags, r.block.data() + VDATA_SEND_FLAGS_AT, 4);
    EXPECT_EQ(flags, (0x2000u + 36) << 16) << "the word list's length: 18 bytes";
    u16 count_ms = 0;
    std::memcpy(&count_ms, r.block.data() + VDATA_SEND_COUNT_AT, 2);
    EXPECT_EQ(count_ms, 40);
    EXPECT_EQ(r.block[VDATA_SEND_ONE_AT], 1);
    EXPECT_EQ(r.block[VDATA_SEND_RAW_AT], 1);
    EXPECT_EQ(vdata_last_length(), 18u);
    EXPECT_EQ(vdata_sending(), 1u);
    EXPECT_EQ(send_bytes("UNIT0042AGAIN"), 0u) << "one message at a time";
    cp_started();
    EXPECT_EQ(vdata_sending(), 0u);
}

TEST_F(VdataSendTest, PayloadBoundsCodedTypesAndTheNumberedAlias) {
    struct Case {
        const char *what;
        bool coded;
        std::string data;
        u16 system_kind;
        bool sent;
        u8 cls;              // when sent
        u8 total;            // when sent
        u8 no_address, ack;  // when sent
    };
    const std::string alias = "RADIO001";
    const Case cases[] = {
        {"128 bytes of the long type", true, "004" + alias + std::string(128, 'x'), 1, true, 4,
         141, 0, 1},
        {"129 bytes", true, "004" + alias + std::string(129, 'x'), 1, false, 0, 0, 0, 0},
        {"33 bytes of a short type", true, "002" + alias + std::string(33, 'x'), 1, false, 0, 0,
         0, 0},
        {"type 0x16", true, "116" + alias + "hi", 1, false, 0, 0, 0, 0},
        {"type 0x11", true, "111" + alias + "hi", 1, false, 0, 0, 0, 0},
        {"type 0x15, priority 2", true, "215" + alias + "hi", 1, true, 5 + 64, 15, 1, 1},
        {"a wildcard alias asks no acknowledgement", false, "RADIO*01hello", 1, true, 0, 18, 0,
         0},
        {"kind 6: destination 0 goes without address", false, "00000000hello", 6, true, 0, 18,
         1, 0},
        {"kind 6: an alias that is no number", false, "RADIO001hello", 6, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_requests.clear();
        g_calls.clear();
        g_cfg.system_kind = c.system_kind;
        const u32 sent = c.coded ? send_coded(c.data) : send_bytes(c.data);
        EXPECT_EQ(sent, c.sent ? 1u : 0u);
        if (!c.sent) {
            EXPECT_TRUE(g_requests.empty());
            EXPECT_EQ(g_calls, std::vector<std::string>{"result 6"}) << "failure 0x40000";
            continue;
        }
        ASSERT_EQ(g_requests.size(), 1u);
        EXPECT_EQ(g_requests[0].bytes[1], c.cls);
        EXPECT_EQ(g_requests[0].bytes[2], c.total);
        EXPECT_EQ(g_requests[0].block[VDATA_SEND_NO_ADDRESS_AT], c.no_address);
        EXPECT_EQ(g_requests[0].block[VDATA_SEND_ACK_AT], c.ack);
        cp_started();
        in_pers([] { vdata_ack_expired(); });
    }
}

// The wait for the far side's acknowledgement runs the option's seconds plus the message's
// time, 2 s when the option is 0; a wait above 65 s runs its whole length.
TEST_F(VdataSendTest, TheAcknowledgementWaitRunsItsWholeLength) {
    struct Case {
        u32 wait_s;
        u32 expected_ms;  // with a count of 2 (40 ms)
    };
    const Case cases[] = {{0, 2040}, {3, 3040}, {70, 70040}, {65535, 65535040}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.wait_s << " s");
        g_calls.clear();
        g_cfg.ack_wait = c.wait_s;
        in_pers([] { vdata_load_options(); });
        ASSERT_EQ(send_bytes("UNIT0042HELLO"), 1u);
        cp_started();
        ASSERT_EQ(vdata_ack_waiting(), 1u);
        kernel_advance_ms(c.expected_ms - 10);
        run();
        EXPECT_EQ(vdata_ack_waiting(), 1u) << "the wait ended early";
        EXPECT_TRUE(g_calls.empty());
        kernel_advance_ms(30);
        run();
        EXPECT_EQ(vdata_ack_waiting(), 0u);
        EXPECT_EQ(g_calls, std::vector<std::string>{"acknowledged 0"});
    }
}

// The message clients' text record goes through the delivery client: the service code is the
// class byte, the destination the alias, the text the payload, the sequence value the reference;
// the addressing values follow the acknowledgement byte. The acknowledgement it asks for is
// expected as (class << 8) | total length until an acknowledgement block or the wait's end. A
// group asks none; a busy or stopped client, or a text above 128 bytes, sends nothing.
TEST_F(VdataSendTest, ATextRecordGoesAsAFramedMessageAndExpectsItsAcknowledgement) {
    in_pers([] {
        g_cfg.db_open = false;
        vdata_enable(1);
        g_cfg.db_open = true;
        vdata_load_options();
    });
    const auto record = [](const std::string &text, u8 group) {
        VdataTextRecord r{};
        r.length = static_cast<u32>(text.size());
        std::memcpy(r.text, text.data(), text.size());
        std::memcpy(r.destination, "00000042", 8);
        r.cls = VDATA_RECORD_CLASS;
        r.service = VDATA_RECORD_SERVICE;
        r.is_group = group;
        r.address_a = 0x1111;
        r.address_b = 0x2222;
        return r;
    };
    const VdataRecordOptions options{0, 1, 0x0707};
    u32 sent = 0;
    in_pers([&] { sent = vdata_send_record(record("HELLO", 0), &kOps, options); });
    ASSERT_EQ(sent, 1u);
    ASSERT_EQ(g_requests.size(), 1u);
    const Request &r = g_requests[0];
    EXPECT_EQ(r.type, VDATA_REQUEST_RAW);
    const u8 expected[] = {0x73, 0x44, 18, 0, 1, '0', '0', '0', '0', '0', '0', '4', '2',
                           'H',  'E',  'L', 'L', 'O'};
    EXPECT_EQ(r.bytes, std::vector<u8>(expected, expected + sizeof expected));
    u16 reference = 0, a = 0, b = 0;
    std::memcpy(&reference, r.block.data() + VDATA_SEND_REFERENCE_AT, 2);
    std::memcpy(&a, r.block.data() + VDATA_SEND_ADDRESS_A_AT, 2);
    std::memcpy(&b, r.block.data() + VDATA_SEND_ADDRESS_B_AT, 2);
    EXPECT_EQ(reference, 0x0707);
    EXPECT_EQ(a, 0x1111);
    EXPECT_EQ(b, 0x2222);
    EXPECT_EQ(r.block[VDATA_SEND_ACK_AT], 1) << "the far side's default, field 0x10921";
    EXPECT_EQ(r.block[VDATA_SEND_RAW_AT], 0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"sent 1"});
    EXPECT_EQ(vdata_ack_pending(), 1u);
    EXPECT_EQ(vdata_ack_word(), 0x4412u) << "class 0x44, total length 18";
    in_pers([&] { sent = vdata_send_record(record("AGAIN", 0), &kOps, options); });
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(g_calls.back(), "result 3") << "one record at a time";
    cp_started();
    EXPECT_EQ(g_calls.back(), "far_ack 1");
    in_pers([] { vdata_ack_received(); });
    EXPECT_EQ(g_calls.back(), "acknowledged 1");
    EXPECT_EQ(vdata_ack_pending(), 0u);
    EXPECT_TRUE(vdata_is_ready());

    // A group asks no acknowledgement: sent, and the send ends the delivery.
    g_requests.clear();
    g_calls.clear();
    in_pers([&] { sent = vdata_send_record(record("ALL", 1), &kOps, options); });
    ASSERT_EQ(sent, 1u);
    EXPECT_EQ(g_requests[0].block[VDATA_SEND_ACK_AT], 0);
    cp_started();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sent 1", "far_ack 0"}));
    EXPECT_TRUE(vdata_is_ready());

    // 129 bytes: refused before it goes out; the client is ready again.
    g_requests.clear();
    g_calls.clear();
    in_pers([&] { sent = vdata_send_record(record(std::string(129, 'x'), 0), &kOps, options); });
    EXPECT_EQ(sent, 0u);
    EXPECT_TRUE(g_requests.empty());
    EXPECT_EQ(g_calls, std::vector<std::string>{"result 6"});
    EXPECT_TRUE(vdata_is_ready());

    // A stopped client sends nothing.
    g_calls.clear();
    in_pers([] {
        g_cfg.db_open = false;
        vdata_enable(0);
        g_cfg.db_open = true;
    });
    in_pers([&] { sent = vdata_send_record(record("HELLO", 0), &kOps, options); });
    EXPECT_EQ(sent, 0u);
    EXPECT_TRUE(g_requests.empty());
    EXPECT_EQ(g_calls, std::vector<std::string>{"result 3"});
}

// The delivery client: the manager starts the request; the message goes out with the sender's
// alias; call control reports it sent; the far side's acknowledgement ends it, or the wait does.
TEST_F(VdataSendTest, TheDeliveryClientsShortMessageIsAcknowledgedOrGivenUp) {
    for (const bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged ? "acknowledged" : "no acknowledgement");
        g_requests.clear();
        g_calls.clear();
        g_cfg.ack_wait = acknowledged ? 3 : 0;  // 0: 2 s
        in_pers([] {
            g_cfg.db_open = false;  // the path's owner: the message mode is set below
            vdata_enable(1);
            g_cfg.db_open = true;
            tmsg_set_data_mode(2);
            vdata_load_options();
            const std::string m = "RADIO001hi";
            VdataDelivery d{};
            d.channel = 3;
            d.time_ms = 100;
            d.length = static_cast<u16>(m.size());
            d.payload = reinterpret_cast<const u8 *>(m.data());
            d.type = 2;
            EXPECT_EQ(vdata_submit(d, &kOps), 1u);
        });
        EXPECT_TRUE(vdata_is_ready());
        in_pers([] { g_service.start(g_client, 0); });
        ASSERT_EQ(g_requests.size(), 1u);
        EXPECT_EQ(g_requests[0].type, VDATA_REQUEST_CLIENT);
        const std::vector<u8> head(g_requests[0].bytes.begin(), g_requests[0].bytes.begin() + 13);
        const u8 expected[] = {0x73, 66, 15, 0, 5, 'R', 'A', 'D', 'I', 'O', '0', '0', '1'};
        EXPECT_EQ(head, std::vector<u8>(expected, expected + sizeof expected));
        EXPECT_EQ(g_requests[0].block[VDATA_SEND_ACK_AT], 1);
        EXPECT_EQ(g_calls, std::vector<std::string>{"sent 1"});
        cp_started();
        EXPECT_EQ(g_calls.back(), "far_ack 1");
        EXPECT_EQ(vdata_ack_waiting(), 1u);
        EXPECT_FALSE(vdata_is_ready());
        if (acknowledged) {
            in_pers([] { vdata_ack_received(); });
            EXPECT_EQ(g_calls.back(), "acknowledged 1");
            // An expiry already on its way leaves the next message alone.
            in_pers([] { g_service.start(g_client, 0); });
            EXPECT_EQ(g_calls.back(), "sent 1");
            msg_send_byte(TASK_PERS, VDATA_MSG_ACK_TIMEOUT, 0);
            run();
            EXPECT_EQ(g_calls.back(), "sent 1");
            EXPECT_FALSE(vdata_is_ready());
            cp_started();
            in_pers([] { vdata_ack_received(); });
            EXPECT_EQ(g_calls.back(), "acknowledged 1");
        } else {
            kernel_advance_ms(2000 + 100 - 10);
            run();
            EXPECT_EQ(g_calls.back(), "far_ack 1") << "the wait runs 2 s and the message's time";
            kernel_advance_ms(30);
            run();
            EXPECT_EQ(g_calls.back(), "acknowledged 0");
        }
        EXPECT_EQ(vdata_ack_waiting(), 0u);
        EXPECT_TRUE(vdata_is_ready());
        in_pers([] {
            g_service.release(g_client);
            mem_free(g_client);
            g_client = nullptr;
        });
    }
}

}  // namespace
