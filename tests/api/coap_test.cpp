// tests/api/coap_test.cpp: the CoAP message layer: the decoder against fixed bytes, the answers
// to each kind of datagram, duplicates, limits, postponed and separate responses, block-wise
// bodies and retransmission.
#include <cstring>

#include "tests/api/coap_fixture.h"

using namespace coaptest;

namespace {

// ---- the decoder -------------------------------------------------------------------------------

struct ParseCase {
    const char *name;
    std::vector<u8> bytes;
    u32 result;
};

std::vector<u8> long_option(u32 length) {
    std::vector<u8> b = {0x40, 0x01, 0x00, 0x01, 0xBE, static_cast<u8>((length - 269) >> 8),
                         static_cast<u8>(length - 269)};  // Uri-Path, 2-byte length
    b.resize(b.size() + length, 'a');
    return b;
}

std::vector<u8> with_payload(u32 length) {
    std::vector<u8> b = {0x40, 0x02, 0x00, 0x01, 0xFF};
    b.resize(b.size() + length, 'p');
    return b;
}

const ParseCase kParseCases[] = {
    {"three_bytes", {0x40, 0x01, 0x00}, COAP_PARSE_DATAGRAM_TOO_SHORT},
    {"version_2", {0x80, 0x01, 0x00, 0x01}, COAP_PARSE_UNKOWN_COAP_VERSION},
    {"token_length_9", {0x49, 0x01, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9},
     COAP_PARSE_MESSAGE_FORMAT_ERROR},
    {"class_1_code", {0x40, 0x20, 0x00, 0x01}, COAP_PARSE_MESSAGE_FORMAT_ERROR},
    {"class_7_code", {0x40, 0xE0, 0x00, 0x01}, COAP_PARSE_MESSAGE_FORMAT_ERROR},
    {"token_past_end", {0x44, 0x01, 0x00, 0x01, 1, 2}, COAP_PARSE_DATAGRAM_TOO_SHORT},
    {"delta_nibble_15", {0x40, 0x01, 0x00, 0x01, 0xF1, 'a'}, COAP_PARSE_MESSAGE_FORMAT_ERROR},
    {"length_nibble_15", {0x40, 0x01, 0x00, 0x01, 0xBF, 'a'}, COAP_PARSE_MESSAGE_FORMAT_ERROR},
    {"option_past_end", {0x40, 0x01, 0x00, 0x01, 0xB3, 'a', 'b'}, COAP_PARSE_DATAGRAM_TOO_SHORT},
    {"extension_past_end", {0x40, 0x01, 0x00, 0x01, 0xE1}, COAP_PARSE_DATAGRAM_TOO_SHORT},
    {"marker_alone", {0x40, 0x02, 0x00, 0x01, 0xFF}, COAP_PARSE_MESSAGE_FORMAT_ERROR},
    {"option_1034", long_option(1034), COAP_PARSE_SUCCESS},
    {"option_1035", long_option(1035), COAP_PARSE_TOO_LONG_OPTION},
    {"payload_1024", with_payload(1024), COAP_PARSE_SUCCESS},
    {"payload_1025", with_payload(1025), COAP_PARSE_TOO_MUCH_PAYLOAD},
    {"number_past_16_bits",
     {0x40, 0x01, 0x00, 0x01, 0xE0, 0xFE, 0xF3, 0xE0, 0x00, 0x01},
     COAP_PARSE_MESSAGE_FORMAT_ERROR},
};

void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }

class CoapParse : public CoapTest, public testing::WithParamInterface<ParseCase> {};

