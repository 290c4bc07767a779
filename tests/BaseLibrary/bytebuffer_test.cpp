// tests/BaseLibrary/bytebuffer_test.cpp: the chained byte buffer: bounded sequential access and
// its counts, big-endian words, chains of segments, and the three grades of failure.
#include "BaseLibrary/bytebuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "tests/BaseLibrary/baselib_fixture.h"
#include "storage/evlog.h"
#include "hooks/heap.h"
#include "tests/runtime/fatal_text.h"

namespace {

std::vector<u8> iota_bytes(size_t n, u8 first = 1) {
    std::vector<u8> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

std::vector<u8> contents(ByteBuffer *b) {
    std::vector<u8> out(bbuf_size(b));
    EXPECT_EQ(bbuf_peek(b, 0, out.data(), static_cast<u16>(out.size())), out.size());
    return out;
}

// Every test ends with the heap where it began: segments, storage and cursors are all freed.
class ByteBufferTest : public BaseLibLeakTest {
  protected:
    // A chain of segments of the given lengths over storage of the test, filled 1, 2, 3, ...
    ByteBuffer *chain_of(std::vector<u16> lengths, u32 owner = BBUF_BORROWED) {
        u8 next = 1;
        ByteBuffer *b = nullptr;
        for (u16 len : lengths) {
            storage_.emplace_back(len);
            for (u8 &c : storage_.back()) {
                c = next++;
            }
            if (b == nullptr) {
                b = bbuf_create_full(storage_.back().data(), len, owner);
            } else {
                EXPECT_NE(bbuf_append_segment(b, storage_.back().data(), len, owner), nullptr);
                EXPECT_TRUE(bbuf_set_write_pos(b, bbuf_size(b)));
                EXPECT_TRUE(bbuf_set_unread(b, bbuf_size(b)));
            }
        }
        return b;
    }

    std::vector<std::vector<u8>> storage_;
};

TEST_F(ByteBufferTest, ReadsAreBoundedByTheEndOfTheChain) {
    const std::vector<u8> data = iota_bytes(10);
    ByteBuffer *b = bbuf_create_full(data.data(), 10, BBUF_READ_ONLY);
    u8 out[4];
    EXPECT_EQ(bbuf_read(b, out, 4), 4);
    EXPECT_EQ(bbuf_read(b, out, 4), 4);
    EXPECT_EQ(bbuf_read(b, out, 4), 2);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 10);
    EXPECT_EQ(bbuf_unread(b), 0);
    EXPECT_EQ(bbuf_read_pos(b), 10);
    EXPECT_EQ(bbuf_read(b, out, 4), 0);
    bbuf_free(b);
}

TEST_F(ByteBufferTest, WritesStopAtTheEndOfTheChain) {
    ByteBuffer *b = bbuf_alloc(8);
    const std::vector<u8> data = iota_bytes(12);
    EXPECT_EQ(bbuf_write(b, data.data(), 12), 8);
    EXPECT_EQ(bbuf_unread(b), 8);
    EXPECT_EQ(bbuf_write_byte(b, 0xEE), 0);
    EXPECT_EQ(contents(b), iota_bytes(8));
    bbuf_free(b);
}

// After part of a buffer has been read, the room left is what lies behind the write position,
// not the total less the unread count; and the unread count never wraps below zero.
TEST_F(ByteBufferTest, CountsStayTrueAfterMixedReadsAndWrites) {
    ByteBuffer *b = bbuf_alloc(8);
    const std::vector<u8> data = iota_bytes(6);
    u8 out[8] = {};
    ASSERT_EQ(bbuf_write(b, data.data(), 6), 6);
    ASSERT_EQ(bbuf_read(b, out, 4), 4);
    EXPECT_EQ(bbuf_unread(b), 2);
    EXPECT_EQ(bbuf_write(b, data.data(), 6), 2);  // positions 6 and 7 only
    EXPECT_EQ(bbuf_unread(b), 4);
    const u16 words[2] = {0xAAAA, 0xBBBB};
    EXPECT_EQ(bbuf_write_u16s(b, words, 4), 0);
    const u32 word = 0xCCCCCCCC;
    EXPECT_EQ(bbuf_write_u32s(b, &word, 4), 0);
    EXPECT_EQ(bbuf_unread(b), 4);

    // Reading runs to the end of the chain even where less was counted as unread.
    ASSERT_TRUE(bbuf_set_unread(b, 1));
    EXPECT_EQ(bbuf_read(b, out, 8), 4);
    EXPECT_EQ(bbuf_unread(b), 0);
    bbuf_free(b);
}

TEST_F(ByteBufferTest, WordsAreBigEndianWithPartialLastWords) {
    ByteBuffer *b = bbuf_alloc(8);
    const u16 in16[2] = {0x1234, 0x5678};
    EXPECT_EQ(bbuf_write_u16s(b, in16, 3), 3);
    EXPECT_EQ(contents(b), (std::vector<u8>{0x12, 0x34, 0x56, 0, 0, 0, 0, 0}));
    u16 out16[2] = {0xFFFF, 0xFFFF};
    EXPECT_EQ(bbuf_read_u16s(b, out16, 3), 3);
    EXPECT_EQ(out16[0], 0x1234);
    EXPECT_EQ(out16[1], 0x5600);
    bbuf_free(b);

    const std::vector<u8> bytes = {1, 2, 3, 4, 5, 6};
    b = bbuf_create_full(bytes.data(), 6, BBUF_READ_ONLY);
    u32 out32[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(bbuf_read_u32s(b, out32, 6), 6);
    EXPECT_EQ(out32[0], 0x01020304u);
    EXPECT_EQ(out32[1], 0x05060000u);
    bbuf_free(b);

    b = bbuf_alloc(7);
    const u32 in32[2] = {0xDEADBEEF, 0x01234567};
    EXPECT_EQ(bbuf_write_u32s(b, in32, 7), 7);
    EXPECT_EQ(contents(b), (std::vector<u8>{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45}));
    // Word reads stop at the unread count.
    ASSERT_TRUE(bbuf_set_unread(b, 5));
    EXPECT_EQ(bbuf_read_u32s(b, out32, 7), 5);
    EXPECT_EQ(out32[1], 0x01000000u);
    bbuf_free(b);
}

TEST_F(ByteBufferTest, WordsAtAnOffsetAcrossSegments) {
    ByteBuffer *b = chain_of({3, 5, 2});
    const u16 words[3] = {0xA1B2, 0xC3D4, 0xE5F6};
    EXPECT_EQ(bbuf_write_u16s_at(b, 2, words, 5), 1);
    EXPECT_EQ(contents(b), (std::vector<u8>{1, 2, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 8, 9, 10}));
    EXPECT_EQ(bbuf_write_u16s_at(b, 6, words, 5), 0);  // 6 + 5 passes the 10 bytes
    EXPECT_EQ(contents(b)[6], 0xE5);
    u16 out[3] = {};
    EXPECT_EQ(bbuf_peek_u16s_at(b, 7, out, 6), 3);
    EXPECT_EQ(out[0], 0x0809);
    EXPECT_EQ(out[1], 0x0A00);
    EXPECT_EQ(bbuf_peek_u16s_at(b, 10, out, 2), 0);
    EXPECT_EQ(bbuf_peek_u16s_at(b, 11, out, 2), 0);
    EXPECT_EQ(bbuf_read_pos(b), 0);  // positions unchanged
    bbuf_free(b);
}

TEST_F(ByteBufferTest, SettersTakeValuesUpToTheTotal) {
    ByteBuffer *b = bbuf_alloc(20);
    const std::vector<std::pair<std::function<int(ByteBuffer *, u16)>, const char *>> setters = {
        {bbuf_set_read_pos, "read_pos"},
        {bbuf_set_write_pos, "write_pos"},
        {bbuf_set_unread, "unread"},
    };
    for (const auto &[set, name] : setters) {
        SCOPED_TRACE(name);
        EXPECT_EQ(set(b, 20), 1);
        EXPECT_EQ(set(b, 21), 0);
        EXPECT_EQ(set(b, 0xFFFF), 0);
    }
    EXPECT_EQ(bbuf_read_pos(b), 20);
    EXPECT_EQ(bbuf_unread(b), 20);
    bbuf_free(b);
}

TEST_F(ByteBufferTest, PeekSpansSegmentsAndDroppingCopiesTheCutSegment) {
    ByteBuffer *b = chain_of({3, 5, 2});
    EXPECT_EQ(bbuf_size(b), 10);
    u8 out[10] = {};
    EXPECT_EQ(bbuf_peek(b, 2, out, 6), 6);
    EXPECT_EQ(std::vector<u8>(out, out + 6), (std::vector<u8>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(bbuf_peek_at(b, out, 6, 7), 3);
    EXPECT_EQ(bbuf_peek(b, 10, out, 1), 0);
    EXPECT_EQ(bbuf_peek(b, 11, out, 1), 0);

    ASSERT_EQ(bbuf_read(b, out, 5), 5);
    bbuf_drop_front(b, 4);
    BufferSegment *first = b->chain;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->seg_len, 4);
    EXPECT_EQ(first->chain_len, 6);
    EXPECT_EQ(first->owner, BBUF_OWNED);  // a copy of the 4 bytes left of the 5-byte segment
    EXPECT_NE(first->data, storage_[1].data() + 1);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->data, storage_[2].data());  // the last segment is kept as it was
    EXPECT_EQ(first->next->chain_len, 2);
    EXPECT_EQ(contents(b), (std::vector<u8>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(bbuf_read_pos(b), 1);
    EXPECT_EQ(bbuf_unread(b), 1);
    EXPECT_EQ(b->write_pos, 6);
    bbuf_validate(b, 1, 0);

    // Dropping on a segment boundary keeps the next segment; dropping too much drops all.
    bbuf_drop_front(b, 4);
    EXPECT_EQ(b->chain->data, storage_[2].data());
    EXPECT_EQ(bbuf_read_pos(b), 0);
    bbuf_drop_front(b, 9);
    EXPECT_EQ(evlog_test_last(0)->aux1, 9u);
    EXPECT_EQ(bbuf_size(b), 0);
    EXPECT_EQ(bbuf_write(b, out, 1), 0);
    bbuf_free(b);
}

TEST_F(ByteBufferTest, PrependAndAppendGrowTheChain) {
    const std::vector<u8> body = {10, 11, 12};
    const std::vector<u8> head = {1, 2};
    const std::vector<u8> tail = {20, 21, 22, 23};
    ByteBuffer *b = bbuf_create_full(body.data(), 3, BBUF_READ_ONLY);
    u8 first = 0;
    ASSERT_EQ(bbuf_read(b, &first, 1), 1);
    EXPECT_EQ(bbuf_prepend(b, head.data(), 2, BBUF_READ_ONLY), 1);
    EXPECT_EQ(b->write_pos, 5);
    EXPECT_EQ(bbuf_unread(b), 4);
    EXPECT_EQ(bbuf_append_segment(b, tail.data(), 4, BBUF_READ_ONLY), b->chain);
    EXPECT_EQ(b->write_pos, 5);
    EXPECT_EQ(contents(b), (std::vector<u8>{1, 2, 10, 11, 12, 20, 21, 22, 23}));
    bbuf_validate(b, 1, 0);

    // A chain never passes 65,535 bytes: the request is refused and recorded.
    std::vector<u8> big(0xFFFF - 9);
    EXPECT_NE(bbuf_append_segment(b, big.data(), static_cast<u16>(big.size()), BBUF_READ_ONLY),
              nullptr);
    EXPECT_EQ(bbuf_size(b), 0xFFFF);
    EXPECT_EQ(bbuf_append_segment(b, tail.data(), 1, BBUF_READ_ONLY), nullptr);
    EXPECT_EQ(bbuf_prepend(b, head.data(), 1, BBUF_READ_ONLY), 0);
    EXPECT_EQ(bbuf_size(b), 0xFFFF);
    bbuf_free(b);
}

TEST_F(ByteBufferTest, OwnedSegmentsAreFreedWithTheBuffer) {
    u8 *owned = static_cast<u8 *>(mem_alloc(16));
    ByteBuffer *b = bbuf_create_full(owned, 16, 7);  // an unknown kind means owned
    EXPECT_EQ(b->chain->owner, BBUF_OWNED);
    bbuf_chain_append(b->chain, bbuf_seg_create_copy("abc", 3));
    EXPECT_EQ(bbuf_chain_length(b->chain), 19);
    bbuf_free(b);  // the fixture's heap check sees both blocks go
    bbuf_free(nullptr);
}

TEST_F(ByteBufferTest, RemoveClosesTheGapInOneSegment) {
    struct Case {
        const char *name;
        u16 write_pos, read_pos, unread;
        u16 offset, n;
        int result;
        std::vector<u8> head;  // the first bytes afterwards
        u16 write_after, read_after, unread_after;
    };
    const Case cases[] = {
        {"middle", 10, 2, 8, 3, 4, 1, {1, 2, 3, 8, 9, 10}, 6, 2, 4},
        {"read position beyond", 10, 9, 1, 0, 5, 1, {6, 7, 8, 9, 10}, 5, 5, 0},
        {"write position 0", 0, 0, 0, 8, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 8, 0, 0},
        {"to the end", 10, 0, 10, 7, 3, 1, {1, 2, 3, 4, 5, 6, 7}, 7, 0, 7},
        {"past the end", 10, 0, 10, 8, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, 0, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> data = iota_bytes(10);
        ByteBuffer *b = bbuf_create_empty(data.data(), 10, BBUF_BORROWED);
        b->write_pos = c.write_pos;
        b->read_pos = c.read_pos;
        b->unread = c.unread;
        EXPECT_EQ(bbuf_remove(b, c.offset, c.n), c.result);
        EXPECT_EQ(std::vector<u8>(data.begin(), data.begin() + c.head.size()), c.head);
        EXPECT_EQ(b->write_pos, c.write_after);
        EXPECT_EQ(b->read_pos, c.read_after);
        EXPECT_EQ(b->unread, c.unread_after);
        EXPECT_EQ(bbuf_size(b), 10);  // lengths do not change
        bbuf_free(b);
    }
}

// Cutting the end shortens the one segment: reads stop at the new end, and positions and the
// unread count beyond it come down to it; a cut longer than the buffer, or of a chain, is refused.
TEST_F(ByteBufferTest, CutEndShortensTheBufferSoReadsStopThere) {
    std::vector<u8> data = iota_bytes(10);
    ByteBuffer *b = bbuf_create_full(data.data(), 10, BBUF_BORROWED);
    u8 out[10] = {};
    ASSERT_EQ(bbuf_read(b, out, 4), 4);
    EXPECT_EQ(bbuf_cut_end(b, 11), 0);
    EXPECT_EQ(bbuf_size(b), 10);
    EXPECT_EQ(bbuf_cut_end(b, 3), 1);
    EXPECT_EQ(bbuf_size(b), 7);
    EXPECT_EQ(bbuf_unread(b), 3);
    EXPECT_EQ(bbuf_read(b, out, 10), 3) << "the read stops at the new end";
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(bbuf_cut_end(b, 5), 1);
    EXPECT_EQ(bbuf_read_pos(b), 2);
    EXPECT_EQ(bbuf_unread(b), 0);
    bbuf_chain_append(b->chain, bbuf_seg_create_copy("abc", 3));
    EXPECT_EQ(bbuf_cut_end(b, 1), 0) << "a chain";
    EXPECT_EQ(bbuf_cut_end(nullptr, 1), 0);
    bbuf_free(b);
}

TEST_F(ByteBufferTest, ANullBufferIsRecordedAtTheOperationsLineAndRefused) {
    u8 out[4] = {};
    u16 words[2] = {};
    const struct {
        std::function<u32()> op;
        s32 line;
    } cases[] = {
        {[&] { return bbuf_write(nullptr, out, 4); }, BBUF_EVLOG_WRITE},
        {[&] { return bbuf_read(nullptr, out, 4); }, BBUF_EVLOG_READ},
        {[&] { return bbuf_read_pos_raw(nullptr, out, 4); }, BBUF_EVLOG_READ_POS_RAW},
        {[&] { return bbuf_peek(nullptr, 0, out, 4); }, BBUF_EVLOG_PEEK},
        {[&] { return bbuf_peek_at(nullptr, out, 4, 0); }, BBUF_EVLOG_PEEK_AT},
        {[&] { return static_cast<u32>(bbuf_write_at(nullptr, 0, out, 4)); }, BBUF_EVLOG_WRITE_AT},
        {[&] { return static_cast<u32>(bbuf_write_byte(nullptr, 1)); }, BBUF_EVLOG_WRITE_BYTE},
        {[&] { return bbuf_read_u16s(nullptr, words, 4); }, BBUF_EVLOG_READ_U16S},
        {[&] { return bbuf_write_u16s(nullptr, words, 4); }, BBUF_EVLOG_WRITE_U16S},
        {[&] { return static_cast<u32>(bbuf_remove(nullptr, 0, 1)); }, BBUF_EVLOG_REMOVE},
        {[&] { return static_cast<u32>(bbuf_set_read_pos(nullptr, 0)); }, BBUF_EVLOG_SET_READ_POS},
        {[&] { return bbuf_unread(nullptr); }, BBUF_EVLOG_UNREAD},
        {[&] { return bbuf_chain_length(nullptr); }, BBUF_EVLOG_CHAIN_LENGTH},
        {[&] { return bbuf_chain_read_at(nullptr, out, 4, 0); }, BBUF_EVLOG_CHAIN_READ_AT},
        {[&] {
             bbuf_reset(nullptr);
             return 0u;
         },
         BBUF_EVLOG_RESET},
        {[&] {
             bbuf_drop_front(nullptr, 1);
             return 0u;
         },
         BBUF_EVLOG_DROP_FRONT},
        {[&] { return bbuf_validate(nullptr, 1, 0); }, BBUF_EVLOG_VALIDATE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const u32 before = evlog_test_count();
        EXPECT_EQ(c.op(), 0u);
        ASSERT_EQ(evlog_test_count(), before + 1);
        EXPECT_EQ(evlog_test_last(0)->line, c.line);
    }
}

TEST_F(ByteBufferTest, WritingIntoReadOnlyStorageIsFatal) {
    ByteBuffer *b = chain_of({3, 5, 2});
    b->chain->next->owner = BBUF_READ_ONLY;
    const u8 data[4] = {};
    EXPECT_EQ(bbuf_write_at(b, 0, data, 3), 1);  // the first segment alone is writable
    EXPECT_EXIT(bbuf_write_at(b, 1, data, 4), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
    EXPECT_EXIT(bbuf_remove(bbuf_create_full(data, 4, BBUF_READ_ONLY), 0, 1),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
    bbuf_free(b);
}

// Read-only storage is only a fault when a byte would be written into it or moved within it.
TEST_F(ByteBufferTest, NothingWrittenOrMovedInReadOnlyStorageIsNoFault) {
    ByteBuffer *b = chain_of({3, 0, 2});
    b->chain->next->owner = BBUF_READ_ONLY;  // empty
    const u8 data[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    EXPECT_EQ(bbuf_write_at(b, 1, data, 4), 1);
    EXPECT_EQ(contents(b), (std::vector<u8>{1, 0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_EQ(bbuf_write_at_raw(b, data, 3, 2), 3);
    EXPECT_EQ(contents(b), (std::vector<u8>{1, 0xA1, 0xA1, 0xA2, 0xA3}));
    bbuf_free(b);

    for (const u16 write_pos : {u16{4}, u16{0}}) {
        SCOPED_TRACE(write_pos);
        const u8 stored[4] = {1, 2, 3, 4};
        ByteBuffer *ro = bbuf_create_full(stored, 4, BBUF_READ_ONLY);
        ro->write_pos = write_pos;
        ro->read_pos = 1;
        ro->unread = 3;
        for (const u16 offset : {u16{0}, u16{2}, u16{4}}) {
            EXPECT_EQ(bbuf_remove(ro, offset, 0), 1) << offset;
        }
        EXPECT_EQ(bbuf_remove(ro, 5, 0), 0);  // beyond the total
        EXPECT_EQ(contents(ro), (std::vector<u8>{1, 2, 3, 4}));
        EXPECT_EQ(ro->write_pos, write_pos);
        EXPECT_EQ(ro->read_pos, 1);
        EXPECT_EQ(ro->unread, 3);
        bbuf_free(ro);
    }
}

TEST_F(ByteBufferTest, ABrokenSegmentIsFatal) {
    ByteBuffer *b = bbuf_alloc(4);
    b->chain->chain_len = 3;  // below its own length
    u8 out[4];
    EXPECT_EXIT(bbuf_read(b, out, 1), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
    b->chain->chain_len = 4;
    BufferSegment *first = b->chain;
    b->chain = nullptr;
    EXPECT_EXIT(bbuf_size(b), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
    b->chain = first;
    bbuf_free(b);
}

}  // namespace
