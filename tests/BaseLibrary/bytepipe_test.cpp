// tests/BaseLibrary/bytepipe_test.cpp: the byte pipe between a producer thread and a consumer
// thread in simulated time: the wake threshold, the move of waiting bytes to the start of the
// storage, and the checks.
#include "BaseLibrary/bytepipe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/kernel/kernel_fixture.h"
#include "tests/runtime/fatal_text.h"

namespace {

class BytePipeTest : public KernelTest {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        KernelTest::SetUp();
    }

    // Producer side: reserve, copy at most the room, advance, release.
    static u32 produce(BytePipe *p, const u8 *data, u32 n, u32 *room_seen) {
        u32 room = 0;
        u8 *at = rbuf_pipe_reserve(p, &room);
        *room_seen = room;
        const u32 k = n < room ? n : room;
        std::memcpy(at, data, k);
        p->write_index += k;
        kmutex_unlock(&p->producer_lock);
        return k;
    }
    // Consumer side: take n bytes under the consumer lock.
    static void consume(BytePipe *p, u32 n, std::vector<u8> *out) {
        kmutex_lock(&p->consumer_lock);
        const u8 *from = p->storage + p->read_index;
        out->insert(out->end(), from, from + n);
        rbuf_pipe_consume(p, n);
    }

    std::vector<u8> stream_ = [] {
        std::vector<u8> v(400);
        for (size_t i = 0; i < v.size(); ++i) {
            v[i] = static_cast<u8>(i * 7 + 3);
        }
        return v;
    }();
};

// A pipe of 300 bytes, threshold 0 (so 100): full at write index 300 with 250 bytes waiting, the
// producer blocks; 49 more bytes taken (free space 99) do not wake it; the 50th does, and it
// moves the 200 waiting bytes to the start and offers 100 bytes of room.
TEST_F(BytePipeTest, TheProducerWaitsForTheThresholdThenTheWaitingBytesMove) {
    u8 storage[300];
    BytePipe pipe;
    rbuf_pipe_init(&pipe, storage, 0, 300);
    EXPECT_EQ(pipe.threshold, 100u);

    std::vector<u8> received;
    u32 first_room = 0;
    u32 second_room = 0;
    u32 second_written = 0;
    bool second_returned = false;
    u8 *second_at = nullptr;
    spawn("producer", 10, [&] {
        EXPECT_EQ(produce(&pipe, stream_.data(), 300, &first_room), 300u);
        kthread_delay(1);  // the consumer takes 50
        u32 room = 0;
        second_at = rbuf_pipe_reserve(&pipe, &room);
        second_returned = true;
        second_room = room;
        second_written = room;
        std::memcpy(second_at, stream_.data() + 300, room);
        pipe.write_index += room;
        kmutex_unlock(&pipe.producer_lock);
    });
    spawn("consumer", 11, [&] {
        kthread_delay(1);
        consume(&pipe, 50, &received);
        kthread_delay(2);
        consume(&pipe, 49, &received);
        kthread_delay(2);
        consume(&pipe, 1, &received);
        kthread_delay(2);
        consume(&pipe, pipe.write_index - pipe.read_index, &received);
    });

    kernel_advance_ms(25);  // 250 waiting, free space 50: the producer waits
    EXPECT_EQ(first_room, 300u);
    EXPECT_EQ(pipe.write_index, 300u);
    EXPECT_EQ(pipe.read_index, 50u);
    EXPECT_FALSE(second_returned);
    kernel_advance_ms(20);  // 99 free: still below the threshold
    EXPECT_EQ(pipe.read_index, 99u);
    EXPECT_FALSE(second_returned);
    kernel_advance_ms(20);  // 100 free: woken
    ASSERT_TRUE(second_returned);
    EXPECT_EQ(second_room, 100u);
    EXPECT_EQ(second_at, storage + 200);
    EXPECT_EQ(std::vector<u8>(storage, storage + 200),
              std::vector<u8>(stream_.begin() + 100, stream_.begin() + 300));
    kernel_advance_ms(50);
    EXPECT_EQ(second_written, 100u);
    EXPECT_EQ(received, std::vector<u8>(stream_.begin(), stream_.end()));
    EXPECT_EQ(rbuf_pipe_count(&pipe), 0u);
    rbuf_pipe_destroy(&pipe);
    EXPECT_EQ(pipe.size, 0u);
    EXPECT_EQ(pipe.read_index, RBUF_PIPE_DEAD_INDEX);
}

TEST_F(BytePipeTest, AnEmptyPipeStartsAgainAtTheBeginning) {
    u8 storage[60];
    BytePipe pipe;
    rbuf_pipe_init(&pipe, storage, 10, 60);
    std::vector<u8> received;
    u32 rooms[3] = {};
    spawn("both", 10, [&] {
        EXPECT_EQ(produce(&pipe, stream_.data(), 45, &rooms[0]), 45u);
        consume(&pipe, 45, &received);
        EXPECT_EQ(rbuf_pipe_count(&pipe), 0u);
        EXPECT_EQ(rbuf_pipe_space(&pipe), 60u);
        EXPECT_EQ(produce(&pipe, stream_.data() + 45, 5, &rooms[1]), 5u);  // from index 0
        EXPECT_EQ(pipe.read_index, 0u);
        consume(&pipe, 2, &received);
        // 12 at the end is enough room: no move.
        EXPECT_EQ(produce(&pipe, stream_.data() + 50, 55, &rooms[2]), 55u);
        EXPECT_EQ(pipe.read_index, 2u);
        rbuf_pipe_reset(&pipe);
    });
    kernel_run_until_blocked();
    EXPECT_EQ(rooms[0], 60u);
    EXPECT_EQ(rooms[1], 60u);
    EXPECT_EQ(rooms[2], 55u);
    EXPECT_EQ(received, std::vector<u8>(stream_.begin(), stream_.begin() + 47));
    EXPECT_EQ(pipe.write_index, 0u);
    rbuf_pipe_destroy(&pipe);
}

TEST_F(BytePipeTest, ChecksAreFatal) {
    u8 storage[30];
    BytePipe pipe;
    rbuf_pipe_init(&pipe, storage, 0, 30);
    pipe.write_index = 25;  // free space 5, below the threshold of 10
    EXPECT_EXIT(rbuf_pipe_destroy(&pipe), testing::ExitedWithCode(EXIT_FATAL), fatal_text(5, 10));
    pipe.write_index = 31;
    EXPECT_EXIT(rbuf_pipe_check(&pipe), testing::ExitedWithCode(EXIT_FATAL), fatal_text(31, 30));
    pipe.write_index = 0;
    rbuf_pipe_destroy(&pipe);
    EXPECT_EXIT(rbuf_pipe_check(&pipe), testing::ExitedWithCode(EXIT_FATAL), "fatal: ");
    BytePipe tiny;
    EXPECT_EXIT(rbuf_pipe_init(&tiny, storage, 0, 2), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));  // threshold 2 / 3 = 0
}

}  // namespace
