// tests/keys/kmm_rsi_test.cpp: RSI classes and the own RSIs' defaults, the outbound counter, the
// acceptance window of received message numbers (and what an accepted number leaves in NV items
// 7 and 9), and the message-number field of a KMM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/evlog.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using kmmtest::GROUP;
using kmmtest::OWN_UNIT;

class KmmRsiTest : public kmmtest::KmmTest {
  protected:
    static void set_item(u32 item, std::vector<u8> bytes) {
        nv_write(item, bytes.data(), static_cast<u32>(bytes.size()));
    }
    static std::vector<u8> item(u32 n) {
        std::vector<u8> v(nv_item_length(n));
        nv_read(n, v.data(), static_cast<u32>(v.size()));
        return v;
    }
};

TEST_F(KmmRsiTest, ClassesAndTheOwnRsisDefaults) {
    const std::pair<u32, u8> classes[] = {
        {0, RSI_CLASS_INVALID},          {1, RSI_CLASS_UNIT},
        {9'999'998, RSI_CLASS_UNIT},     {9'999'999, RSI_CLASS_KMF},
        {10'000'000, RSI_CLASS_GROUP},   {16'777'215, RSI_CLASS_GROUP},
        {16'777'216, RSI_CLASS_INVALID},
    };
    for (const auto &[rsi, klass] : classes) {
        EXPECT_EQ(kmm_classify_rsi(rsi), klass) << rsi;
    }
    EXPECT_EQ(kmm_rsi_is_broadcast(0xFFFFFF), 1);
    EXPECT_EQ(kmm_read_rsi(RSI_CLASS_UNIT), 7'654'321u) << "database 1 is closed";
    EXPECT_EQ(kmm_read_rsi(RSI_CLASS_KMF), 9'999'999u) << "item 10 holds 0";
    kmm_write_rsi(RSI_CLASS_KMF, 5);
    EXPECT_EQ(kmm_read_rsi(RSI_CLASS_KMF), 5u);
    EXPECT_EQ(kmm_read_rsi(RSI_CLASS_GROUP), 0u);
    evlog_test_clear();
    EXPECT_EQ(kmm_read_rsi(4), 0u);
    EXPECT_TRUE(evlog_test_seen(KMM_RSI_EVLOG_KIND));
}