TEST_P(CoapParse, ResultAndNothingLeftOnFailure) {
    const ParseCase &c = GetParam();
    CoapMessage *m = nullptr;
    EXPECT_EQ(coap_parse(c.bytes.data(), static_cast<u16>(c.bytes.size()), &m), c.result);
    EXPECT_EQ(m != nullptr, c.result == COAP_PARSE_SUCCESS);
    coap_free_message(m);
    EXPECT_EQ(live_blocks(), heap_at_start_);
}
INSTANTIATE_TEST_SUITE_P(Coap, CoapParse, testing::ValuesIn(kParseCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(CoapTest, ParsesFieldsOptionsInNumberOrderAndPayload) {
    // CON GET, mid 0x0102, token 0xAA, Observe 5, Uri-Path "a", Uri-Query "x=1", option 45
    // (a one-byte delta extension), payload "hi".
    const std::vector<u8> bytes = {0x41, 0x01, 0x01, 0x02, 0xAA,  //
                                   0x61,                           // Observe (6), 1 byte
                                   0x05,                           //   value 5
                                   0x51, 'a',                      // Uri-Path (11)
                                   0x43, 'x', '=', '1',            // Uri-Query (15)
                                   0xD2, 0x11, 0xAB, 0xCD,         // 15 + 13 + 17 = 45
                                   0xFF, 'h', 'i'};
    CoapMessage *m = nullptr;
    ASSERT_EQ(coap_parse(bytes.data(), static_cast<u16>(bytes.size()), &m), COAP_PARSE_SUCCESS);
    EXPECT_EQ(m->type, COAP_TYPE_CON);
    EXPECT_EQ(m->code, COAP_GET);
    EXPECT_EQ(m->message_id, 0x0102);
    ASSERT_EQ(m->token_length, 1);
    EXPECT_EQ(m->token[0], 0xAA);
    std::vector<u16> numbers;
    for (const CoapOption *o = m->options; o != nullptr; o = o->next) {
        numbers.push_back(o->number);
    }
    EXPECT_EQ(numbers, (std::vector<u16>{6, 11, 15, 45}));
    bool present = false;
    u32 observe = 0;
    EXPECT_EQ(coap_get_observe_option(m, &present, &observe), COAP_OK);
    EXPECT_TRUE(present);
    EXPECT_EQ(observe, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(m->payload), m->payload_length), "hi");
    coap_free_message(m);
}

// ---- answers to each kind of datagram -----------------------------------------------------------

int g_calls;
int count_handler(CoapMessage *, CoapMessage *response) {
    ++g_calls;
    response->code = COAP_CONTENT;
    return COAP_HANDLER_OK;
}

class CoapServer : public CoapTest {
  protected:
    void SetUp() override {
        CoapTest::SetUp();
        g_calls = 0;
        const CoapResourceAttributes get_only = {COAP_FORMAT_PROTOBUF, COAP_METHOD_GET, 0};
        res_ = coap_resource_create("test/a", "", &get_only, count_handler, nullptr, 0);
        ASSERT_NE(res_, nullptr);
        heap_at_start_ = live_blocks();
    }
    CoapResource *res_ = nullptr;
};

TEST_F(CoapServer, UnknownPathIsNotFoundWithoutPayload) {
    Wire w;
    w.options = path("nope");
    deliver(w);
    ASSERT_EQ(sent().size(), 1u);
    // ACK 4.04, the request's id and token, nothing else.
    EXPECT_EQ(sent()[0].bytes, (std::vector<u8>{0x62, 0x84, 0x12, 0x34, 0xA1, 0xB2}));
    sent().clear();

    w.type = COAP_TYPE_NON;
    deliver(w);
    const std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, COAP_TYPE_NON);
    EXPECT_EQ(r[0].code, COAP_NOT_FOUND);
    EXPECT_NE(r[0].mid, 0x1234);
    EXPECT_EQ(r[0].token, w.token);
    EXPECT_TRUE(r[0].options.empty());
    EXPECT_TRUE(r[0].payload.empty());
    EXPECT_EQ(g_calls, 0);
}

TEST_F(CoapServer, PingAndEmptyNonGetReset) {
    deliver(std::vector<u8>{0x40, 0x00, 0x77, 0x01});  // CON ping
    deliver(std::vector<u8>{0x50, 0x00, 0x77, 0x02});  // empty NON
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].bytes, (std::vector<u8>{0x70, 0x00, 0x77, 0x01}));
    EXPECT_EQ(sent()[1].bytes, (std::vector<u8>{0x70, 0x00, 0x77, 0x02}));
}

TEST_F(CoapServer, MalformedAndStrayDatagramsGetNoReply) {
    deliver(std::vector<u8>{0x40, 0x01, 0x00});             // 3 bytes
    deliver(std::vector<u8>{0x80, 0x01, 0x00, 0x01});       // version 2
    deliver(std::vector<u8>{0x60, 0x01, 0x00, 0x01});       // ACK carrying a request code
    deliver(std::vector<u8>{0x60, 0x05, 0x00, 0x01});       // ACK carrying an unknown method
    deliver(std::vector<u8>{0x70, 0x45, 0x00, 0x01});       // RST with a code
    deliver(std::vector<u8>{0x50, 0x01, 0x00, 0x01, 0xF1}); // malformed NON
    deliver(std::vector<u8>{0x60, 0x45, 0x00, 0x01, 0xFF}); // malformed ACK
    EXPECT_TRUE(sent().empty());
}

