// tests/otap/otap_holemap_test.cpp: hole maps, their hole ranges, range merging and the
// progress record's bytes. Reading a record back from a file is tested with the file operations
// (otap_files_test), on a booted board.
#include "otap/transfer/otap_holemap.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "platform/byteorder.h"
#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/runtime/fatal_text.h"

namespace {

using Ranges = std::vector<std::pair<u32, u32>>;

Ranges ranges_of(const OtapHoleRange *r) {
    Ranges out;
    for (; r != nullptr; r = r->next) {
        out.emplace_back(r->first, r->last);
    }
    return out;
}

OtapHoleRange *list_of(const Ranges &ranges) {
    OtapHoleRange *head = nullptr;
    OtapHoleRange **tail = &head;
    for (const auto &[first, last] : ranges) {
        *tail = otap_hole_range_new(first, last);
        tail = &(*tail)->next;
    }
    return head;
}

// A map of count blocks with the given blocks present.
OtapHoleMap *map_with(u32 count, std::initializer_list<u32> present) {
    OtapHoleMap *m = otap_holemap_new(count);
    for (u32 b : present) {
        otap_holemap_set(m, b);
    }
    return m;
}

class OtapHoleMapTest : public BaseLibLeakTest {};

TEST_F(OtapHoleMapTest, HolesCountTheClearBitsThroughEveryChange) {
    for (u32 n : {1u, 31u, 32u, 33u, 64u, 65u}) {
        OtapHoleMap *m = otap_holemap_new(n);
        EXPECT_EQ(otap_holemap_word_count(n), (n + 31) / 32);
        EXPECT_EQ(otap_holemap_holes(m), n);
        otap_holemap_set(m, n - 1);
        otap_holemap_set(m, n - 1);  // twice: one hole fewer, not two
        EXPECT_EQ(otap_holemap_holes(m), n - 1);
        EXPECT_EQ(otap_holemap_test(m, n - 1), 1);
        otap_holemap_clear(m, n - 1);
        otap_holemap_clear(m, n - 1);
        EXPECT_EQ(otap_holemap_holes(m), n);
        otap_holemap_fill(m);
        EXPECT_EQ(otap_holemap_holes(m), 0u);
        u32 block = 99;
        EXPECT_EQ(otap_holemap_first_hole(m, &block), 0);
        EXPECT_EQ(block, 0u);
        EXPECT_EQ(otap_holemap_to_ranges(m, 10), nullptr);
        otap_holemap_free(m);
    }
    // A block beyond the map is recorded and changes nothing.
    OtapHoleMap *m = otap_holemap_new(10);
    evlog_test_clear();
    otap_holemap_set(m, 10);
    EXPECT_EQ(last_event_line(), OTAP_HOLEMAP_EVLOG_BLOCK);
    EXPECT_EQ(otap_holemap_holes(m), 10u);
    EXPECT_EQ(otap_holemap_test(m, 10), 0);
    otap_holemap_free(m);
}

TEST_F(OtapHoleMapTest, RangesAndTheFirstHole) {
    OtapHoleMap *m = map_with(10, {3, 7});
    OtapHoleRange *r = otap_holemap_to_ranges(m, 10);
    EXPECT_EQ(ranges_of(r), (Ranges{{0, 2}, {4, 6}, {8, 9}}));
    otap_hole_range_free_list(r);
    // The walk stops once more than max ranges are closed.
    r = otap_holemap_to_ranges(m, 0);
    EXPECT_EQ(ranges_of(r), (Ranges{{0, 2}}));
    otap_hole_range_free_list(r);
    r = otap_holemap_to_ranges(m, 1);
    EXPECT_EQ(ranges_of(r), (Ranges{{0, 2}, {4, 6}}));
    otap_hole_range_free_list(r);
    u32 block = 0;
    otap_holemap_set(m, 0);
    EXPECT_EQ(otap_holemap_first_hole(m, &block), 1);
    EXPECT_EQ(block, 1u);
    otap_holemap_free(m);
    // The scan steps over whole words: the first hole of 100 blocks after 70 present ones.
    OtapHoleMap *big = otap_holemap_new(100);
    for (u32 b = 0; b < 70; ++b) {
        otap_holemap_set(big, b);
    }
    EXPECT_EQ(otap_holemap_first_hole(big, &block), 1);
    EXPECT_EQ(block, 70u);
    otap_holemap_free(big);
}

TEST_F(OtapHoleMapTest, ApplyingAPeersRanges) {
    OtapHoleMap *m = otap_holemap_new(10);
    otap_holemap_fill(m);
    OtapHoleRange *r = list_of({{2, 4}, {3, 6}});
    otap_holemap_clear_ranges(m, r);
    EXPECT_EQ(otap_holemap_holes(m), 5u);
    otap_hole_range_free_list(r);
    // A range reaching past the map (outside input) costs one event and clears up to the end.
    otap_holemap_fill(m);
    evlog_test_clear();
    r = list_of({{8, 0xFFFFF}});
    otap_holemap_clear_ranges(m, r);
    EXPECT_EQ(otap_holemap_holes(m), 2u);
    EXPECT_EQ(evlog_test_count(), 1u);
    otap_hole_range_free_list(r);
    otap_holemap_free(m);
}

TEST_F(OtapHoleMapTest, MergingRangeLists) {
    struct Case {
        Ranges a, b, merged;
    };
    const Case cases[] = {
        {{{0, 6}}, {{5, 9}}, {{0, 9}}},
        {{{0, 3}}, {{8, 9}}, {{0, 3}, {8, 9}}},
        {{{8, 9}}, {{0, 3}}, {{0, 3}, {8, 9}}},
        {{}, {{1, 2}}, {{1, 2}}},
        {{{1, 2}}, {}, {{1, 2}}},
        {{{4, 5}}, {{4, 9}}, {{4, 9}}},                    // a tie takes b's head
        {{{0, 1}, {10, 11}}, {{5, 6}}, {{0, 1}, {5, 6}, {10, 11}}},
        // A folded range is not compared again: the overlap of (0,9) with (3,4) stays.
        {{{0, 2}, {3, 4}}, {{1, 9}}, {{0, 9}, {3, 4}}},
    };
    for (const Case &c : cases) {
        OtapHoleRange *m = otap_hole_range_merge(list_of(c.a), list_of(c.b));
        EXPECT_EQ(ranges_of(m), c.merged);
        otap_hole_range_free_list(m);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(otap_hole_range_merge(nullptr, nullptr), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
}

TEST_F(OtapHoleMapTest, ProgressRecordBytes) {
    OtapTransferDesc *d = otap_xfer_desc_new(0x11223344, 7, 0xABCDEF, 512, 100);
    otap_xfer_desc_set_block(d, 0);
    otap_xfer_desc_set_block(d, 33);
    otap_xfer_desc_set_block(d, 99);
    BufferSegment *chain = nullptr;
    ASSERT_EQ(otap_xfer_desc_serialize(d, &chain), 1);
    ASSERT_EQ(bbuf_chain_length(chain), 42u);  // 26 + 4 words
    std::vector<u8> got(42);
    bbuf_chain_read_at(chain, got.data(), 42, 0);
    bbuf_chain_free(chain);
    const std::vector<u8> expected = {
        0x11, 0x22, 0x33, 0x44, 0, 0, 0, 100, 0x02, 0x00, 0, 0xAB, 0xCD, 0xEF, 0, 0, 0, 7,
        0, 0, 0, 100, 0, 0, 0, 97,
        0, 0, 0, 0x01,  0, 0, 0, 0x02,  0, 0, 0, 0,  0, 0, 0, 0x08};
    EXPECT_EQ(got, expected);
    otap_xfer_desc_free(d);
    // An empty map appends nothing after the head.
    OtapTransferDesc *empty = otap_xfer_desc_new(1, 0, 0, 512, 0);
    chain = nullptr;
    EXPECT_EQ(otap_xfer_desc_serialize(empty, &chain), 0);
    EXPECT_EQ(bbuf_chain_length(chain), OTAP_PROGRESS_HEAD_BYTES);
    bbuf_chain_free(chain);
    otap_xfer_desc_free(empty);
}

}  // namespace
