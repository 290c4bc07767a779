// tests/features/vdata_frame_test.cpp: the frames of the framed data path (word lists, prepared
// blocks, serial-port frames) and the receive framer, with a round trip of random blocks through
// the framer into the message service's check-word test.
#include "features/signalling/vdata_frame.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "features/signalling/txpath.h"
#include "services/tmsg.h"

namespace {

constexpr u16 SYNC = 0x3B28;

u16 crc_of(const std::vector<u16> &w, size_t from, size_t n) {
    return board_crc15_parity(w.data() + from, static_cast<u32>(n));
}

TEST(VdataFrame, HundredByteWordListGoesAsThreeFramesOf23And23And6Words) {
    std::vector<u16> list(50);
    for (u32 i = 0; i < list.size(); ++i) {
        list[i] = static_cast<u16>(0x1000 + 2 * i);  // bit 0 clear
    }
    std::vector<u16> out(100);
    const u32 n = feat_vdata_frame_word_list(list.data(), 100, SYNC, out.data(), 100);
    ASSERT_EQ(n, 1u + 26 + 26 + 9);
    EXPECT_EQ(out[0], VDATA_FILL_WORD);
    struct Frame {
        size_t at;
        u16 length;
        std::vector<u16> data;
    };
    std::vector<u16> f2 = {static_cast<u16>(list[0] | 1)};
    f2.insert(f2.end(), list.begin() + 23, list.begin() + 45);
    std::vector<u16> f3 = {static_cast<u16>(list[0] | 1)};
    f3.insert(f3.end(), list.begin() + 45, list.end());
    const Frame frames[] = {{1, 46, std::vector<u16>(list.begin(), list.begin() + 23)},
                            {27, 46, f2},
                            {53, 12, f3}};
    for (const Frame &f : frames) {
        SCOPED_TRACE(f.at);
        EXPECT_EQ(out[f.at], SYNC);
        EXPECT_EQ(out[f.at + 1], f.length);
        EXPECT_EQ(std::vector<u16>(out.begin() + f.at + 2, out.begin() + f.at + 2 + f.data.size()),
                  f.data);
        const size_t check = f.at + 2 + f.data.size();
        EXPECT_EQ(out[check], crc_of(out, f.at + 1, f.data.size() + 1));
    }

    // A list that fills one frame exactly opens no second one; an odd length pads with 0x55.
    EXPECT_EQ(feat_vdata_frame_word_list(list.data(), 46, SYNC, out.data(), 100), 1u + 26);
    const u16 odd[] = {0x4142, 0x4344, 0x4500};
    ASSERT_EQ(feat_vdata_frame_word_list(odd, 5, SYNC, out.data(), 100), 1u + 6);
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(out[5], 0x4555);
    EXPECT_EQ(feat_vdata_frame_word_list(list.data(), 100, SYNC, out.data(), 61), 0u)
        << "too small an area frames nothing";
}

TEST(VdataFrame, ByteBlockWithAndWithoutTheCheckWord) {
    const u8 block[] = {1, 2, 3, 4, 5};
    std::vector<u16> out(16);
    ASSERT_EQ(feat_vdata_frame_block(block, 5, SYNC, true, out.data(), 16), 7u);
    EXPECT_EQ(std::vector<u16>(out.begin(), out.begin() + 6),
              (std::vector<u16>{VDATA_FILL_WORD, SYNC, 5, 0x0102, 0x0304, 0x0555}));
    EXPECT_EQ(out[6], crc_of(out, 2, 4));
    ASSERT_EQ(feat_vdata_frame_block(block, 5, SYNC, false, out.data(), 16), 7u);
    EXPECT_EQ(out[6], 0);
}

TEST(VdataFrame, SerialPortFramesFirstSixteenThenFortySixBytesAndTwoZeroWords) {
    EXPECT_EQ(feat_vdata_port_frame_length(100, true), 16u);
    EXPECT_EQ(feat_vdata_port_frame_length(100, false), 46u);
    EXPECT_EQ(feat_vdata_port_frame_length(7, false), 7u);
    const u8 bytes[] = {'a', 'b', 'c'};
    std::vector<u16> out(8);
    ASSERT_EQ(feat_vdata_frame_port(bytes, 3, SYNC, out.data(), 8), 7u);
    EXPECT_EQ(std::vector<u16>(out.begin(), out.begin() + 7),
              (std::vector<u16>{VDATA_FILL_WORD, SYNC, 3, 0x6162, 0x6355, 0, 0}));
    EXPECT_EQ(feat_vdata_frame_port(bytes, 3, SYNC, out.data(), 6), 0u);
}

TEST(VdataFrame, ReceiverHuntsTakesALengthOfAtMost46AndReportsItsEnd) {
    std::vector<u16> buffer(30);
    VdataRxFramer f{};
    feat_vdata_rx_init(&f, SYNC, 0, buffer.data(), 30);
    EXPECT_EQ(feat_vdata_rx_step(&f, VDATA_FILL_WORD), VDATA_RX_BURST_END);
    EXPECT_EQ(feat_vdata_rx_step(&f, 0x99A7), VDATA_RX_BURST_END) << "no alternate sync set";
    EXPECT_EQ(feat_vdata_rx_step(&f, SYNC), VDATA_RX_NONE);
    EXPECT_EQ(feat_vdata_rx_step(&f, 47), VDATA_RX_BURST_END);
    EXPECT_EQ(f.state, VDATA_RX_HUNT);

    EXPECT_EQ(feat_vdata_rx_step(&f, SYNC), VDATA_RX_NONE);
    EXPECT_EQ(feat_vdata_rx_step(&f, 3), VDATA_RX_STARTED);
    EXPECT_EQ(feat_vdata_rx_step(&f, 0x6162), VDATA_RX_NONE);
    EXPECT_EQ(feat_vdata_rx_step(&f, 0x6355), VDATA_RX_NONE);
    EXPECT_EQ(feat_vdata_rx_step(&f, 0x1234), VDATA_RX_COMPLETE);
    EXPECT_EQ(f.count, 5u);

    // The alternate sync word starts a frame once set; a frame past the buffer overflows.
    std::vector<u16> small(4);
    feat_vdata_rx_init(&f, SYNC, 0x99A7, small.data(), 4);
    EXPECT_EQ(feat_vdata_rx_step(&f, 0x99A7), VDATA_RX_NONE);
    EXPECT_EQ(feat_vdata_rx_step(&f, 46), VDATA_RX_STARTED);
    EXPECT_EQ(feat_vdata_rx_step(&f, 1), VDATA_RX_NONE);
    EXPECT_EQ(feat_vdata_rx_step(&f, 2), VDATA_RX_NONE);
    EXPECT_EQ(feat_vdata_rx_step(&f, 3), VDATA_RX_OVERFLOW);
    EXPECT_EQ(f.state, VDATA_RX_HUNT);
}

// Random blocks framed with their check word, received word by word: the received block (from
// the length word) passes the message service's check, and one flipped bit fails it.
TEST(VdataFrame, RandomBlocksSurviveTheRoundTripIntoTheCheckWordTest) {
    std::mt19937 rng(1200);
    for (u32 trial = 0; trial < 200; ++trial) {
        std::vector<u8> block(1 + rng() % VDATA_FRAME_BYTES_MAX);
        for (u8 &b : block) {
            b = static_cast<u8>(rng());
        }
        std::vector<u16> out(40);
        const u32 n = feat_vdata_frame_block(block.data(), static_cast<u32>(block.size()), SYNC,
                                             true, out.data(), 40);
        ASSERT_GT(n, 0u);
        std::vector<u16> rx(40);
        VdataRxFramer f{};
        feat_vdata_rx_init(&f, SYNC, 0, rx.data(), 40);
        VdataRxEvent last = VDATA_RX_NONE;
        for (u32 i = 0; i < n; ++i) {
            last = feat_vdata_rx_step(&f, out[i]);
        }
        ASSERT_EQ(last, VDATA_RX_COMPLETE) << trial;
        ASSERT_EQ(f.count, n - 1);
        EXPECT_EQ(tmsg_block_crc_ok(rx.data() + 1, f.count - 1), 1u) << trial;
        rx[2 + rng() % ((block.size() + 1) / 2)] ^= static_cast<u16>(1u << (rng() % 16));
        EXPECT_EQ(tmsg_block_crc_ok(rx.data() + 1, f.count - 1), 0u) << trial;
    }
}

}  // namespace
