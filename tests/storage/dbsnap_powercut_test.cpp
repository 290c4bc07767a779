// tests/storage/dbsnap_powercut_test.cpp: a power cut at every flash step of a rewrite of the
// discovery snapshot over a whole one. The next start runs without a fatal error whatever the
// cut left of "ru/disco" (the old file, a partly written one, or the new one), and a snapshot
// written then is whole: the same bytes as before the cut. A cut after the rewrite's end leaves
// the whole file. The rewrite spans thousands of flash steps, one file-system request after
// another (each request's own steps are the file system's power-cut test's): every STRIDE-th
// step is cut, and the last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "storage/dbsnap.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/storage/fs_fixture.h"
#include "tests/storage/powercut_loop.h"

namespace {

using fstest::shared;

enum : u32 { W_SIZE = 0, W_HASH = 1 };
constexpr u32 STRIDE = 16;

u32 fnv1a(const std::vector<u8> &bytes) {
    u32 h = 2166136261u;
    for (u8 b : bytes) {
        h = (h ^ b) * 16777619u;
    }
    return h;
}

// What a boot finds in "ru/disco" against the snapshot the first boot wrote.
enum : u32 { FOUND_NONE = 0, FOUND_WHOLE = 1, FOUND_OTHER = 2 };
u32 found() {
    const std::vector<u8> bytes = fsclient::read_file("ru/disco");
    if (bytes.empty()) {
        return FOUND_NONE;
    }
    return bytes.size() == shared()->words[W_SIZE] && fnv1a(bytes) == shared()->words[W_HASH]
               ? FOUND_WHOLE
               : FOUND_OTHER;
}

KSem g_written;
u32 g_result;
u32 snapshot() {
    ksem_init(&g_written, 0);
    g_result = 0xFF;
    dbsnap_write("ru/disco", [](u32 r, void *) { g_result = r; ksem_post(&g_written); }, nullptr);
    ksem_wait(&g_written);
    return g_result;
}

int first_snapshot() {
    fsclient::wait_ready();
    FS_REQUIRE(snapshot() == DBSNAP_WRITTEN);
    const std::vector<u8> bytes = fsclient::read_file("ru/disco");
    shared()->words[W_SIZE] = static_cast<u32>(bytes.size());
    shared()->words[W_HASH] = fnv1a(bytes);
    return 0;
}

int rewrite() {
    fsclient::wait_ready();
    shared()->steps_at_start = fstest::flash_steps();
    const u32 r = snapshot();
    shared()->steps_at_end = fstest::flash_steps();
    return static_cast<int>(r);
}

// What the start found (bits 0-3), and whether a snapshot written then is whole (bit 4).
int after_the_cut() {
    fsclient::wait_ready();
    const u32 before = found();
    const bool whole = snapshot() == DBSNAP_WRITTEN && found() == FOUND_WHOLE;
    return static_cast<int>(before | (whole ? 0x10u : 0u));
}

TEST(DbSnapPowerCut, TheNextStartRunsAndWritesTheSnapshotWholeAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(first_snapshot).code, 0);
    ASSERT_GT(shared()->words[W_SIZE], 600u);
    const auto restore = powercut::keep_image(board);
    restore();
    ASSERT_EQ(board.boot(rewrite).code, 0);
    const u32 from = shared()->steps_at_start;
    const u32 to = shared()->steps_at_end + 4;
    ASSERT_GT(to, from + 4);
    RecordProperty("flash_steps", static_cast<int>(to - from));
    bool seen_partial = false;
    for (u32 step = from > 4 ? from - 4 : 1;; step = powercut::next_step(step, to, STRIDE)) {
        SCOPED_TRACE(testing::Message() << "power cut at flash step " << step);
        ASSERT_LE(step, to) << "the rewrite never completed";
        restore();
        board.flash().cut_power_at_step(step);
        const sim::Boot cut = board.boot(rewrite);
        ASSERT_TRUE(cut.ended == sim::Ended::POWER_CUT || cut.ended == sim::Ended::RETURNED)
            << boot_end_name(cut.ended);
        const sim::Boot next = board.boot(after_the_cut);
        ASSERT_EQ(next.ended, sim::Ended::RETURNED) << boot_end_name(next.ended);
        ASSERT_TRUE(next.code & 0x10) << "the snapshot after the cut is not whole";
        seen_partial = seen_partial || (next.code & 0x0F) == FOUND_OTHER;
        if (cut.ended == sim::Ended::RETURNED) {
            ASSERT_EQ(cut.code, 0);
            ASSERT_EQ(next.code & 0x0F, FOUND_WHOLE);
            break;
        }
    }
    EXPECT_TRUE(seen_partial) << "no cut fell inside the rewrite";
}

}  // namespace