TEST_F(CoapServer, MalformedConGetsAResetOfItsMessageId) {
    const std::vector<u8> cases[] = {
        {0x40, 0x01, 0x55, 0x01, 0xF1, 'a'},                // delta nibble 15
        {0x44, 0x01, 0x55, 0x02, 1, 2},                     // token past the end
        {0x49, 0x01, 0x55, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9},  // token length 9
        {0x40, 0x20, 0x55, 0x04},                           // a code of class 1
        {0x40, 0x02, 0x55, 0x05, 0xFF},                     // a payload marker alone
        {0x40, 0x01, 0x55, 0x06, 0xB3, 'a', 'b'},           // an option past the end
    };
    for (const std::vector<u8> &bytes : cases) {
        deliver(bytes);
        ASSERT_EQ(sent().size(), 1u);
        // RST, no token, the datagram's message id.
        EXPECT_EQ(sent()[0].bytes, (std::vector<u8>{0x70, 0x00, bytes[2], bytes[3]}));
        sent().clear();
    }
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(coap_test_interaction_count(), 0u);
}

TEST_F(CoapServer, UnknownMethodIsMethodNotAllowedOnAnyPath) {
    for (const u32 code : {0x05u, 0x07u, 0x1Fu}) {
        for (const char *p : {"test/a", "nope"}) {
            Wire w;
            w.code = code;
            w.options = path(p);
            deliver(w);
            ASSERT_EQ(sent().size(), 1u);
            // ACK 4.05 with the request's id and token, no payload.
            EXPECT_EQ(sent()[0].bytes, (std::vector<u8>{0x62, 0x85, 0x12, 0x34, 0xA1, 0xB2}));
            sent().clear();

            w.type = COAP_TYPE_NON;
            deliver(w);
            const std::vector<Reply> r = take();
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].type, COAP_TYPE_NON);
            EXPECT_EQ(r[0].code, COAP_METHOD_NOT_ALLOWED);
            EXPECT_NE(r[0].mid, 0x1234);
            EXPECT_EQ(r[0].token, w.token);
            EXPECT_TRUE(r[0].payload.empty());
        }
    }
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(coap_test_interaction_count(), 0u);
    EXPECT_EQ(live_blocks(), heap_at_start_);
}

TEST_F(CoapServer, UnknownCriticalOptionIsBadOptionForConOnly) {
    Wire w;
    w.options = path("test/a");
    w.options.insert(w.options.begin(), Opt{COAP_OPT_IF_NONE_MATCH, {}});
    deliver(w);
    std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, COAP_TYPE_ACK);
    EXPECT_EQ(r[0].code, COAP_BAD_OPTION);
    EXPECT_EQ(r[0].mid, 0x1234);
    w.type = COAP_TYPE_NON;
    deliver(w);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(g_calls, 0);
}

TEST_F(CoapServer, MethodOutsideTheMaskIsRefusedWithTheMask) {
    Wire w;
    w.code = COAP_POST;
    w.options = path("test/a");
    deliver(w);
    const std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_METHOD_NOT_ALLOWED);
    EXPECT_EQ(r[0].payload, "Resource does not allow this request method, flags:0x2");
    EXPECT_EQ(g_calls, 0);
}

TEST_F(CoapServer, DuplicateConGetsTheSameAnswerWithoutASecondHandlerCall) {
    Wire w;
    w.options = path("test/a");
    deliver(w);
    ASSERT_EQ(sent().size(), 1u);
    const std::vector<u8> first = sent()[0].bytes;
    sent().clear();
    advance(500);  // still within the second the answer is kept
    deliver(w);
    ASSERT_EQ(sent().size(), 1u) << "a lost piggybacked answer must be sent again";
    EXPECT_EQ(sent()[0].bytes, first);
    EXPECT_EQ(g_calls, 1);
    advance(1500);
    EXPECT_EQ(coap_test_interaction_count(), 0u);
    EXPECT_EQ(live_blocks(), heap_at_start_);
}

int g_postpones;
int postpone_handler(CoapMessage *, CoapMessage *response) {
    if (g_postpones-- > 0) {
        return COAP_HANDLER_POSTPONE;
    }
    response->code = COAP_CHANGED;
    return COAP_HANDLER_OK;
}

