// tests/features/txpath_test.cpp: the in-band data path's single owner and its table, frame
// delivery into the owner's buffer, the whitening cursors and the two check words.
#include "features/signalling/txpath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/byteorder.h"
#include "tests/board/board_layer_fixture.h"

namespace {

u32 g_calls[11];
void more(void) { ++g_calls[0]; }
void done(void) { ++g_calls[1]; }
void frame(void) { ++g_calls[2]; }
void start(void) { ++g_calls[4]; }
u32 stop(void) {
    ++g_calls[5];
    return 0x55;
}

TxPathTable table_with(TxPathRxBuffer *buffer) {
    TxPathTable t{};
    t.tx_more = more;
    t.tx_done = done;
    t.frame = frame;
    t.rx_buffer = buffer;
    t.tx_start = start;
    t.tx_stop = stop;
    return t;
}

class TxPathTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        board_txpath_reset_for_tests();
        std::memset(g_calls, 0, sizeof g_calls);
    }
    // A posted frame: the record's big-endian count and words, zero-filled to 14 bytes.
    static void deliver(std::vector<u16> words, u16 count_bytes) {
        u8 p[TXPATH_FRAME_POST_BYTES] = {};
        be16_put(p, count_bytes);
        for (size_t i = 0; i < words.size() && i < 6; ++i) {
            be16_put(p + 2 + 2 * i, words[i]);
        }
        board_frame_deliver(p);
    }
};

}  // namespace

TEST(TxPathOwner, OneOwnerAtATime) {
    board_txpath_reset_for_tests();
    TxPathRxBuffer buffer{0, 1, nullptr};
    const TxPathTable t = table_with(&buffer);

    EXPECT_EQ(board_txpath_claim(0, &t), 0u) << "owner 0 on a free table";
    EXPECT_EQ(board_txpath_owner(), 0u);

    ASSERT_EQ(board_txpath_claim(TXPATH_OWNER_BURST, &t), 1u);
    EXPECT_EQ(board_txpath_claim(TXPATH_OWNER_VDATA, nullptr), 0u) << "another owner holds it";
    EXPECT_EQ(board_txpath_view_for_tests().table.tx_more, more) << "entries untouched";
    EXPECT_EQ(board_txpath_release(TXPATH_OWNER_VDATA), TXPATH_OWNER_VDATA);
    EXPECT_EQ(board_txpath_owner(), TXPATH_OWNER_BURST) << "a release by another id does nothing";

    EXPECT_EQ(board_txpath_tx_stop(), 0x55u);
    ASSERT_EQ(board_txpath_claim(TXPATH_OWNER_BURST, nullptr), 1u) << "the owner clears its entries";
    EXPECT_EQ(board_txpath_owner(), TXPATH_OWNER_BURST);
    EXPECT_EQ(board_txpath_tx_stop(), 0u) << "an empty slot answers 0";
    EXPECT_EQ(board_txpath_rx_close(), 0u);
    board_txpath_tx_more();  // null slots do nothing
    board_txpath_rx_end();

    board_txpath_release(TXPATH_OWNER_BURST);
    EXPECT_EQ(board_txpath_owner(), 0u);
    EXPECT_EQ(board_txpath_claim(TXPATH_OWNER_VDATA, &t), 1u);
}

TEST_F(TxPathTest, FramesReachTheOwnersBufferWithinItsCapacity) {
    u16 words[4] = {};
    TxPathRxBuffer buffer{0, 4, words};
    const TxPathTable t = table_with(&buffer);
    ASSERT_EQ(board_txpath_claim(TXPATH_OWNER_VDATA, &t), 1u);

    deliver({0x99A7}, 2);
    EXPECT_EQ(buffer.count, 1u);
    EXPECT_EQ(words[0], 0x99A7);
    EXPECT_EQ(g_calls[2], 1u);

    deliver({1, 2, 3, 4}, 8);
    EXPECT_EQ(buffer.count, 4u);
    EXPECT_EQ(words[3], 4u);
    EXPECT_FALSE(recorded(TXPATH_EVLOG_FRAME_SIZE));

    deliver({9, 8, 7, 6, 5, 4}, 12);
    EXPECT_EQ(buffer.count, 4u) << "cut to the owner's capacity";
    EXPECT_EQ(words[0], 9u);
    EXPECT_EQ(words[3], 6u);
    EXPECT_TRUE(recorded(TXPATH_EVLOG_FRAME_SIZE));

    // Forwarding with no console port: nothing is written and the owner still gets the frame.
    board_frame_forward_enable();
    deliver({0x1234}, 2);
    EXPECT_EQ(g_calls[2], 4u);
    EXPECT_EQ(words[0], 0x1234);
    board_frame_forward_disable();

    // No buffer, or no frame slot: nothing is stored.
    board_txpath_claim(TXPATH_OWNER_VDATA, nullptr);
    deliver({0x4321}, 2);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(g_calls[2], 4u);
}

