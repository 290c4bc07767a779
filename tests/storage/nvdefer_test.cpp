// tests/storage/nvdefer_test.cpp: the registry of deferred NV writers: each writer once, in the
// order it registered, at every flush; a flush before the store is loaded still asks every
// writer (each keeps what it holds); a writer beyond the table is our own fault. Spaced items:
// a change inside the minute is held, read back, and written by the item's timer in its owner's
// task when the minute is over; a store that refuses the session keeps the change held, with one
// event, until the timer or the flush finds it open.
#include "storage/nvdefer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "storage/evlog.h"
#include "storage/nv_store.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {



std::string g_calls;
void writer_a(void) { g_calls += 'a'; }
void writer_b(void) { g_calls += 'b'; }
void writer_c(void) { g_calls += 'c'; }

class NvDeferTest : public testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        kernel_init(KConfig{});
        nvdefer_reset_for_tests();
        g_calls.clear();
    }
    void TearDown() override {
        nvdefer_reset_for_tests();
        kernel_shutdown();
    }
};

}  // namespace

TEST_F(NvDeferTest, EveryWriterOnceInItsOrderAtEveryFlush) {
    EXPECT_EQ(nvdefer_flush_all(), 0u) << "nobody holds anything back";
    nvdefer_register(writer_b);
    nvdefer_register(writer_a);
    nvdefer_register(writer_b);  // a table loaded again registers again: one entry
    nvdefer_register(writer_c);
    EXPECT_EQ(nvdefer_count(), 3u);
    // The store is not loaded here: no session opens, and every writer is still asked.
    EXPECT_EQ(nvdefer_flush_all(), 3u);
    EXPECT_EQ(g_calls, "bac");
    EXPECT_EQ(nvdefer_flush_all(), 3u);
    EXPECT_EQ(g_calls, "bacbac");
}

template <char N>
void numbered_writer(void) {
    g_calls += N;
}

template <size_t... I>
void register_numbered(std::index_sequence<I...>) {
    (nvdefer_register(numbered_writer<static_cast<char>('A' + I)>), ...);
}

void fill_the_table(void) { register_numbered(std::make_index_sequence<NVDEFER_MAX + 1>{}); }

TEST_F(NvDeferTest, AWriterBeyondTheTableIsFatal) {
    EXPECT_EXIT(fill_the_table(), testing::ExitedWithCode(4), "fatal");
}

namespace {

constexpr u32 kItem = 90;  // a 4-byte item
constexpr u32 kBigItem = 42;  // the largest spaced item (4,816 bytes)

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

class NvSpacedTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        evlog_test_clear();
    }
    void TearDown() override {
        if (loaded_) {
            nv_test_unload();
        }
        TaskTest::TearDown();
    }
    // The store loaded with one outer session open, so no save reaches the DATABASE task.
    void load_store() {
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        loaded_ = true;
    }
    static u32 on_nv(u32 item = kItem) {
        u8 b[4] = {};
        return nv_read(item, b, sizeof b) == 1 ? b[3] : 0xFFFFFFFF;
    }
    static u32 read_back(const NvSpacedItem &s) {
        u8 b[4] = {};
        return nvdefer_spaced_read(&s, b) == 1 ? b[3] : 0xFFFFFFFF;
    }
    static void put(NvSpacedItem &s, u8 v) {
        const u8 b[4] = {0, 0, 0, v};
        nvdefer_spaced_write(&s, b);
    }
    static void after_ms(u64 ms) {
        kernel_advance_ms(ms);
        kernel_run_until_blocked();
    }
    u8 held_[4] = {};
    NvSpacedItem item_{kItem, 4, held_, TASK_PERS};
    bool loaded_ = false;
};

}  // namespace

TEST_F(NvSpacedTest, AChangeInsideTheMinuteIsReadBackAndWrittenWhenTheMinuteIsOver) {
    load_store();
    put(item_, 1);  // the first change since the start: at once
    EXPECT_EQ(on_nv(), 1u);
    after_ms(10000);
    put(item_, 2);
    put(item_, 3);  // the latest change inside the minute is the one held
    EXPECT_EQ(on_nv(), 1u);
    EXPECT_EQ(read_back(item_), 3u);
    after_ms(49000);  // 59 s after the first write
    EXPECT_EQ(on_nv(), 1u);
    after_ms(1100);  // no further change: the timer writes it
    EXPECT_EQ(on_nv(), 3u);
    EXPECT_FALSE(item_.pending);
    put(item_, 3);  // the value NV holds: nothing is held, no timer runs
    EXPECT_FALSE(item_.pending);
    EXPECT_EQ(tmr_is_running(item_.timer), 0u);
}

TEST_F(NvSpacedTest, AChangeBackToWhatNvHoldsDropsTheHeldOne) {
    load_store();
    put(item_, 1);
    put(item_, 2);
    EXPECT_TRUE(item_.pending);
    put(item_, 1);
    EXPECT_FALSE(item_.pending);
    EXPECT_EQ(read_back(item_), 1u);
    after_ms(61000);
    EXPECT_EQ(on_nv(), 1u);
}

TEST_F(NvSpacedTest, AnEraseIsHeldLikeAWriteAndReadsAsNoValue) {
    load_store();
    put(item_, 7);
    nvdefer_spaced_erase(&item_);
    EXPECT_EQ(read_back(item_), 0xFFFFFFFFu);
    EXPECT_EQ(on_nv(), 7u);
    after_ms(61000);
    EXPECT_EQ(on_nv(), 0xFFFFFFFFu);
    nvdefer_spaced_erase(&item_);  // nothing stored: nothing to do
    EXPECT_FALSE(item_.pending);
}

TEST_F(NvSpacedTest, ARefusedSessionKeepsTheChangeWithOneEventUntilTheStoreTakesIt) {
    put(item_, 4);  // the store is not loaded yet
    put(item_, 5);
    EXPECT_TRUE(item_.pending);
    EXPECT_EQ(read_back(item_), 5u);
    u32 events = 0;
    for (u32 back = 0; back < EVLOG_TEST_KEEP; ++back) {
        const EvlogTestRecord *r = evlog_test_last(back);
        if (r == nullptr) {
            break;
        }
        events += r->line == NVDEFER_EVLOG_SESSION_REFUSED && r->aux1 == kItem ? 1 : 0;
    }
    EXPECT_EQ(events, 1u);
    load_store();
    after_ms(61000);  // the timer tries again
    EXPECT_EQ(on_nv(), 5u);
    EXPECT_FALSE(item_.pending);
}

TEST_F(NvSpacedTest, TheFlushWritesWhatIsHeldAtOnce) {
    load_store();
    u8 big_held[4816];
    NvSpacedItem big{kBigItem, sizeof big_held, big_held, TASK_PERS};
    std::vector<u8> v(sizeof big_held, 0x11);
    nvdefer_spaced_write(&big, v.data());
    v[4815] = 0x22;
    nvdefer_spaced_write(&big, v.data());
    put(item_, 1);
    put(item_, 2);
    nvdefer_spaced_flush(&big);
    nvdefer_spaced_flush(&item_);
    std::vector<u8> stored(sizeof big_held);
    ASSERT_EQ(nv_read(kBigItem, stored.data(), sizeof big_held), 1);
    EXPECT_EQ(stored, v);
    EXPECT_EQ(on_nv(), 2u);
    after_ms(61000);  // the timers find nothing more to write
    EXPECT_EQ(on_nv(), 2u);
}