TEST_F(CoapServer, PostponedConGetsAnEmptyAckThenASeparateConResponse) {
    const CoapResourceAttributes attrs = {COAP_FORMAT_PROTOBUF, COAP_METHOD_PUT, 0};
    ASSERT_NE(coap_resource_create("slow", "", &attrs, postpone_handler, nullptr, 0), nullptr);
    g_postpones = 2;
    Wire w;
    w.code = COAP_PUT;
    w.options = path("slow");
    deliver(w);
    std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, COAP_TYPE_ACK);
    EXPECT_EQ(r[0].code, COAP_CODE_EMPTY);
    EXPECT_EQ(r[0].mid, 0x1234);
    deliver(w);  // the peer repeats: one more empty ACK, no handler call
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_CODE_EMPTY);
    advance(2500);
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, COAP_TYPE_CON);
    EXPECT_EQ(r[0].code, COAP_CHANGED);
    EXPECT_NE(r[0].mid, 0x1234);
    EXPECT_EQ(r[0].token, w.token);
    // Never acknowledged: sent three times in all, then dropped.
    advance(20000);
    r = take();
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(coap_test_interaction_count(), 0u);
}

TEST_F(CoapServer, SeparateResponseAckedIsNotRepeated) {
    const CoapResourceAttributes attrs = {COAP_FORMAT_PROTOBUF, COAP_METHOD_PUT, 0};
    ASSERT_NE(coap_resource_create("slow", "", &attrs, postpone_handler, nullptr, 0), nullptr);
    g_postpones = 1;
    Wire w;
    w.code = COAP_PUT;
    w.options = path("slow");
    deliver(w);
    advance(1200);
    std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 2u);
    Wire ack;
    ack.type = COAP_TYPE_ACK;
    ack.code = COAP_CODE_EMPTY;
    ack.mid = r[1].mid;
    ack.token.clear();
    deliver(ack);
    advance(20000);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(coap_test_interaction_count(), 0u);
}

TEST_F(CoapServer, NonPostponedForeverTimesOutWithoutSpinning) {
    const CoapResourceAttributes attrs = {COAP_FORMAT_PROTOBUF, COAP_METHOD_PUT, 0};
    ASSERT_NE(coap_resource_create("slow", "", &attrs, postpone_handler, nullptr, 0), nullptr);
    g_postpones = 1000;
    Wire w;
    w.type = COAP_TYPE_NON;
    w.code = COAP_PUT;
    w.options = path("slow");
    deliver(w);
    EXPECT_FALSE(coap_has_pending()) << "a postponed request is no work until its retry is due";
    advance(31000);
    const std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, COAP_TYPE_NON);
    EXPECT_EQ(r[0].code, COAP_SERVICE_UNAVAILABLE);
    EXPECT_EQ(r[0].payload.rfind("Timeout postponed:", 0), 0u);
}

TEST_F(CoapServer, RequestLimitsPerEndpointAndInAll) {
    const CoapResourceAttributes attrs = {COAP_FORMAT_PROTOBUF, COAP_METHOD_PUT, 0};
    ASSERT_NE(coap_resource_create("slow", "", &attrs, postpone_handler, nullptr, 0), nullptr);
    g_postpones = 100000;
    Wire w;
    w.code = COAP_PUT;
    w.options = path("slow");
    for (u16 i = 0; i < 30; ++i) {
        w.mid = static_cast<u16>(100 + i);
        deliver(w);
    }
    sent().clear();
    w.mid = 200;
    deliver(w);
    std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_SERVICE_UNAVAILABLE);
    EXPECT_EQ(r[0].mid, 200);
    // Other endpoints fill the total of 100; the 101st is refused.
    for (u16 i = 0; i < 70; ++i) {
        w.mid = static_cast<u16>(300 + i);
        deliver(w, peer(static_cast<u16>(41000 + i / 10)));
    }
    sent().clear();
    deliver(w, peer(42000));
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_SERVICE_UNAVAILABLE);
}

// ---- block-wise bodies -------------------------------------------------------------------------

std::vector<u8> g_body;
int body_handler(CoapMessage *request, CoapMessage *response) {
    const u32 r = coap_set_block_payload(request, response, g_body.data(),
                                         static_cast<u32>(g_body.size()), true);
    if (r != COAP_OK) {
        coap_set_payload(response, nullptr, 0);
        response->code = coap_result_to_code(r);
        return COAP_HANDLER_ERROR;
    }
    return COAP_HANDLER_OK;
}

