// tests/ui/screens/scr_requests_test.cpp: the screens' requests 0x1C3C, 0x1C49 and 0x1C4D as the
// PERS task takes them (fixed bytes), and the head slot tables. Node 7 is the current head.
#include "ui/screens/scr_requests.h"

#include <string>

#include "board/platform_table.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/screens/scr_layer_ops.h"

namespace {

constexpr u8 kHead = 7;

class ScrRequestsTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_head_attach(board_platform_slot(kHead), 0, 1);
        run();
        ASSERT_EQ(ui_head_from_node(kHead, &head_), 1);
        scr_head_slots_reset();
        pers_.clear();
        evlog_test_clear();
    }
    Bytes only(MessageId id) {
        run();
        const std::vector<Bytes> m = sent(pers_, id);
        EXPECT_EQ(m.size(), 1u);
        pers_.clear();
        return m.empty() ? Bytes{} : m[0];
    }
    template <u32 N>
    static void slots(u8 node, u8 count, std::initializer_list<std::pair<u32, u32>> pairs) {
        UiMessageBuf<N> m(0x1C40);
        m.address(board_local_platform(), 0, node, 0);
        m.put8(12, count);
        u32 at = 16;
        for (const auto &p : pairs) {
            m.put32(at, p.first);
            m.put32(at + 4, p.second);
            at += 8;
        }
        EXPECT_EQ(scr_head_slots_load(m.msg()), node == kHead ? 1u : 0u);
    }
    u8 head_ = 0;
};

TEST_F(ScrRequestsTest, DialRequestBytesAndALongTextCutAtACharacter) {
    // 139 bytes of text whose last character, two bytes long, lies across the 137-byte limit.
    const std::string text = std::string(136, '5') + "\xC3\xA9" + "7";
    scr_req_send_1c3c(0x1234, 2, text.c_str(), static_cast<u16>(text.size()), 3, 4, 5, 6, 7, 9);
    const Bytes m = only(SCR_MSG_DIAL);
    ASSERT_EQ(m.size(), SCR_DIAL_BYTES);
    EXPECT_EQ(m[8], board_local_platform());
    EXPECT_EQ(m[10], board_local_platform());
    EXPECT_EQ(be16(m, 12), 0x1234u);
    EXPECT_EQ(be32(m, 16), 9u);
    EXPECT_EQ(m[20], 2);
    EXPECT_EQ(be16(m, 22), 136u);
    EXPECT_EQ(m[24], 3);
    EXPECT_EQ(be16(m, 26), 4u);
    EXPECT_EQ(be16(m, 28), 5u);
    EXPECT_EQ(be16(m, 30), 6u);
    EXPECT_EQ(m[32], 7);
    EXPECT_EQ(std::string(m.begin() + 33, m.begin() + 33 + 136), text.substr(0, 136));
    for (u32 i = 33 + 136; i < SCR_DIAL_BYTES; ++i) {
        EXPECT_EQ(m[i], 0) << i;
    }
    EXPECT_TRUE(evlog_test_seen(SCR_REQ_EVLOG_TEXT_CUT));

    evlog_test_clear();
    scr_req_1c3c(1, 0, "123", 3, 0, 0, SCR_DIAL_KIND_HEAD_MODE);  // 11: the head's dial mode
    const Bytes s = only(SCR_MSG_DIAL);
    EXPECT_EQ(be16(s, 22), 3u);
    EXPECT_NE(be32(s, 16), SCR_DIAL_KIND_HEAD_MODE);
    EXPECT_EQ(be16(s, 26) | be16(s, 28) | be16(s, 30), 0u);
    EXPECT_FALSE(evlog_test_seen(SCR_REQ_EVLOG_TEXT_CUT));
}