TEST_F(TxPathTest, ARecordWithoutItsCountIsDropped) {
    board_dsp_frame_post(74, nullptr, 0);
    EXPECT_TRUE(recorded(TXPATH_EVLOG_NULL_FRAME));
}

TEST(TxPathWhitening, CursorsWrapAndRunApart) {
    board_txpath_reset_for_tests();
    std::vector<u16> sent;
    for (u32 i = 0; i < TXPATH_WHITEN_WORDS; ++i) {
        sent.push_back(board_whiten_tx(static_cast<u16>(i)));
    }
    EXPECT_EQ(board_txpath_view_for_tests().whiten_tx_cursor, 0u) << "back at 0 after 147 words";
    EXPECT_EQ(board_txpath_view_for_tests().whiten_rx_cursor, 0u) << "the receive cursor stays";
    // The receiver undoes the sequence with its own cursor.
    for (u32 i = 0; i < TXPATH_WHITEN_WORDS; ++i) {
        ASSERT_EQ(board_whiten_rx(sent[i]), static_cast<u16>(i)) << i;
    }
    // A reset starts the sequence again.
    const u16 first = board_whiten_tx(0);
    board_whiten_tx_reset();
    EXPECT_EQ(board_whiten_tx(0), first);
    EXPECT_NE(board_whiten_tx(0), first) << "consecutive sequence words differ";
}

TEST(TxPathCheckWords, Crc16UsbKnownAnswer) {
    const char *text = "123456789";
    EXPECT_EQ(board_crc16_usb(reinterpret_cast<const u8 *>(text), 9), 0xC8B4);
    EXPECT_EQ(board_crc16_usb(nullptr, 0), 0x0000) << "0xFFFF XOR 0xFFFF";
}

// The check word against a long division written out bit by bit: the 15-bit remainder of the
// message times x^15 by x^15 + 0x6815, XOR 1, and even parity over all bits.
TEST(TxPathCheckWords, Crc15ParityAgainstLongDivision) {
    std::mt19937 rng(7);
    for (u32 count : {1u, 3u, 4u, 23u}) {
        for (u32 trial = 0; trial < 20; ++trial) {
            std::vector<u16> words(count);
            for (u16 &w : words) {
                w = static_cast<u16>(rng());
            }
            std::vector<u8> bits;
            for (u16 w : words) {
                for (int b = 15; b >= 0; --b) {
                    bits.push_back(static_cast<u8>((w >> b) & 1));
                }
            }
            std::vector<u8> r = bits;
            r.resize(bits.size() + 15, 0);
            const u32 poly = 0x8000 | 0x6815;  // x^15 + ...
            for (size_t i = 0; i < bits.size(); ++i) {
                if (r[i] != 0) {
                    for (int k = 0; k < 16; ++k) {
                        r[i + static_cast<size_t>(k)] ^= static_cast<u8>((poly >> (15 - k)) & 1);
                    }
                }
            }
            u16 crc = 0;
            for (size_t i = bits.size(); i < r.size(); ++i) {
                crc = static_cast<u16>(crc << 1 | r[i]);
            }
            crc ^= 1;
            u32 ones = 0;
            for (u8 b : bits) {
                ones += b;
            }
            for (int b = 0; b < 15; ++b) {
                ones += (crc >> b) & 1u;
            }
            const u16 expected = static_cast<u16>(crc << 1 | (ones & 1u));
            ASSERT_EQ(board_crc15_parity(words.data(), count), expected) << count << " " << trial;
        }
    }
}
