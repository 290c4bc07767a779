// tests/callctl/chan_ctx_test.cpp: the channel context's readers never see a mix of two applies:
// a writer publishes two contexts by turns while readers on other host threads take the own
// address and the whole record.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "callctl/chan_ctx.h"
#include "callctl/feat_rxgate.h"
#include "tests/callctl/cp_fixture.h"

namespace {

ChannelContext context(u32 n) {
    ChannelContext c{};
    c.own = {.unit_id = 0x100000u * n + n, .system_id = static_cast<u16>(0x100 * n + n),
             .wacn = 0x10000u * n + n};
    c.network_type = n;
    c.channel = static_cast<u16>(n);
    c.network = static_cast<u16>(n);
    c.loaded = 1;
    c.mode_word = n;
    return c;
}

// The own address and the record belong to one of the two contexts.
bool one_apply(const P25Address &a) {
    const u32 n = a.unit_id & 0xF;
    return (n == 1 || n == 2) && a.system_id == 0x100 * n + n && a.wacn == 0x10000u * n + n;
}

}  // namespace

TEST(ChanCtx, ReadersSeeOneApplyWhole) {
    chan_ctx_publish(context(1));
    std::atomic<bool> stop{false};
    std::atomic<u32> applies{0};
    std::atomic<u32> torn{0};
    std::thread writer([&] {
        for (u32 i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            chan_ctx_publish(context(1 + (i & 1)));
            applies.store(i, std::memory_order_relaxed);
        }
    });
    // Read while the writer runs, until it has applied many times over.
    std::thread reader([&] {
        while (applies.load(std::memory_order_relaxed) < 2'000'000) {
            ChannelContext c;
            chan_ctx_read(&c);
            if (!one_apply(c.own) || c.channel != (c.own.unit_id & 0xF) ||
                c.mode_word != c.channel) {
                ++torn;
            }
        }
    });
    while (applies.load(std::memory_order_relaxed) < 2'000'000) {
        if (!one_apply(chan_get_own_address())) {
            ++torn;
        }
    }
    reader.join();
    stop = true;
    writer.join();
    EXPECT_EQ(torn.load(), 0u);
    chan_ctx_reset_for_test();
}

TEST(ChanCtx, EmptyUntilTheFirstApply) {
    chan_ctx_reset_for_test();
    ChannelContext c = context(1);
    c.loaded = 0;  // the mode word may read 1 before any channel is applied
    chan_ctx_publish(c);
    EXPECT_EQ(chan_get_net_mode(), 1u);
    EXPECT_EQ(chan_is_net_mode_one(), 0);
    c.loaded = 1;
    chan_ctx_publish(c);
    EXPECT_EQ(chan_is_net_mode_one(), 1);
    chan_ctx_reset_for_test();
}

namespace {
class ChanCtxNoConfig : public CpTest {};
}  // namespace

// A programming whose database 1 did not open: an apply is recorded and leaves the context as it
// was; the readers of channel identities answer as if nothing were programmed.
TEST_F(ChanCtxNoConfig, AClosedDatabaseChangesNothing) {
    chan_ctx_reset_for_test();
    chan_ctx_publish(context(1));
    threads.run([] { chan_apply_channel(3, 1); });
    EXPECT_TRUE(recorded(CHAN_EVLOG_DB_CLOSED));
    EXPECT_TRUE(one_apply(chan_get_own_address()));
    EXPECT_EQ(chan_get_profile(), 1);
    P25GroupAddress g{1, 2, 3};
    threads.run([&] { g = cp_read_group_address(3); });
    EXPECT_EQ(g.talkgroup, 0);
    EXPECT_EQ(chan_same_identity(3), 0);
    u8 flag = 1;
    threads.run([&] { feat_rxgate_profile_flag(3, &flag); });
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(recorded(RXGATE_EVLOG_PROFILE_FLAG));
    chan_ctx_reset_for_test();
}