TEST_F(CoapServer, LongBodyGoesOutIn1024ByteBlocks) {
    g_body.resize(1500);
    for (size_t i = 0; i < g_body.size(); ++i) {
        g_body[i] = static_cast<u8>(i * 7);
    }
    const CoapResourceAttributes attrs = {COAP_FORMAT_PROTOBUF, COAP_METHOD_GET, 0};
    ASSERT_NE(coap_resource_create("big", "", &attrs, body_handler, nullptr, 0), nullptr);
    struct Row {
        std::vector<u8> block2;  // empty vector: no Block2 in the request
        bool with_block2;
        u32 code;
        std::vector<u8> answer_block2;
        size_t offset, length;
    };
    const Row rows[] = {
        {{}, false, COAP_CONTENT, {0x0E}, 0, 1024},          // number 0, more, size 1024
        {{0x16}, true, COAP_CONTENT, {0x16}, 1024, 476},     // number 1, last
        {{0x26}, true, COAP_BAD_OPTION, {}, 0, 0},           // number 2: past the end
        {{0x0C}, true, COAP_CONTENT, {0x0C}, 0, 256},        // 256-byte blocks
        {{0x52}, true, COAP_CONTENT, {0x5A}, 320, 64},       // 64-byte block 5, more
        {{0x07}, true, COAP_BAD_OPTION, {}, 0, 0},           // size exponent 7
    };
    u16 mid = 1;
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "block2 row " << mid);
        Wire w;
        w.mid = mid++;
        w.options = path("big");
        if (row.with_block2) {
            w.options.push_back({COAP_OPT_BLOCK2, row.block2});
        }
        deliver(w);
        const std::vector<Reply> r = take();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].code, row.code);
        if (row.code != COAP_CONTENT) {
            continue;
        }
        EXPECT_EQ(r[0].opt(COAP_OPT_BLOCK2), row.answer_block2);
        EXPECT_EQ(r[0].payload, std::string(g_body.begin() + static_cast<long>(row.offset),
                                            g_body.begin() + static_cast<long>(row.offset + row.length)));
    }
}

// ---- option helpers ----------------------------------------------------------------------------

TEST_F(CoapTest, UriTextSplitsIntoPathAndQueryOptions) {
    CoapOption *list = nullptr;
    ASSERT_EQ(coap_add_uri(&list, "/voice//v0/sessions/0a?id=7&x"), COAP_OK);
    std::vector<std::pair<u16, std::string>> got;
    for (const CoapOption *o = list; o != nullptr; o = o->next) {
        got.emplace_back(o->number, std::string(reinterpret_cast<char *>(o->value), o->length));
    }
    const std::vector<std::pair<u16, std::string>> want = {
        {11, "voice"}, {11, "v0"}, {11, "sessions"}, {11, "0a"}, {15, "id=7"}, {15, "x"}};
    EXPECT_EQ(got, want);
    u16 n = 0;
    const u8 *v = coap_find_query_in_list(list, "id=", &n);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(v), n), "7");
    EXPECT_EQ(coap_find_query_in_list(list, "x", &n), nullptr) << "a value must follow the prefix";
    EXPECT_EQ(coap_add_uri(&list, nullptr), COAP_ERR_ARGUMENT);
    coap_free_options(&list);
}

TEST(CoapDecimal, DigitsOnlyUpTo32Bits) {
    struct Row {
        const char *text;
        bool ok;
        u32 value;
    };
    const Row rows[] = {
        {"0", true, 0},           {"42", true, 42},          {"4294967295", true, 0xFFFFFFFF},
        {"4294967296", false, 0}, {"12345678901", false, 0}, {"", false, 0},
        {"12a", false, 0},        {"-1", false, 0},          {" 1", false, 0},
    };
    for (const Row &r : rows) {
        u32 v = 99;
        EXPECT_EQ(coap_parse_decimal(reinterpret_cast<const u8 *>(r.text),
                                     static_cast<u16>(std::strlen(r.text)), &v),
                  r.ok)
            << r.text;
        EXPECT_EQ(v, r.value) << r.text;
    }
}

TEST(CoapNames, ResultNamesAndCodes) {
    EXPECT_STREQ(coap_result_name(COAP_ERR_CAPABILITY_REACHED), "COAP_ERR_CAPABILITY_REACHED");
    EXPECT_STREQ(coap_result_name(13), "UNKNOWN ERROR");
    EXPECT_STREQ(coap_parse_result_name(8), "Unknown parse result value");
    EXPECT_EQ(coap_result_to_code(COAP_BAD_OPTION_LEN), COAP_BAD_OPTION);
    EXPECT_EQ(coap_result_to_code(COAP_ERR_WRONG_REQUEST), COAP_BAD_REQUEST);
    EXPECT_EQ(coap_result_to_code(COAP_ERR_OUT_OF_MEMORY), COAP_SERVICE_UNAVAILABLE);
    EXPECT_EQ(coap_result_to_code(COAP_ERR_NOT_FOUND), COAP_INTERNAL_ERROR);
}

}  // namespace
