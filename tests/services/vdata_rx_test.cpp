// tests/services/vdata_rx_test.cpp: received short data blocks assembled into the received-message
// record: a first block and its continuations, the text code's bounds by type and block kind
// (never beyond the record, whatever the kind), the block checks, a continuation that would
// overrun the record, and the completed record making the held report ready; the sender's alias
// from an identification block and its hold.
#include "services/vdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "features/signalling/vdata.h"
#include "services/held_report.h"
#include "services/tmsg.h"
#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

// A block: the byte count, then "s", the source byte, the length byte, the continuation byte
// and what follows, two bytes a word, and one spare word (where the check word sits).
std::vector<u16> block(const std::vector<u8> &bytes) {
    std::vector<u16> w = {static_cast<u16>(bytes.size())};
    for (size_t i = 0; i < bytes.size(); i += 2) {
        w.push_back(static_cast<u16>(bytes[i] << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0)));
    }
    w.push_back(0);
    return w;
}

std::vector<u16> first(u8 source, u8 length, const std::string &payload, u8 continuation = 0) {
    std::vector<u8> b = {TMSG_SHORT_DATA, source, length, continuation, 1};
    const std::string alias = "ALIAS123";
    b.insert(b.end(), alias.begin(), alias.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return block(b);
}

std::vector<u16> more(const std::string &payload) {
    std::vector<u8> b = {TMSG_SHORT_DATA, VDATA_TYPE_CONTINUATION, 0, 0};
    b.insert(b.end(), payload.begin(), payload.end());
    return block(b);
}

u32 take(const std::vector<u16> &w, FrameRecord *r, u32 kind = 0, u32 size_known = 0) {
    return vdata_rx_assemble(static_cast<u32>(w.size()), w.data(), r, size_known, kind);
}

class VdataRxTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        held_report_reset();
        held_report_on_message(direct());
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
    void TearDown() override {
        held_report_reset();
        TaskTest::TearDown();
    }
    static const TaskMessage *direct() {
        static TaskMessage m{8, HELD_REPORT_MSG_DIRECT, 0};
        return &m;
    }
};

TEST_F(VdataRxTest, AFirstBlockFillsTheRecordAndMakesTheReportReady) {
    FrameRecord r{};
    // Source: type 2, priority 1; five payload bytes (length 18).
    ASSERT_EQ(take(first(0x22, 18, "HELLO"), &r), 1u);
    EXPECT_STREQ(r.text, "s05HELLO");
    EXPECT_EQ(std::string(r.address, 8), "ALIAS123");
    EXPECT_EQ(r.length, 8);
    EXPECT_EQ(r.type_class, 2 << 3 | 1);
    EXPECT_EQ(vdata_reply_class(), 2 + 32);
    EXPECT_EQ(held_report_state(), HELD_REPORT_READY);
}

TEST_F(VdataRxTest, ALongMessageArrivesInContinuationsBoundedByTheRoomLeft) {
    FrameRecord r{};
    const std::string head(33, 'a');  // 46-byte block, type 4: up to 128
    // Length byte 13 + 60: 60 payload bytes announced, 33 in this block.
    ASSERT_EQ(take(first(0x04, 73, head), &r), 1u);
    EXPECT_EQ(r.length, 3 + 33);
    EXPECT_EQ(held_report_state(), HELD_REPORT_IDLE) << "not complete yet";
    ASSERT_EQ(take(more(std::string(20, 'b')), &r), 1u);
    ASSERT_EQ(take(more(std::string(7, 'c')), &r), 1u);
    EXPECT_EQ(std::string(r.text), "s3C" + head + std::string(20, 'b') + std::string(7, 'c'));
    EXPECT_EQ(held_report_state(), HELD_REPORT_READY);

    // A continuation with nothing pending, and one that would overrun, are refused; the
    // overrun clears the record.
    EXPECT_EQ(take(more("x"), &r), 0u);
    ASSERT_EQ(take(first(0x04, 73, head), &r), 1u);
    EXPECT_EQ(take(more(std::string(30, 'd')), &r), 0u);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.text[0], '\0');
    EXPECT_TRUE(evlog_test_seen(VDATA_EV_RX_REFUSED));
}