TEST_F(KmmRsiTest, TheGroupRsiAndItsNumberShareItemSevenWithoutDisturbingEachOther) {
    kmm_store_message_number(GROUP, MN_INBOUND, 0x11223344);
    kmm_write_rsi(RSI_CLASS_GROUP, GROUP);
    EXPECT_EQ(item(NV_ITEM_GROUP_RSI),
              (std::vector<u8>{0x00, 0x98, 0x96, 0x81, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(kmm_read_message_number(0xFFFFFF, MN_OUTBOUND), 0x11223344u) << "every radio is group";
    evlog_test_clear();
    kmm_store_message_number(kmmtest::KMF, MN_INBOUND, 1);
    EXPECT_TRUE(evlog_test_seen(KMM_RSI_EVLOG_NO_SLOT));
}

TEST_F(KmmRsiTest, TheOutboundCounterServesOnlyRadioInitiatedIdsAndWraps) {
    set_item(NV_ITEM_MN_OUTBOUND, {0xFF, 0xFF, 0xFF, 0xFF});
    u32 mn = 7;
    ASSERT_TRUE(kmm_next_tx_message_number(0x23, &mn));
    EXPECT_EQ(mn, 0u);
    ASSERT_TRUE(kmm_next_tx_message_number(0x27, &mn));
    EXPECT_EQ(mn, 1u);
    EXPECT_EQ(item(NV_ITEM_MN_OUTBOUND), (std::vector<u8>{0, 0, 0, 1}));
    EXPECT_FALSE(kmm_next_tx_message_number(0x02, &mn));
    EXPECT_EQ(mn, 0u);
}

struct WindowCase {
    u32 last;
    u16 window;
    u8 format;  // response kind | field width
    u32 mn;
    bool accept;
};

TEST_F(KmmRsiTest, ReceivedNumbersMustFallInsideTheWindowOfTheirWidth) {
    constexpr u8 B1 = 0x10, B2 = 0x20, B4 = 0x30;
    const WindowCase cases[] = {
        // 2-byte numbers.
        {100, 1680, B2 | 0x00, 100, false},   {100, 1680, B2 | 0x00, 101, true},
        {100, 1680, B2 | 0x00, 1779, true},   {100, 1680, B2 | 0x00, 1780, false},
        {100, 1680, B2 | 0x40, 100, true},    {100, 1680, B2 | 0x80, 101, true},
        {100, 1680, B2 | 0xC0, 101, false},   {100, 0, B2 | 0x00, 101, false},
        {100, 0, B2 | 0x40, 100, false},      {65000, 1680, B2 | 0x00, 65001, true},
        {65000, 1680, B2 | 0x00, 1143, true}, {65000, 1680, B2 | 0x00, 1144, false},
        {65000, 1680, B2 | 0x00, 65000, false}, {65000, 1680, B2 | 0x40, 65000, true},
        // A last number of 70,000 (from a 4-byte message) is 4,464 in two bytes.
        {70000, 1680, B2 | 0x80, 5, false},   {70000, 1680, B2 | 0x80, 4464, false},
        {70000, 1680, B2 | 0x80, 4465, true}, {70000, 1680, B2 | 0x80, 6143, true},
        {70000, 1680, B2 | 0x80, 6144, false},
        // 4-byte numbers: the window is counted in 32 bits, so older numbers stay refused.
        {70000, 1680, B4 | 0x80, 5, false},   {70000, 1680, B4 | 0x80, 0xFFFFFFF0, false},
        {70000, 1680, B4 | 0x80, 70000, false}, {70000, 1680, B4 | 0x40, 70000, true},
        {70000, 1680, B4 | 0x80, 70001, true}, {70000, 1680, B4 | 0x80, 71679, true},
        {70000, 1680, B4 | 0x80, 71680, false}, {65000, 1680, B4 | 0x80, 70000, false},
        {65000, 1680, B4 | 0x00, 1143, false}, {0xFFFFFFF0, 1680, B4 | 0x00, 0xFFFFFFFF, true},
        {0xFFFFFFF0, 1680, B4 | 0x00, 0, true}, {0xFFFFFFF0, 1680, B4 | 0x00, 1663, true},
        {0xFFFFFFF0, 1680, B4 | 0x00, 1664, false}, {0xFFFFFFF0, 1680, B4 | 0x00, 0xFFFFFFEF, false},
        // 1-byte numbers: a window wider than the field is cut to half its range.
        {250, 1680, B1 | 0x00, 251, true},    {250, 1680, B1 | 0x00, 2, true},
        {250, 1680, B1 | 0x00, 121, true},    {250, 1680, B1 | 0x00, 122, false},
        {250, 1680, B1 | 0x00, 249, false},   {250, 1680, B1 | 0x00, 250, false},
        {250, 10, B1 | 0x00, 3, true},        {250, 10, B1 | 0x00, 4, false},
        // No number field: nothing to check.
        {100, 1680, 0x00, 101, false},
    };
    for (const WindowCase &c : cases) {
        const std::string what = "L=" + std::to_string(c.last) + " w=" + std::to_string(c.window) +
                                 " format=" + std::to_string(c.format) + " mn=" + std::to_string(c.mn);
        for (u32 rsi : {OWN_UNIT, GROUP}) {
            kmm_store_message_number(rsi, MN_INBOUND, c.last);
            kmm_write_mn_window(c.window);
            EXPECT_EQ(kmm_check_rx_message_number(5, rsi, c.mn, c.format), c.accept)
                << what << " rsi " << rsi;
            EXPECT_EQ(kmm_read_message_number(rsi, MN_INBOUND), c.accept ? c.mn : c.last) << what;
        }
    }
}

TEST_F(KmmRsiTest, AnAcceptedNumberIsKeptInItsItem) {
    kmm_write_rsi(RSI_CLASS_GROUP, GROUP);
    kmm_store_message_number(OWN_UNIT, MN_INBOUND, 100);
    ASSERT_TRUE(kmm_check_rx_message_number(1, OWN_UNIT, 0x0123, 0xA0));
    EXPECT_EQ(item(NV_ITEM_MN_INBOUND), (std::vector<u8>{0, 0, 0x01, 0x23}));
    ASSERT_TRUE(kmm_check_rx_message_number(1, GROUP, 0x0456, 0xB0));
    EXPECT_EQ(item(NV_ITEM_GROUP_RSI),
              (std::vector<u8>{0x00, 0x98, 0x96, 0x81, 0, 0, 0x04, 0x56}));
    EXPECT_EQ(item(NV_ITEM_MN_WINDOW), (std::vector<u8>{0x06, 0x90})) << "the default window";
    EXPECT_FALSE(kmm_check_rx_message_number(1, kmmtest::KMF, 101, 0xA0));
}

TEST_F(KmmRsiTest, AnswersToTheRadiosOwnMessagesCarryItsNumberBackInTheirWidth) {
    kmm_store_message_number(OWN_UNIT, MN_BOTH, 41);
    for (u8 id : {0x16, 0x24, 0x26}) {
        EXPECT_TRUE(kmm_check_rx_message_number(id, OWN_UNIT, 41, 0x20)) << int{id};
        EXPECT_FALSE(kmm_check_rx_message_number(id, OWN_UNIT, 42, 0x20)) << int{id};
    }
    EXPECT_EQ(kmm_read_message_number(OWN_UNIT, MN_INBOUND), 41u) << "nothing stored";
    // An outbound number past 16 bits comes back cut to the field.
    kmm_store_message_number(OWN_UNIT, MN_OUTBOUND, 0x12345);
    EXPECT_TRUE(kmm_check_rx_message_number(0x16, OWN_UNIT, 0x12345, 0x30));
    EXPECT_TRUE(kmm_check_rx_message_number(0x16, OWN_UNIT, 0x2345, 0x20));
    EXPECT_TRUE(kmm_check_rx_message_number(0x16, OWN_UNIT, 0x45, 0x10));
    EXPECT_FALSE(kmm_check_rx_message_number(0x16, OWN_UNIT, 0x2345, 0x30));
}

TEST_F(KmmRsiTest, TheNumberFieldIsCutToItsWidthBigEndian) {
    struct Case {
        u8 format;
        std::vector<u8> bytes;
        u32 reads;
    };
    const Case cases[] = {{0x00, {}, 0},
                          {0x10, {0x45}, 0x45},
                          {0x20, {0x23, 0x45}, 0x2345},
                          {0x30, {0x00, 0x01, 0x23, 0x45}, 0x12345}};
    for (const Case &c : cases) {
        ByteBuffer *b = bbuf_alloc(8);
        kmm_write_message_number(b, c.format, 0x12345);
        std::vector<u8> got(bbuf_unread(b));
        bbuf_read(b, got.data(), static_cast<u16>(got.size()));
        EXPECT_EQ(got, c.bytes) << int{c.format};
        bbuf_set_read_pos(b, 0);
        EXPECT_EQ(kmm_read_message_number_field(b, c.format), c.reads) << int{c.format};
        bbuf_free(b);
    }
    // A field cut short by the end of the data reads as 0 and is recorded.
    const u8 one[1] = {0x12};
    ByteBuffer *b = bbuf_create_full(one, 1, BBUF_READ_ONLY);
    evlog_test_clear();
    EXPECT_EQ(kmm_read_message_number_field(b, 0x20), 0u);
    EXPECT_TRUE(evlog_test_seen(KMM_RSI_EVLOG_FIELD));
    bbuf_free(b);
    ByteBuffer *small = bbuf_alloc(1);
    evlog_test_clear();
    kmm_write_message_number(small, 0x30, 1);
    EXPECT_TRUE(evlog_test_seen(KMM_RSI_EVLOG_FIELD));
    bbuf_free(small);
}

}  // namespace
