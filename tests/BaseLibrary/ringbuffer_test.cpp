// tests/BaseLibrary/ringbuffer_test.cpp: the byte ring: its capacity, wrapping at the end of the
// storage, its checks, and a long random run against a plain queue.
#include "BaseLibrary/ringbuffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "tests/BaseLibrary/baselib_fixture.h"
#include "hooks/heap.h"
#include "tests/runtime/fatal_text.h"

namespace {

class RingBufferTest : public BaseLibLeakTest {};

TEST_F(RingBufferTest, HoldsWhatItWasCreatedForAndWrapsInOrder) {
    RingBuffer *r = rbuf_create(4);
    const u8 in[5] = {1, 2, 3, 4, 5};
    EXPECT_NE(rbuf_is_empty(r), 0);
    EXPECT_EQ(rbuf_space(r), 4);
    EXPECT_EQ(rbuf_write(r, in, 5), 4);
    EXPECT_EQ(rbuf_write(r, in + 4, 1), 0);  // the fifth byte is refused
    EXPECT_EQ(rbuf_count(r), 4);
    EXPECT_EQ(rbuf_space(r), 0);
    u8 out[5] = {};
    EXPECT_EQ(rbuf_read(r, out, 5), 4);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{1, 2, 3, 4}));
    EXPECT_NE(rbuf_is_empty(r), 0);

    const u8 again[4] = {6, 7, 8, 9};  // from index 4: one byte at the end, three from 0
    EXPECT_EQ(rbuf_write(r, again, 4), 4);
    EXPECT_EQ(r->write_index, 3);
    EXPECT_EQ(rbuf_read(r, out, 2), 2);
    EXPECT_EQ(rbuf_read(r, out + 2, 2), 2);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{6, 7, 8, 9}));
    rbuf_destroy(r);
}

TEST_F(RingBufferTest, AnIndexAtTheEndOfTheStorageCountsAsZero) {
    RingBuffer *r = rbuf_create(4);  // capacity 5
    const u8 in[5] = {1, 2, 3, 4, 5};
    u8 out[5] = {};
    ASSERT_EQ(rbuf_write(r, in, 3), 3);
    ASSERT_EQ(rbuf_read(r, out, 3), 3);
    EXPECT_EQ(rbuf_write(r, in, 2), 2);  // ends exactly at the end of the storage
    EXPECT_EQ(r->write_index, 5);
    EXPECT_EQ(rbuf_count(r), 2);
    EXPECT_EQ(rbuf_write(r, in + 2, 2), 2);  // continues at index 0
    EXPECT_EQ(r->write_index, 2);
    EXPECT_EQ(rbuf_count(r), 4);
    EXPECT_EQ(rbuf_read(r, out, 2), 2);
    EXPECT_EQ(r->read_index, 5);
    EXPECT_EQ(rbuf_read(r, out + 2, 5), 2);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{1, 2, 3, 4}));
    rbuf_clear(r);
    EXPECT_EQ(r->write_index, 0);
    EXPECT_EQ(r->read_index, 0);
    rbuf_destroy(r);
}

TEST_F(RingBufferTest, ALongRandomRunMatchesAPlainQueue) {
    std::mt19937 rng(1234);
    for (u16 size : {u16{1}, u16{7}, u16{64}, u16{1000}}) {
        SCOPED_TRACE(size);
        RingBuffer *r = rbuf_create(size);
        std::deque<u8> model;
        u8 next = 0;
        for (int step = 0; step < 4000; ++step) {
            const u16 len = static_cast<u16>(rng() % (size + 3));
            std::vector<u8> buf(len);
            if (rng() % 2 == 0) {
                for (u8 &c : buf) {
                    c = next++;
                }
                const u16 n = rbuf_write(r, buf.data(), len);
                ASSERT_EQ(n, std::min<size_t>(len, size - model.size()));
                model.insert(model.end(), buf.begin(), buf.begin() + n);
                next = static_cast<u8>(next - (len - n));
            } else {
                const u16 n = rbuf_read(r, buf.data(), len);
                ASSERT_EQ(n, std::min<size_t>(len, model.size()));
                for (u16 i = 0; i < n; ++i) {
                    ASSERT_EQ(buf[i], model.front());
                    model.pop_front();
                }
            }
            ASSERT_EQ(rbuf_count(r), model.size());
            ASSERT_EQ(rbuf_space(r), size - model.size());
            ASSERT_EQ(rbuf_is_empty(r) != 0, model.empty());
        }
        rbuf_destroy(r);
    }
}

TEST_F(RingBufferTest, CheckCodesAndFatalOnAnInconsistentRing) {
    EXPECT_EQ(rbuf_check(nullptr), RBUF_ERR_NULL);
    RingBuffer *r = rbuf_create(8);
    EXPECT_EQ(rbuf_check(r), RBUF_OK);
    u8 *storage = r->storage;
    r->storage = nullptr;
    EXPECT_EQ(rbuf_check(r), RBUF_ERR_STORAGE);
    r->storage = storage;
    r->write_index = 10;
    EXPECT_EQ(rbuf_check(r), RBUF_ERR_WRITE_INDEX);
    u8 byte = 0;
    EXPECT_EXIT(rbuf_write(r, &byte, 1), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, RBUF_ERR_WRITE_INDEX));
    r->write_index = 9;  // the capacity itself is allowed
    EXPECT_EQ(rbuf_check(r), RBUF_OK);
    r->write_index = 0;
    r->read_index = 10;
    EXPECT_EQ(rbuf_check(r), RBUF_ERR_READ_INDEX);
    EXPECT_EXIT(rbuf_clear(r), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, RBUF_ERR_READ_INDEX));
    EXPECT_EXIT(rbuf_count(nullptr), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, RBUF_ERR_NULL));
    r->read_index = 0;
    rbuf_destroy(r);
}

}  // namespace
