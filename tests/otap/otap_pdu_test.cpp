// tests/otap/otap_pdu_test.cpp: the OTAP PDU codecs: byte layouts against the programming
// server's codec (its CRC-16 is crcmod's), the parsers' rejection tables, the hole-list sizes a
// datagram allows, the header fields' ranges, sequence numbers and the trace texts.
#include "otap/transfer/otap_pdu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "otap/transfer/otap_holemap.h"
#include "pdu_oracle.h"
#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/runtime/fatal_text.h"

namespace {

using Bytes = std::vector<u8>;

Bytes bytes_of(const OtapBuffer *b) { return Bytes(b->data, b->data + b->len); }

// Every test ends with no OTAP buffer alive and the heap where it began.
class OtapPduTest : public BaseLibLeakTest {
  protected:
    void SetUp() override {
        BaseLibLeakTest::SetUp();
        otap_pdu_test_set_max_datagram(1472);
        buffers_at_start_ = otap_buf_live_count();
    }
    void TearDown() override {
        EXPECT_EQ(otap_buf_live_count(), buffers_at_start_);
        otap_pdu_test_set_max_datagram(0);
        BaseLibLeakTest::TearDown();
    }
    static OtapPdu *parse(const Bytes &d) {
        OtapBuffer *b = otap_buf_from(d.data(), static_cast<u32>(d.size()));
        OtapPdu *p = b != nullptr ? otap_pdu_parse(b) : nullptr;
        otap_buf_free(b);
        return p;
    }
    static OtapBroadcastPdu *bparse(const Bytes &d) {
        OtapBuffer *b = otap_buf_from(d.data(), static_cast<u32>(d.size()));
        OtapBroadcastPdu *p = b != nullptr ? otap_bpdu_parse(b) : nullptr;
        otap_buf_free(b);
        return p;
    }
    static const Bytes &named(const char *name) {
        for (const PduOracleCase &c : kPduNamed) {
            if (std::string(c.name) == name) {
                return c.bytes;
            }
        }
        ADD_FAILURE() << "no oracle case " << name;
        static const Bytes none;
        return none;
    }

