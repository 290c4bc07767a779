// tests/storage/nvdefer_test.cpp: the registry of deferred NV writers: each writer once, in the
// order it registered, at every flush; a flush before the store is loaded still asks every
// writer (each keeps what it holds); a writer beyond the table is our own fault.
#include "storage/nvdefer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

#include "platform/kernel/kernel.h"

namespace {

constexpr int EXIT_FATAL = 4;  // BootEnd::FATAL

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
    EXPECT_EXIT(fill_the_table(), testing::ExitedWithCode(EXIT_FATAL), "fatal");
}