TEST_F(ScrRequestsTest, RequestBytesWithAndWithoutText) {
    scr_req_send_1c49(0x0102, nullptr, 2, 3, 4, 5, 6);
    Bytes m = only(SCR_MSG_REQUEST);
    ASSERT_EQ(m.size(), SCR_REQUEST_BYTES);
    EXPECT_EQ(be32(m, 12), 4u);
    EXPECT_EQ(be32(m, 16), 3u);
    EXPECT_EQ(be32(m, 20), 5u);
    EXPECT_EQ(be32(m, 24), 2u);
    EXPECT_EQ(be16(m, 28), 0x0102u);
    EXPECT_EQ(be16(m, 30), 6u);
    for (u32 i = 32; i < SCR_REQUEST_BYTES; ++i) {
        EXPECT_EQ(m[i], 0) << i;  // length 0 and nine zero bytes
    }
    // Nine bytes of text: eight are kept, with the terminator; a character is never split.
    scr_req_send_1c49(1, "ABCDEFGHI", 0, 0, 0, 0, 0);
    m = only(SCR_MSG_REQUEST);
    EXPECT_EQ(m[32], 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&m[33])), "ABCDEFGH");
    scr_req_send_1c49(1, "ABCDEFG\xC3\xA9", 0, 0, 0, 0, 0);
    m = only(SCR_MSG_REQUEST);
    EXPECT_EQ(m[32], 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&m[33])), "ABCDEFG");

    scr_req_1c49_short(9, 2, 3, 4);
    m = only(SCR_MSG_REQUEST);
    EXPECT_EQ(be32(m, 20), 0u);
    EXPECT_EQ(be16(m, 30), 0u);
    EXPECT_EQ(be32(m, 24), 2u);

    scr_req_send_1c4d(0x0A0B, 0x11111111, 0x22222222);
    m = only(SCR_MSG_REQUEST_4D);
    ASSERT_EQ(m.size(), SCR_REQUEST_4D_BYTES);
    EXPECT_EQ(be16(m, 12), 0x0A0Bu);
    EXPECT_EQ(be32(m, 16), 0x22222222u);
    EXPECT_EQ(be32(m, 20), 0x11111111u);
}

TEST_F(ScrRequestsTest, HeadSlotTables) {
    slots<40>(kHead, 3, {{4, 40}, {0, 7}, {10, 100}});
    EXPECT_EQ(scr_head_slot_index(head_, 4), 4u);
    EXPECT_EQ(scr_head_slot_value(head_, 4), 40u);
    EXPECT_EQ(scr_head_slot_value(head_, 10), 100u);
    EXPECT_EQ(scr_head_slot_index(head_, 1), SCR_HEAD_SLOT_EMPTY);
    u8 record[SCR_HEAD_SLOT_RECORD_BYTES];
    for (u32 i = 0; i < sizeof record; ++i) {
        record[i] = static_cast<u8>(i);
    }
    scr_head_slot_select(0, 4, record);
    u32 value = 0;
    EXPECT_EQ(scr_head_slot_current(head_, &value), 4u);
    EXPECT_EQ(value, 40u);
    EXPECT_EQ(scr_head_slot_record(head_)[83], 83);

    // A count of 0 empties every slot and the current one.
    slots<16>(kHead, 0, {});
    for (u32 n = 0; n < SCR_HEAD_SLOTS; ++n) {
        EXPECT_EQ(scr_head_slot_index(head_, n), SCR_HEAD_SLOT_EMPTY);
        EXPECT_EQ(scr_head_slot_value(head_, n), 0u);
    }
    EXPECT_EQ(scr_head_slot_current(head_, &value), SCR_HEAD_SLOT_EMPTY);
    EXPECT_EQ(value, 0u);
    // A node without a head.
    slots<24>(9, 1, {{1, 1}});
}