  private:
    u32 buffers_at_start_ = 0;
};

// A sealed PDU: its trailer is the CRC-16/GSM of the server's codec.
Bytes sealed(OtapPdu *p, u32 check = OTAP_CHECK_CRC16) {
    otap_pdu_set_check_kind(p, check);
    otap_pdu_seal(p);
    Bytes out = bytes_of(otap_pdu_buffer(p));
    otap_pdu_free(p);
    return out;
}

TEST_F(OtapPduTest, AddressedPdusBuiltFieldByFieldMatchTheServersBytes) {
    OtapPdu *reg = otap_pdu_new(OTAP_REGISTER_COMMAND);
    otap_pdu_set_seq(reg, 5 + 64);  // the low 6 bits are kept
    otap_pdu_set_reply_requested(reg, true);
    otap_pdu_set_reply_window(reg, 5);  // e = 3
    otap_register_set_entity(reg, 0x123456);
    EXPECT_EQ(sealed(reg), named("register_command"));

    OtapPdu *put = otap_pdu_new(OTAP_PUT_FILE_COMMAND);
    otap_pdu_set_seq(put, 63);
    otap_pdu_set_target(put, 0xABCDEF);
    otap_pdu_set_reply_window(put, 40000);  // e = 15
    otap_pdu_set_sufi(put, 0xDEADBEEF);
    otap_put_set_block_count(put, 0x12345);
    otap_put_set_block_size(put, 2047);
    otap_put_set_manifest(put, true);
    EXPECT_EQ(sealed(put), named("put_file"));

    OtapPdu *status = otap_pdu_new(OTAP_QUERY_STATUS_RESPONSE);
    otap_pdu_set_target(status, 0x000102);
    otap_pdu_set_sufi(status, 1);
    otap_status_set_last_sufi(status, 0x11223344);
    otap_status_set_last_result(status, 7);
    EXPECT_EQ(sealed(status, OTAP_CHECK_NONE), named("query_status_response"));
}

TEST_F(OtapPduTest, BroadcastPdusBuiltFieldByFieldMatchTheServersBytes) {
    OtapBroadcastPdu *data = otap_bpdu_new_data();
    otap_bpdu_set_block(data, 0x12345);
    otap_bpdu_set_data_sufi(data, 0x01020304);
    const u8 block[] = {0xAA, 0xBB, 0xCC};
    std::copy(block, block + 3, otap_bpdu_data(data));
    otap_bpdu_set_data_len(data, 3);
    EXPECT_EQ(bytes_of(otap_bpdu_buffer(data)), named("data"));
    EXPECT_EQ(otap_bpdu_block(data), 0x12345u);
    otap_bpdu_free(data);

    OtapBroadcastPdu *holes = otap_bpdu_new_control();
    otap_bpdu_set_control_type(holes, OTAP_CTRL_HOLE_LIST);
    otap_bpdu_set_sufi(holes, 0xCAFEF00D);
    OtapHoleRange *ranges = otap_hole_range_new(0, 2);
    ranges->next = otap_hole_range_new(0x12345, 0xABCDE);
    EXPECT_EQ(otap_bpdu_set_holes(holes, ranges), 2u);
    otap_hole_range_free_list(ranges);
    EXPECT_EQ(bytes_of(otap_bpdu_buffer(holes)), named("hole_list"));  // ... 12 34 5A BC DE
    otap_bpdu_free(holes);

    for (const char *which : {"done", "abort"}) {
        OtapBroadcastPdu *c = otap_bpdu_new_control();
        const bool done = std::string(which) == "done";
        otap_bpdu_set_control_type(c, done ? OTAP_CTRL_DONE : OTAP_CTRL_ABORT);
        otap_bpdu_set_sufi(c, 0x0A0B0C0D);
        if (done) {
            otap_bpdu_set_done_entity(c, 0x654321);
        } else {
            otap_bpdu_set_abort_entity(c, 0x654321);
            otap_bpdu_set_abort_reason(c, 4);
        }
        EXPECT_EQ(bytes_of(otap_bpdu_buffer(c)), named(which)) << which;
        otap_bpdu_free(c);
    }
}

// The server's random PDUs of every type parse, read back their header fields, and seal again to
// the same bytes. Flipping any one bit makes the parser refuse the datagram, except the bits it
// ignores (byte 1 bit 7, byte 2 bits 6-7) and the check kind's bit 5, which turns the PDU into
// one without a check whose body ends in the former trailer.
TEST_F(OtapPduTest, ServerPdusParseAndSealBackAndEveryBitFlipIsRefused) {
    for (const Bytes &d : kPduRandom) {
        SCOPED_TRACE(testing::Message() << "type " << (d[0] & 0x1F));
        OtapPdu *p = parse(d);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(otap_pdu_type(p), d[0] & 0x1Fu);
        EXPECT_EQ(otap_pdu_target(p), u32{d[3]} << 16 | u32{d[4]} << 8 | d[5]);
        EXPECT_EQ(otap_pdu_seq(p), d[2] & 0x3Fu);
        EXPECT_EQ(otap_pdu_reply_requested(p), (d[1] & 1) != 0);
        EXPECT_EQ(otap_pdu_reply_window(p), (1u << ((d[1] >> 1) & 0xF)) - 1);
        EXPECT_EQ(otap_pdu_body_len(p), d.size() - 8);
        OtapBuffer *b = otap_pdu_buffer(p);
        b->data[b->len - 1] ^= 0xFF;
        b->data[b->len - 2] ^= 0xFF;
        otap_pdu_seal(p);
        EXPECT_EQ(bytes_of(b), d);
        otap_pdu_free(p);
        for (size_t bit = 0; bit < d.size() * 8; ++bit) {
            if (bit == 13 || bit == 15 || bit == 22 || bit == 23) {
                continue;
            }
            Bytes flipped = d;
            flipped[bit / 8] ^= static_cast<u8>(1u << (bit % 8));
            OtapPdu *q = parse(flipped);
            EXPECT_EQ(q, nullptr) << "bit " << bit;
            otap_pdu_free(q);
        }
    }
}

TEST_F(OtapPduTest, AddressedParserRejectionTable) {
    // A valid QUERY_STATUS_COMMAND without a check, with the header's bytes to vary.
    const Bytes ok = {0x8B, 0x00, 0x00, 0x00, 0x00, 0x01};
    auto crc = [](Bytes d) {
        OtapBuffer *b = otap_buf_from(d.data(), static_cast<u32>(d.size()));
        OtapPdu pdu{b};
        otap_pdu_seal(&pdu);
        Bytes out = bytes_of(b);
        otap_buf_free(b);
        return out;
    };
    struct Case {
        const char *name;
        Bytes datagram;
        bool accepted;
    };
    const Case cases[] = {
        {"query status, empty body", ok, true},
        {"broadcast bit", {0x0B, 0, 0, 0, 0, 1}, false},
        {"five bytes", {0x8B, 0, 0, 0, 0}, false},
        {"reserved bit 5", {0xAB, 0, 0, 0, 0, 1}, false},
        {"reserved bit 6", {0xCB, 0, 0, 0, 0, 1}, false},
        {"type 0", {0x80, 0, 0, 0, 0, 1}, false},
        {"type 18", {0x92, 0, 0, 0, 0, 1}, false},
        {"type 31", {0x9F, 0, 0, 0, 0, 1}, false},
        {"check kind 2", {0x8B, 0x40, 0, 0, 0, 1}, false},
        {"check kind 3", {0x8B, 0x60, 0, 0, 0, 1, 0, 0}, false},
        {"check kind 1, good CRC", crc({0x8B, 0x20, 0, 0, 0, 1, 0, 0}), true},
        {"check kind 1, wrong CRC", {0x8B, 0x20, 0, 0, 0, 1, 0x12, 0x34}, false},
        {"check kind 1, no room for the trailer", {0x8B, 0x20, 0, 0, 0, 1}, false},
        {"check kind 1, trailer of one byte", {0x8B, 0x20, 0, 0, 0, 1, 0}, false},
        {"bit 7 of byte 1 and bits 6-7 of byte 2 are ignored", {0x8B, 0x80, 0xC0, 0, 0, 1}, true},
        {"status response, 8-byte body", Bytes{0x8C, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8}, false},
        {"status response, 9-byte body", Bytes{0x8C, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true},
        {"put file, 7-byte body", Bytes{0x85, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7}, false},
        {"register response, 1 byte, CRC covers the 2 before", crc({0x82, 0x20, 0, 0, 0, 0, 1, 0, 0}), true},
    };
    for (const Case &c : cases) {
        OtapPdu *p = parse(c.datagram);
        EXPECT_EQ(p != nullptr, c.accepted) << c.name;
        otap_pdu_free(p);
    }
    Bytes longer = {0x85, 0, 0, 0, 0, 0};
    longer.resize(6 + 8 + 30, 0x5A);
    OtapPdu *p = parse(longer);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(otap_pdu_body_len(p), 38);
    otap_pdu_free(p);
    // A datagram longer than the bearer's payload cannot be copied: refused.
    otap_pdu_test_set_max_datagram(20);
    Bytes too_long(21, 0);
    too_long[0] = 0x8B;
    EXPECT_EQ(parse(too_long), nullptr);
    EXPECT_EQ(otap_pdu_parse(nullptr), nullptr);
}

TEST_F(OtapPduTest, BroadcastParserRejectionTable) {
    struct Case {
        const char *name;
        Bytes datagram;
        bool accepted;
    };
    const Case cases[] = {
        {"four bytes", {0x11, 0, 0, 0}, false},
        {"HoleList, no entries", {0x11, 0, 0, 0, 1}, true},
        {"data, no data", {0x01, 0x23, 0x45, 0, 0, 0, 1}, true},
        {"data, six bytes", {0x01, 0x23, 0x45, 0, 0, 0}, false},
        {"addressed bit", {0x91, 0, 0, 0, 1}, false},
        {"reserved bit 5", {0x31, 0, 0, 0, 1}, false},
        {"reserved bit 6", {0x51, 0, 0, 0, 1}, false},
        {"Done, 8 bytes", {0x12, 0, 0, 0, 1, 0, 0, 9}, true},
        {"Done, 7 bytes", {0x12, 0, 0, 0, 1, 0, 0}, false},
        {"Abort, 9 bytes", {0x13, 0, 0, 0, 1, 0, 0, 9, 4}, true},
        {"Abort, 8 bytes", {0x13, 0, 0, 0, 1, 0, 0, 9}, false},
        {"control type 0", {0x10, 0, 0, 0, 1, 0, 0, 0, 0}, false},
        {"control type 4", {0x14, 0, 0, 0, 1, 0, 0, 0, 0}, false},
        {"control type 15", {0x1F, 0, 0, 0, 1, 0, 0, 0, 0}, false},
    };
    for (const Case &c : cases) {
        OtapBroadcastPdu *p = bparse(c.datagram);
        EXPECT_EQ(p != nullptr, c.accepted) << c.name;
        otap_bpdu_free(p);
    }
}

// A HoleList's entries, decoded and merged in order; a partial entry at the end is not read, and
// a datagram of 100 bytes holds 18 entries, one less than the count that would fit with its
// header.
TEST_F(OtapPduTest, HoleListsDecodeMergeAndFillADatagram) {
    const Bytes d = {0x11, 0, 0, 0, 7,
                     0x00, 0x00, 0x50, 0x00, 0x09,   // (5, 9)
                     0x00, 0x00, 0x00, 0x00, 0x06,   // (0, 6): merged with (5, 9)
                     0x12, 0x34, 0x5A, 0xBC, 0xDE,   // (0x12345, 0xABCDE)
                     0x00, 0x01, 0x00};              // a partial entry
    OtapBroadcastPdu *p = bparse(d);
    ASSERT_NE(p, nullptr);
    OtapHoleRange *list = otap_bpdu_holes(p);
    std::vector<std::pair<u32, u32>> got;
    for (const OtapHoleRange *r = list; r != nullptr; r = r->next) {
        got.emplace_back(r->first, r->last);
    }
    EXPECT_EQ(got, (std::vector<std::pair<u32, u32>>{{0, 9}, {0x12345, 0xABCDE}}));
    otap_hole_range_free_list(list);
    otap_bpdu_free(p);

    otap_pdu_test_set_max_datagram(100);
    EXPECT_EQ(otap_bpdu_max_holes(), 19u);
    EXPECT_EQ(otap_bpdu_max_data(), 93u);
    OtapHoleMap *map = otap_holemap_new(100);
    for (u32 b = 1; b < 100; b += 2) {
        otap_holemap_set(map, b);  // 50 single-block holes
    }
    OtapHoleRange *ranges = otap_holemap_to_ranges(map, otap_bpdu_max_holes());
    OtapBroadcastPdu *holes = otap_bpdu_new_control();
    otap_bpdu_set_control_type(holes, OTAP_CTRL_HOLE_LIST);
    EXPECT_EQ(otap_bpdu_set_holes(holes, ranges), 18u);
    EXPECT_EQ(otap_buf_len(otap_bpdu_buffer(holes)), 95u);
    otap_hole_range_free_list(ranges);
    otap_holemap_free(map);
    otap_bpdu_free(holes);

    OtapBroadcastPdu *data = otap_bpdu_new_data();
    otap_bpdu_set_data_len(data, 500);
    EXPECT_EQ(otap_bpdu_data_len(data), 93u);
    EXPECT_EQ(otap_buf_len(otap_bpdu_buffer(data)), 100u);
    otap_bpdu_free(data);
}

TEST_F(OtapPduTest, HeaderFieldRanges) {
    struct Window {
        u32 seconds;
        u32 window;
    };
    for (const Window w : {Window{0, 0}, {1, 1}, {2, 3}, {3, 3}, {5, 7}, {32767, 32767},
                           {32768, 32767}, {40000, 32767}, {0xFFFFFFFF, 32767}}) {
        OtapPdu *p = otap_pdu_new(OTAP_ACTIVATE_COMMAND);
        otap_pdu_set_reply_requested(p, true);
        otap_pdu_set_check_kind(p, OTAP_CHECK_CRC16);
        otap_pdu_set_reply_window(p, w.seconds);
        EXPECT_EQ(otap_pdu_reply_window(p), w.window) << w.seconds;
        EXPECT_TRUE(otap_pdu_reply_requested(p));  // the neighbours of the field stay
        EXPECT_EQ(otap_pdu_check_kind(p), OTAP_CHECK_CRC16);
        otap_pdu_free(p);
    }
    // The check kind changes the length by the trailer; the body stays.
    OtapPdu *p = otap_pdu_new(OTAP_ACTIVATE_COMMAND);
    EXPECT_EQ(otap_pdu_len(p), 11u);
    otap_pdu_set_check_kind(p, OTAP_CHECK_CRC16);
    EXPECT_EQ(otap_pdu_len(p), 13u);
    EXPECT_EQ(otap_pdu_body_len(p), 5u);
    otap_pdu_set_check_kind(p, OTAP_CHECK_NONE);
    EXPECT_EQ(otap_pdu_len(p), 11u);
    otap_pdu_free(p);
    // Block sizes above 11 bits are recorded and cut; 20-bit counts are the limit.
    OtapPdu *put = otap_pdu_new(OTAP_PUT_FILE_COMMAND);
    otap_put_set_block_count(put, 0xFFFFF);
    otap_put_set_block_size(put, 2048 + 16);
    EXPECT_EQ(last_event_line(), OTAP_PDU_EVLOG_BLOCK_SIZE);
    EXPECT_EQ(otap_put_block_size(put), 16u);
    EXPECT_EQ(otap_put_block_count(put), 0xFFFFFu);
    EXPECT_FALSE(otap_put_manifest(put));
    otap_pdu_free(put);
    EXPECT_EQ(otap_min_datagram_size(), 16u);
}

TEST_F(OtapPduTest, CallerMistakesThatStopTheSystem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(otap_pdu_new(0), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
    EXPECT_EXIT(otap_pdu_new(18), testing::ExitedWithCode(EXIT_FATAL), fatal_text(18, 0));
    EXPECT_EXIT(
        {
            OtapPdu *p = otap_pdu_new(OTAP_PUT_FILE_COMMAND);
            otap_put_set_block_count(p, 0x100000);
        },
        testing::ExitedWithCode(EXIT_FATAL), fatal_text(0x100000, 0xFFFFF));
}

// Field accessors never leave the buffer: a short received PDU reads its missing fields as 0 and
// the misuse of a broadcast getter is recorded.
TEST_F(OtapPduTest, AccessorsStayInsideTheBuffer) {
    OtapPdu *p = parse({0x8B, 0, 0, 0, 0, 1});  // QUERY_STATUS_COMMAND: no body
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(otap_pdu_sufi(p), 0u);
    EXPECT_EQ(otap_put_block_count(p), 0u);
    otap_pdu_set_sufi(p, 0x12345678);
    EXPECT_EQ(last_event_line(), OTAP_PDU_EVLOG_OUT_OF_RANGE);
    EXPECT_EQ(otap_pdu_len(p), 6u);
    otap_pdu_free(p);

    OtapBroadcastPdu *d = bparse({0x01, 0x23, 0x45, 0, 0, 0, 1});
    ASSERT_NE(d, nullptr);
    evlog_test_clear();
    EXPECT_EQ(otap_bpdu_abort_reason(d), 0u);
    EXPECT_EQ(last_event_line(), OTAP_PDU_EVLOG_BPDU_MISUSE);
    EXPECT_EQ(otap_bpdu_data_len(d), 0u);
    otap_bpdu_free(d);
}

TEST_F(OtapPduTest, SequenceNumbersStartAt1To64AndCountOnModulo64) {
    const u8 first = otap_next_seq();
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, 64u);
    u32 previous = first;
    for (int i = 0; i < 300; ++i) {
        const u8 next = otap_next_seq();
        if (previous == 255) {
            EXPECT_GE(next, 1u);  // re-seeded
            EXPECT_LE(next, 64u);
        } else {
            EXPECT_EQ(next, previous + 1);
        }
        OtapPdu *p = otap_pdu_new(OTAP_REGISTER_COMMAND);
        otap_pdu_set_seq(p, next);
        EXPECT_EQ(otap_pdu_seq(p), next % 64u);
        otap_pdu_free(p);
        previous = next;
    }
}

TEST_F(OtapPduTest, TraceTexts) {
    char text[128];
    OtapPdu *reg = parse(named("register_command"));
    ASSERT_NE(reg, nullptr);
    const std::string expected = "OTAP_REGISTER_COMMAND Ns=5 T=000000 R 7 s";
    EXPECT_EQ(otap_fmt_pdu_trace(reg, text, sizeof text - 1), expected.size());
    EXPECT_EQ(text, expected);
    EXPECT_EQ(otap_fmt_pdu_trace(reg, text, 10), 10u);  // text holds max_len + 1 bytes
    EXPECT_STREQ(text, "OTAP_REGIS");
    otap_pdu_free(reg);

    struct Case {
        const char *oracle;
        const char *text;
        u32 max_len;
    };
    const Case cases[] = {
        {"data", "Data[3]: sufi=01020304, block=74565 AA BB CC ", 127},
        {"data", "Data[3]: sufi=01020304, block=74565 AA ...", 44},
        {"hole_list", "HoleList sufi=CAFEF00D (0,2),(74565,703710),", 127},
        {"done", "Done sufi=0x0A0B0C0D", 127},
        {"abort", "Abort(4) sufi=0A0B0C0D", 127},
    };
    for (const Case &c : cases) {
        OtapBroadcastPdu *p = bparse(named(c.oracle));
        ASSERT_NE(p, nullptr);
        const u32 n = otap_bpdu_is_data(p) ? otap_fmt_data_pdu(p, text, c.max_len)
                                           : otap_fmt_broadcast_ctrl(p, text, c.max_len);
        EXPECT_STREQ(text, c.text) << c.oracle;
        EXPECT_EQ(n, std::string(c.text).size());
        EXPECT_EQ(otap_bpdu_is_data(p) ? otap_fmt_broadcast_ctrl(p, text, 127)
                                       : otap_fmt_data_pdu(p, text, 127),
                  otap_bpdu_is_data(p) ? 21u : 18u);
        otap_bpdu_free(p);
    }
}

}  // namespace
