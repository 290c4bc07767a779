// tests/BaseLibrary/zpool_test.cpp: real zlib inflates served from the compression pool: three at
// a time, a fourth refused with zlib's memory error, and a slot that comes back when a stream
// ends. The compressed input comes from zlib's own deflate on the host allocator.
#include "BaseLibrary/zpool.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "platform/kernel/kernel.h"
#include "storage/evlog.h"

namespace {

constexpr size_t PLAIN_BYTES = 200'000;
constexpr uInt OUT_CHUNK = 512;  // small: inflate keeps its window between calls

std::vector<u8> plain_text(u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> v(PLAIN_BYTES);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<u8>(rng() % 16 == 0 ? rng() : 'a' + (i / 7 + seed) % 26);
    }
    return v;
}

std::vector<u8> deflated(const std::vector<u8> &plain) {
    uLongf len = compressBound(plain.size());
    std::vector<u8> out(len);
    EXPECT_EQ(compress2(out.data(), &len, plain.data(), plain.size(), 9), Z_OK);
    out.resize(len);
    return out;
}

// One inflate on the pool, fed whole and drained OUT_CHUNK bytes per step.
struct Inflate {
    z_stream strm{};
    std::vector<u8> input;
    std::vector<u8> output;
    int status = Z_OK;

    int init(const std::vector<u8> &compressed) {
        input = compressed;
        output.clear();
        std::memset(&strm, 0, sizeof strm);
        strm.zalloc = zpool_alloc;
        strm.zfree = zpool_free;
        strm.opaque = Z_NULL;
        strm.next_in = input.data();
        strm.avail_in = static_cast<uInt>(input.size());
        status = inflateInit(&strm);
        return status;
    }
    int step() {
        u8 chunk[OUT_CHUNK];
        strm.next_out = chunk;
        strm.avail_out = OUT_CHUNK;
        status = inflate(&strm, Z_NO_FLUSH);
        output.insert(output.end(), chunk, chunk + (OUT_CHUNK - strm.avail_out));
        return status;
    }
    void finish() {
        while (status == Z_OK) {
            step();
        }
    }
    void end() { EXPECT_EQ(inflateEnd(&strm), Z_OK); }
};

class ZpoolTest : public testing::Test {
  protected:
    void SetUp() override {
        kernel_init(KConfig{});
        evlog_test_clear();
        for (u32 i = 0; i < 4; ++i) {
            plain_[i] = plain_text(i + 1);
            packed_[i] = deflated(plain_[i]);
        }
    }
    void TearDown() override { kernel_shutdown(); }
    std::array<std::vector<u8>, 4> plain_;
    std::array<std::vector<u8>, 4> packed_;
};

TEST_F(ZpoolTest, ThreeStreamsInflateTogetherAndAFourthIsAMemoryError) {
    std::array<Inflate, 4> z;
    for (u32 i = 0; i < 3; ++i) {
        ASSERT_EQ(z[i].init(packed_[i]), Z_OK) << "stream " << i;
    }
    // Each stream takes its window at its first output; interleave them from then on.
    for (int round = 0; round < 3; ++round) {
        for (u32 i = 0; i < 3; ++i) {
            ASSERT_EQ(z[i].step(), Z_OK) << "stream " << i;
        }
    }
    EXPECT_EQ(evlog_test_count(), 0u);

    const u32 before = evlog_test_count();
    EXPECT_EQ(z[3].init(packed_[3]), Z_MEM_ERROR);
    ASSERT_EQ(evlog_test_count(), before + 1);
    EXPECT_EQ(evlog_test_last(0)->line, ZPOOL_EVLOG_REFUSED);
    EXPECT_EQ(evlog_test_last(0)->aux1, zpool_state_bytes());

    // Ending stream 1 gives its slot to the next stream.
    void *slot1 = z[1].strm.state;
    z[1].finish();
    EXPECT_EQ(z[1].status, Z_STREAM_END);
    EXPECT_EQ(z[1].output, plain_[1]);
    z[1].end();
    ASSERT_EQ(z[3].init(packed_[3]), Z_OK);
    EXPECT_EQ(static_cast<void *>(z[3].strm.state), slot1);

    for (u32 i : {0u, 2u, 3u}) {
        z[i].finish();
        EXPECT_EQ(z[i].status, Z_STREAM_END) << "stream " << i;
        EXPECT_EQ(z[i].output, plain_[i]) << "stream " << i;
        z[i].end();
    }
    EXPECT_EQ(evlog_test_count(), before + 1);  // nothing else went wrong
}

TEST_F(ZpoolTest, AFourthWindowIsRefusedAfterTheStatesAreTaken) {
    // Three states and windows through the hooks, as three inflates take them.
    const u32 state = zpool_state_bytes();
    std::array<void *, 3> states{};
    std::array<void *, 3> windows{};
    for (u32 i = 0; i < 3; ++i) {
        states[i] = zpool_alloc(Z_NULL, 1, state);
        windows[i] = zpool_alloc(Z_NULL, ZPOOL_WINDOW_BYTES, 1);
        ASSERT_NE(states[i], nullptr);
        ASSERT_NE(windows[i], nullptr);
    }
    EXPECT_LT(states[0], states[1]);  // slots are tried in order
    EXPECT_LT(states[1], states[2]);
    EXPECT_EQ(zpool_alloc(Z_NULL, 1, ZPOOL_WINDOW_BYTES), nullptr);
    EXPECT_EQ(evlog_test_last(0)->line, ZPOOL_EVLOG_REFUSED);
    EXPECT_EQ(evlog_test_last(0)->aux1, ZPOOL_WINDOW_BYTES);
    zpool_free(Z_NULL, windows[2]);
    EXPECT_EQ(zpool_alloc(Z_NULL, 1024, 32), windows[2]);  // items x size is what counts
    for (u32 i = 0; i < 3; ++i) {
        zpool_free(Z_NULL, states[i]);
        zpool_free(Z_NULL, windows[i]);
    }
}

TEST_F(ZpoolTest, MisusesAreRecordedAndRefused) {
    const u32 state = zpool_state_bytes();
    const struct {
        const char *name;
        uInt items, size;
    } other_sizes[] = {
        {"one byte short of a state", 1, state - 1},
        {"a window of windowBits 14", 16384, 1},
        {"nothing", 0, 0},
    };
    for (const auto &c : other_sizes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zpool_alloc(Z_NULL, c.items, c.size), nullptr);
        EXPECT_EQ(evlog_test_last(0)->line, ZPOOL_EVLOG_REFUSED);
    }

    void *s = zpool_alloc(Z_NULL, state, 1);
    void *w = zpool_alloc(Z_NULL, ZPOOL_WINDOW_BYTES, 1);
    zpool_free(Z_NULL, s);
    zpool_free(Z_NULL, w);
    zpool_free(Z_NULL, s);
    EXPECT_EQ(evlog_test_last(0)->line, ZPOOL_EVLOG_STATE_FREE);
    EXPECT_EQ(evlog_test_last(0)->aux1, 0u);
    zpool_free(Z_NULL, w);
    EXPECT_EQ(evlog_test_last(0)->line, ZPOOL_EVLOG_WINDOW_FREE);
    u8 foreign[16];
    zpool_free(Z_NULL, foreign);
    EXPECT_EQ(evlog_test_last(0)->line, ZPOOL_EVLOG_FOREIGN);
    zpool_free(Z_NULL, static_cast<u8 *>(w) + 1);  // inside a block is not a block
    EXPECT_EQ(evlog_test_last(0)->line, ZPOOL_EVLOG_FOREIGN);
}

}  // namespace