TEST_F(ScrRequestsTest, HeadSlotTableFromOutsideIsBounded) {
    // Count 200 in a message that holds two pairs, one of them naming slot 11.
    slots<32>(kHead, 200, {{2, 20}, {11, 110}});
    EXPECT_TRUE(evlog_test_seen(SCR_REQ_EVLOG_SLOT_COUNT));
    EXPECT_TRUE(evlog_test_seen(SCR_REQ_EVLOG_SLOT_INDEX));
    EXPECT_EQ(scr_head_slot_value(head_, 2), 20u);
    for (u32 n = 0; n < SCR_HEAD_SLOTS; ++n) {
        if (n != 2) {
            EXPECT_EQ(scr_head_slot_index(head_, n), SCR_HEAD_SLOT_EMPTY) << n;
        }
    }
    // Count 200 in a full-size message: eleven pairs are read, no more.
    UiMessageBuf<16 + 8 * 12> full(0x1C40);
    full.address(board_local_platform(), 0, kHead, 0);
    full.put8(12, 200);
    for (u32 i = 0; i < 12; ++i) {
        full.put32(16 + 8 * i, i < 11 ? i : 0);
        full.put32(20 + 8 * i, i < 11 ? 1000 + i : 999);
    }
    EXPECT_EQ(scr_head_slots_load(full.msg()), 1u);
    EXPECT_EQ(scr_head_slot_value(head_, 0), 1000u);  // the twelfth pair was never read
    // Selecting slot 11 is refused.
    evlog_test_clear();
    scr_head_slot_select(0, 11, nullptr);
    EXPECT_TRUE(evlog_test_seen(SCR_REQ_EVLOG_SLOT_SELECT));
    u32 value = 0;
    EXPECT_EQ(scr_head_slot_current(head_, &value), SCR_HEAD_SLOT_EMPTY);
}

}  // namespace

TEST_F(ScrRequestsTest, TheHomeScreensOptionMessagesKeepTheSlotTable) {
    // The option list 0x1C40 loads the sending head's table and asks for the entry screen again.
    UiMessageBuf<104> list(0x1C40);
    list.address(board_local_platform(), 0, kHead, 0);
    list.put8(12, 2);
    list.put32(16, 3);
    list.put32(20, 30);
    list.put32(24, 6);
    list.put32(28, 60);
    EXPECT_EQ(scr_handle_1c40(list.msg()), 1);
    EXPECT_EQ(scr_head_slot_value(head_, 6), 60u);
    UiMessageBuf<104> other(0x1C40);
    other.address(board_local_platform(), 0, 9, 0);
    EXPECT_EQ(scr_handle_1c40(other.msg()), 0);

    // The option 0x1C3F selects its key's slot (byte 13) with the record from offset 16.
    UiMessageBuf<100> option(0x1C3F);
    option.address(board_local_platform(), 0, kHead, 0);
    option.put8(12, kHead);
    option.put8(13, 6);
    option.put8(16, 0xA5);
    option.put8(99, 0x5A);
    scr_handle_1c3f(kHead, option.msg());
    u32 value = 0;
    EXPECT_EQ(scr_head_slot_current(head_, &value), 6u);
    EXPECT_EQ(value, 60u);
    EXPECT_EQ(scr_head_slot_record(head_)[0], 0xA5);
    EXPECT_EQ(scr_head_slot_record(head_)[83], 0x5A);
    EXPECT_FALSE(evlog_test_seen(SCR_REQ_EVLOG_RECORD_SHORT));

    // A short option message gives zeros past its end, with its event.
    UiMessageBuf<20> short_option(0x1C3F);
    short_option.address(board_local_platform(), 0, kHead, 0);
    short_option.put8(13, 3);
    short_option.put8(16, 0x11);
    scr_handle_1c3f(kHead, short_option.msg());
    EXPECT_TRUE(evlog_test_seen(SCR_REQ_EVLOG_RECORD_SHORT));
    EXPECT_EQ(scr_head_slot_current(head_, &value), 3u);
    EXPECT_EQ(scr_head_slot_record(head_)[0], 0x11);
    EXPECT_EQ(scr_head_slot_record(head_)[4], 0);
    EXPECT_EQ(scr_head_slot_record(head_)[83], 0);
}

namespace {

// A request for the current selection carries the head's selection word as its owner, even with
// every other value 0.
TEST_F(ScrRequestsTest, ASelectionRequestWithZerosIsStillWholeAndOwned) {
    scr_request_for_selection(14, 0, 0, 0);
    const Bytes m = only(SCR_MSG_REQUEST);
    ASSERT_EQ(m.size(), SCR_REQUEST_BYTES);
    EXPECT_EQ(be16(m, 28), static_cast<u16>(uisvc_head_selection() & 0xFFFFu));
    EXPECT_EQ(be32(m, 16), 14u) << "the code";
    EXPECT_EQ(be32(m, 12), 0u) << "kind 0";
    EXPECT_EQ(be32(m, 24), 0u);
    EXPECT_EQ(m[32], 0) << "no text";
}

}  // namespace
