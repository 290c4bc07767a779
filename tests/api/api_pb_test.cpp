// tests/api/api_pb_test.cpp: the protocol-buffer bodies against fixed bytes, the party text forms,
// the list callbacks and the text-message request decoder.
#include "api/api_pb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hooks/heap.h"
#include "tests/support/boot_ladder.h"

namespace {

class ApiPbTest : public testing::Test {
  protected:
    void SetUp() override {
        boot_ladder_up(BootRung::TASKS);
        MemHeapStats s{};
        mem_heap_stats(&s);
        blocks_ = s.live_blocks;
    }
    void TearDown() override {
        MemHeapStats s{};
        mem_heap_stats(&s);
        EXPECT_EQ(s.live_blocks, blocks_) << "every body freed";
        boot_ladder_down();
    }
    static std::vector<u8> bytes(const PbBuffer &b) { return {b.data, b.data + b.length}; }
    u32 blocks_ = 0;
};

struct UriCase {
    const char *text;
    bool ok;
    u32 scheme;
    u32 number;        // kind 2: number; kind 4: sub-kind
    const char *digits;
    const char *back;  // the text form written back (null: the input)
};

const UriCase kUriCases[] = {
    {"p25-unit:1234", true, 7, 1234, nullptr, nullptr},
    {"p25-unit", true, 7, 0, nullptr, "p25-unit:0"},
    {"p25-unit:12a", false, 0, 0, nullptr, nullptr},
    {"p25-unit:12:34", true, 7, 12, nullptr, "p25-unit:12"},
    {"::p25-group::77", true, 8, 77, nullptr, "p25-group:77"},
    {"p25-unit:4294967296", false, 0, 0, nullptr, nullptr},
    {"p25-all", true, 9, 0, nullptr, nullptr},
    {"dmr-all", true, 3, 1, nullptr, nullptr},
    {"dmr-all:idl", true, 3, 3, nullptr, nullptr},
    {"dmr-all:idz", true, 3, 2, nullptr, nullptr},
    {"dmr-all:idx", false, 0, 0, nullptr, nullptr},
    {"pstn:0123*9", true, 16, 0, "0123*9", nullptr},
    {"pstn:0123#", false, 0, 0, nullptr, nullptr},
    {"pabx", true, 17, 0, "", "pabx:"},
    {"tetra-unit:1", false, 0, 0, nullptr, nullptr},
    {"", false, 0, 0, nullptr, nullptr},
    {"p25-unit:123456789012345678901234567890123456789", false, 0, 0, nullptr, nullptr},
};

TEST_F(ApiPbTest, PartyTextFormsParseAndWriteBack) {
    for (const UriCase &c : kUriCases) {
        SCOPED_TRACE(c.text);
        ApiPartyAddress a;
        std::memset(&a, 0xA5, sizeof a);
        ASSERT_EQ(api_party_from_uri(&a, c.text), c.ok);
        if (!c.ok) {
            EXPECT_EQ(a.scheme, 0u);
            continue;
        }
        EXPECT_EQ(a.scheme, c.scheme);
        if (c.digits != nullptr) {
            EXPECT_STREQ(a.digits, c.digits);
        } else if (api_scheme_kind(c.scheme) != API_SCHEME_KIND_ALL) {
            EXPECT_EQ(a.number, c.number);
        }
        char back[API_URI_BUFFER];
        ASSERT_TRUE(api_party_to_uri(back, sizeof back, &a));
        EXPECT_STREQ(back, c.back != nullptr ? c.back : c.text);
    }
    // 48 characters or more never fit the work buffer.
    ApiPartyAddress a{};
    EXPECT_FALSE(api_party_from_uri(&a, std::string(48, 'p').c_str()));
}

TEST_F(ApiPbTest, PartyTextThatDoesNotFitTheBufferFails) {
    ApiPartyAddress a{};
    a.scheme = 7;
    a.number = 1234;
    char small[13];  // "p25-unit:1234" needs 14
    EXPECT_FALSE(api_party_to_uri(small, sizeof small, &a));
    a.scheme = 18;
    char big[API_URI_BUFFER];
    EXPECT_FALSE(api_party_to_uri(big, sizeof big, &a));
    a.scheme = 3;
    a.sub_kind = 4;
    EXPECT_FALSE(api_party_to_uri(big, sizeof big, &a));
}

TEST_F(ApiPbTest, ValueMessageCarriesTheFull32Bits) {
    struct Row {
        std::vector<u8> body;
        bool ok;
        u32 value;
    };
    const Row rows[] = {
        {{0x08, 0xAC, 0x02}, true, 300},             // not its low 8 bits (44)
        {{0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, 0xFFFFFFFF},
        {{}, true, 0},                               // field absent
        {{0x08}, false, 0},                          // truncated varint
        {{0x0A, 0x05, 'a'}, false, 0},               // wrong wire type, too short
    };
    for (const Row &r : rows) {
        u32 v = 77;
        EXPECT_EQ(api_pb_decode_value(&v, r.body.data(), static_cast<u32>(r.body.size())), r.ok);
        if (r.ok) {
            EXPECT_EQ(v, r.value);
        }
    }
    PbBuffer b{};
    ASSERT_TRUE(api_pb_encode_value(&b, 300));
    EXPECT_EQ(bytes(b), (std::vector<u8>{0x08, 0xAC, 0x02}));
    EXPECT_EQ(b.length, 3u) << "exactly the encoded size";
    api_pb_buffer_free(&b);
    EXPECT_EQ(b.data, nullptr);
}

TEST_F(ApiPbTest, ListBodies) {
    PbBuffer b{};
    const ApiNumberList numbers = {{5, 300}, 2};
    ASSERT_TRUE(api_pb_encode_number_list(&b, &numbers));
    EXPECT_EQ(bytes(b), (std::vector<u8>{0x08, 0x05, 0x08, 0xAC, 0x02}));  // unpacked
    api_pb_buffer_free(&b);

    // Ids 0 and 18 are left out.
    const ApiSchemeList schemes = {{7, 0, 18, 9}, 4};
    ASSERT_TRUE(api_pb_encode_scheme_list(&b, &schemes));
    const std::string want = std::string("\x0A\x08p25-unit\x0A\x07p25-all", 19);
    EXPECT_EQ(std::string(b.data, b.data + b.length), want);
    api_pb_buffer_free(&b);

    ApiEncodingList encodings = {{{7, 2}, {3, 1}}, 2};
    ASSERT_TRUE(api_pb_encode_encoding_list(&b, &encodings));
    EXPECT_EQ(bytes(b), (std::vector<u8>{0x0A, 0x09, 0x0A, 0x05, 'U', 'T', 'F', '-', '8', 0x10, 0x02,
                                         0x0A, 0x09, 0x0A, 0x05, 'A', 'S', 'C', 'I', 'I', 0x10,
                                         0x01}));
    api_pb_buffer_free(&b);
    encodings.entries[1].encoding = 0;
    EXPECT_FALSE(api_pb_encode_encoding_list(&b, &encodings)) << "a value of 0 fails the whole list";
    EXPECT_EQ(b.data, nullptr);
}

std::vector<u8> text_request(const std::string &to, const std::string &text,
                             const std::string &encoding) {
    std::vector<u8> out;
    auto field = [&out](u8 tag, const std::string &s) {
        if (s.empty()) {
            return;
        }
        out.push_back(tag);
        for (size_t n = s.size(); ; n >>= 7) {  // varint length
            out.push_back(static_cast<u8>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
            if (n <= 0x7F) {
                break;
            }
        }
        out.insert(out.end(), s.begin(), s.end());
    };
    field(0x0A, to);
    field(0x12, text);
    field(0x1A, encoding);
    return out;
}

TEST_F(ApiPbTest, TextRequestDecoding) {
    ApiTextRequest r{};
    std::vector<u8> body = text_request("p25-unit:99", "hello", "UTF-8");
    ASSERT_TRUE(api_pb_decode_text_request(&r, body.data(), static_cast<u32>(body.size())));
    EXPECT_EQ(r.destination.scheme, 7u);
    EXPECT_EQ(r.destination.number, 99u);
    EXPECT_EQ(std::string(r.text, r.text_length), "hello");
    EXPECT_EQ(r.encoding, 7u);

    // No body: an empty request, for the resource to refuse.
    ASSERT_TRUE(api_pb_decode_text_request(&r, nullptr, 0));
    EXPECT_EQ(r.destination.scheme, 0u);
    EXPECT_EQ(r.text_length, 0u);

    struct Bad {
        const char *name;
        std::vector<u8> body;
    };
    const Bad bad[] = {
        {"text_161", text_request("p25-unit:1", std::string(161, 'x'), "")},
        {"encoding_11", text_request("p25-unit:1", "x", "UTF-8UTF-8U")},
        {"unknown_encoding", text_request("p25-unit:1", "x", "EBCDIC")},
        {"bad_party", text_request("p25-unit:x", "x", "")},
        {"destination_48", text_request(std::string(48, '1'), "x", "")},
    };
    for (const Bad &b : bad) {
        EXPECT_FALSE(api_pb_decode_text_request(&r, b.body.data(), static_cast<u32>(b.body.size())))
            << b.name;
    }
    body = text_request("p25-group:5", std::string(160, 'y'), "");
    ASSERT_TRUE(api_pb_decode_text_request(&r, body.data(), static_cast<u32>(body.size())));
    EXPECT_EQ(r.text_length, 160u);
}

TEST_F(ApiPbTest, TextMessageBody) {
    ApiTextRecord rec{};
    rec.kind = 2;
    std::memcpy(rec.text, "hi", 2);
    rec.text_length = 2;
    ASSERT_TRUE(api_party_from_uri(&rec.first.address, "p25-group:5"));
    std::strcpy(rec.first.display, "Ops");
    PbBuffer b{};
    ASSERT_TRUE(api_pb_encode_text_message(&b, &rec));
    // kind, text, first {type 2, "Ops", "p25-group:5"}, second {} (no party: nothing but itself)
    const std::vector<u8> want = {0x08, 0x02, 0x12, 0x02, 'h', 'i', 0x1A, 0x14, 0x08, 0x02,
                                  0x12, 0x03, 'O',  'p',  's', 0x1A, 0x0B, 'p',  '2',  '5',
                                  '-',  'g',  'r',  'o',  'u', 'p',  ':',  '5',  0x22, 0x00};
    EXPECT_EQ(bytes(b), want);
    api_pb_buffer_free(&b);
}

TEST_F(ApiPbTest, TimeConversions) {
    const u8 packed[10] = {0, 0, 0, 0, 23, 59, 58, 26, 12, 31};
    pb_Time t;
    api_time_from_packed(packed, &t);
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 12u);
    EXPECT_EQ(t.day, 31u);
    EXPECT_EQ(t.hour, 23u);
    EXPECT_EQ(t.minute, 59u);
    EXPECT_EQ(t.second, 58u);
    EXPECT_FALSE(t.has_reserved7);
    struct tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    api_time_from_tm(&tm, &t);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 1u);
    EXPECT_TRUE(t.has_second);

    char out[API_DIGITS_COPY];
    EXPECT_TRUE(api_copy_digits("", out));
    EXPECT_TRUE(api_copy_digits("0123", out));
    EXPECT_STREQ(out, "0123");
    EXPECT_FALSE(api_copy_digits("01a", out));
    EXPECT_FALSE(api_copy_digits(std::string(138, '1').c_str(), out));
}

}  // namespace