TEST_F(VdataRxTest, TheTextCodeAndTheBlockChecks) {
    struct Case {
        const char *name;
        std::vector<u16> words;
        u32 kind;
        u32 taken;
    };
    const std::vector<u16> kind2_huge = first(0x02, 255, std::string(40, 'k'));  // h 242
    std::vector<u16> short_words = first(0x02, 16, "ABC");
    short_words.pop_back();  // no room after the bytes
    std::vector<u16> lying_count = first(0x02, 15, "AB");
    lying_count[0] = 200;   // more bytes than words
    const Case cases[] = {
        {"short text, type 2", first(0x02, 13 + 32, std::string(32, 'x')), 0, 1},
        {"33 bytes, type 2", first(0x02, 13 + 33, std::string(33, 'x')), 0, 0},
        {"128 bytes, type 4", first(0x04, 13 + 128, std::string(33, 'x')), 0, 1},
        {"129 bytes, type 4", first(0x04, 13 + 129, std::string(33, 'x')), 0, 0},
        {"block kind 2 within the record", first(0x02, 13 + 100, std::string(40, 'x')), 2, 1},
        {"block kind 2 beyond the record", kind2_huge, 2, 0},
        {"a long block outside kind 2", first(0x02, 13 + 40, std::string(40, 'x')), 0, 0},
        {"short code 8..12", first(0x02, 10, ""), 0, 1},
        {"length below 8", first(0x02, 5, ""), 0, 0},
        {"source 0, length not the count", first(0x00, 20, "AB"), 0, 0},
        {"first block with a continuation byte", first(0x02, 15, "AB", 1), 0, 0},
        {"no room after the bytes", short_words, 0, 0},
        {"a count beyond the words", lying_count, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecord r{};
        EXPECT_EQ(take(c.words, &r, c.kind), c.taken);
        EXPECT_LE(r.length, TMSG_FRAME_TEXT - 1);
    }
}

TEST_F(VdataRxTest, TheHandOverHoldsTheReport) {
    // Without the hold option (database 1 closed here) nothing is held.
    held_report_init();
    EXPECT_EQ(vdata_rx_handover(0, 0x4142, 0), 0u);
    EXPECT_EQ(held_report_hold_ms(), 100u) << "database 2 closed: the shortest hold";
}

// An identification block: the byte count, the characters two a word, the check word.
std::vector<u16> identification(const std::string &text, bool good_check = true) {
    std::vector<u16> w = {static_cast<u16>(text.size())};
    for (size_t i = 0; i < text.size(); i += 2) {
        w.push_back(static_cast<u16>(static_cast<u8>(text[i]) << 8 |
                                     (i + 1 < text.size() ? static_cast<u8>(text[i + 1]) : 0)));
    }
    const u16 check = feat_vdata_word_crc(w.data(), static_cast<u32>(w.size()));
    w.push_back(good_check ? check : static_cast<u16>(check ^ 1));
    w.resize(TMSG_ASSEMBLY_WORDS);  // the text-message service's assembly area
    return w;
}

TEST_F(VdataRxTest, AnIdentificationBlockGivesTheSendersAliasForItsHold) {
    bind(TASK_PERS, [](TaskMessage *) {});
    struct Case {
        std::vector<u16> words;
        u32 size;
        const char *alias;  // "" for a refused block
    } cases[] = {
        {identification("UNIT0042"), 9, "UNIT0042"},
        {identification("ABC"), 9, "ABC"},
        {identification("LONGALIAS12"), 9, "LONGALIA"},  // 8 characters at most
        {identification("UNIT0042", false), 9, ""},     // the check word does not match
        {identification("UNIT0042"), 8, ""},            // no room for 8 and the terminator
    };
    for (const Case &c : cases) {
        char out[16] = "junk";
        const u32 n = vdata_rx_alias(c.words.data(), static_cast<u32>(c.words.size()), out, c.size);
        EXPECT_EQ(n, std::strlen(c.alias)) << c.alias;
        EXPECT_STREQ(c.size > 8 ? out : "", c.alias);
    }
    EXPECT_TRUE(evlog_test_seen(VDATA_EV_ALIAS_BUFFER));
    // A count beyond 46 bytes, or a check word beyond the words given, is refused.
    std::vector<u16> long_block = identification("UNIT0042");
    long_block[0] = 47;
    char out[9];
    EXPECT_EQ(vdata_rx_alias(long_block.data(), static_cast<u32>(long_block.size()), out, 9), 0u);
    const std::vector<u16> cut = identification("UNIT0042");
    EXPECT_EQ(vdata_rx_alias(cut.data(), 5, out, 9), 0u);

    // The alias the service keeps is emptied 1200 ms after the last identification block.
    const auto take_alias = [] {
        const std::vector<u16> w = identification("UNIT0042");
        char alias[9];
        const u32 n = vdata_rx_alias(w.data(), static_cast<u32>(w.size()), alias, sizeof alias);
        tmsg_set_sender_id(alias, n);
    };
    take_alias();
    kernel_advance_ms(VDATA_ALIAS_HOLD_MS - 100);
    run();
    EXPECT_STREQ(tmsg_get_sender_id(), "UNIT0042");
    take_alias();  // the hold starts again
    kernel_advance_ms(VDATA_ALIAS_HOLD_MS - 100);
    run();
    EXPECT_STREQ(tmsg_get_sender_id(), "UNIT0042");
    kernel_advance_ms(200);
    run();
    EXPECT_STREQ(tmsg_get_sender_id(), "");
    vdata_rx_alias_reset_for_tests();
    tmsg_reset();
}

}  // namespace
