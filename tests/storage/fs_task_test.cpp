// tests/storage/fs_task_test.cpp: the FILESYSTEM task in boots of the radio: requests and their
// results, reads in the caller's thread, the directory, the queue's order, files that outlast
// restarts (read back by the firmware and by the host inspector out of the flash image), the
// mark for a format, and the start-up check: a lost block recovered, an over-quota file
// deleted, a damaged volume stopping the system and formatted at the start after.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/storage/fs_fixture.h"
#include "tests/storage/lbm_fixture.h"

namespace {

using namespace fstest;
using sim::Ended;

constexpr u32 BLOCKS = 3177;

// A boot of scenario that returns 0; otherwise how the boot ended, or the line of the FS_REQUIRE
// that failed.
testing::AssertionResult passes(sim::Board &board, sim::Scenario scenario) {
    const sim::Boot b = board.boot(scenario);
    if (b.ended != Ended::RETURNED) {
        return testing::AssertionFailure() << "the boot ended " << boot_end_name(b.ended);
    }
    if (b.code != 0) {
        return testing::AssertionFailure() << "FS_REQUIRE failed at line " << b.code;
    }
    return testing::AssertionSuccess();
}

int requests_and_reads() {
    FS_REQUIRE(flush() == 0);  // the start's format or check is over
    FsStats st{};
    fs_stats(&st);
    FS_REQUIRE(st.blocks == BLOCKS && st.files == 0 && st.free_blocks == BLOCKS - 1);
    FileHandle *h = nullptr;
    FS_REQUIRE(create("ru/a", 0, &h) == FS_DONE && h != nullptr && h->size == 0);
    // Two writes at the handle's position: the position advances as each is submitted.
    const auto data = pattern(1000, 1);
    FS_REQUIRE(write(h, FS_OFFSET_CURRENT, data.data(), 500) == FS_DONE);
    FS_REQUIRE(write(h, FS_OFFSET_CURRENT, data.data() + 500, 500) == FS_DONE);
    FS_REQUIRE(fs_tell(h) == 1000 && h->size == 1000);
    fs_close(&h);
    FS_REQUIRE(h == nullptr && fs_tell(h) == 0);
    // Reads at the position, twice in a row: consecutive pieces.
    FS_REQUIRE(fs_open(&h, "ru/a") == 0 && fs_size(h) == 1000);
    std::vector<u8> got(1000);
    fs_read(h, FS_OFFSET_CURRENT, 600, got.data());
    fs_read(h, FS_OFFSET_CURRENT, 400, got.data() + 600);
    FS_REQUIRE(got == data && fs_tell(h) == 1000);
    fs_close(&h);
    FS_REQUIRE(fs_open(&h, "ru/none") == 1 && h == nullptr);
    FS_REQUIRE(fs_exists("ru/a") == 1 && fs_exists("ru/none") == 0);

    FS_REQUIRE(put("err/1", pattern(10, 2)) == FS_DONE);
    FS_REQUIRE(put("ru/b", {}) == FS_DONE);
    FsDirIterator it;
    FsDirEntry e;
    std::string names;
    fs_dir_open(&it, "ru/");
    while (fs_dir_next(&it, &e)) {
        names += std::string(e.name) + ":" + std::to_string(e.size) + " ";
    }
    fs_dir_close(&it);
    FS_REQUIRE(names == "ru/a:1000 ru/b:0 ");

    FS_REQUIRE(remove_file("ru/none") == FS_NOT_FOUND);
    FS_REQUIRE(rename_file("ru/none", "ru/c") == FS_NOT_FOUND);
    FS_REQUIRE(rename_file("ru/a", "ru/a") == FS_DONE && get("ru/a") == data);
    FS_REQUIRE(rename_file("ru/a", "ru/b") == FS_DONE && get("ru/b") == data && fs_exists("ru/a") == 0);
    FS_REQUIRE(remove_file("err/1") == FS_DONE && fs_exists("err/1") == 0);
    fs_stats(&st);
    FS_REQUIRE(st.files == 1 && st.free_blocks == BLOCKS - 1 - fs_blocks_needed(1000));
    const FsQuota *ru = fs_quota_class(0);
    FS_REQUIRE(fs_quota_count() == 3 && ru->used == fs_blocks_needed(1000) && ru->limit == 2500);
    FS_REQUIRE(fs_quota_class(3) == nullptr);
    return 0;
}

TEST(FsTask, RequestsAndReads) {
    sim::Board board;
    EXPECT_TRUE(passes(board, requests_and_reads));
}

// A handle whose file was deleted answers an error: a read reads nothing, a write changes
// nothing (its blocks are on the free list now), and the volume passes the next start's check.
int handles_of_a_deleted_file() {
    FS_REQUIRE(flush() == 0);
    FileHandle *writer = nullptr;
    FS_REQUIRE(create("ru/x", 0, &writer) == FS_DONE);
    const auto data = pattern(3000, 5);
    FS_REQUIRE(write(writer, 0, data.data(), 3000) == FS_DONE);
    FileHandle *reader = nullptr;
    FS_REQUIRE(fs_open(&reader, "ru/x") == 0);
    std::vector<u8> got(100);
    FS_REQUIRE(fs_read(reader, FS_OFFSET_CURRENT, 100, got.data()) == 0 && fs_tell(reader) == 100);
    FS_REQUIRE(remove_file("ru/x") == FS_DONE);
    FS_REQUIRE(fs_read(reader, FS_OFFSET_CURRENT, 100, got.data()) == FS_READ_GONE);
    FS_REQUIRE(fs_read(reader, 2000, 1000, got.data()) == FS_READ_GONE);
    FS_REQUIRE(fs_tell(reader) == 100 && fs_size(reader) == 3000);
    FS_REQUIRE(write(writer, 0, data.data(), 600) == FS_NOT_FOUND);
    FS_REQUIRE(write(writer, 2900, data.data(), 600) == FS_NOT_FOUND);
    FsStats st{};
    fs_stats(&st);
    FS_REQUIRE(st.files == 0 && st.free_blocks == BLOCKS - 1);
    fs_close(&reader);
    fs_close(&writer);
    FS_REQUIRE(put("ru/y", data) == FS_DONE && get("ru/y") == data);
    return 0;
}
int file_y_intact() {
    FS_REQUIRE(flush() == 0);
    FS_REQUIRE(get("ru/y") == pattern(3000, 5));
    FsStats st{};
    fs_stats(&st);
    FS_REQUIRE(st.files == 1 && st.free_blocks == BLOCKS - 1 - fs_blocks_needed(3000));
    return 0;
}

TEST(FsTask, AHandleWhoseFileIsDeletedAnswersAnError) {
    sim::Board board;
    EXPECT_TRUE(passes(board, handles_of_a_deleted_file));
    EXPECT_TRUE(passes(board, file_y_intact));
}

// Requests submitted back to back complete in order; the flush after a write completes after it.
u32 g_order[4];
u32 g_order_count;
void order_finished(u32, FsRequest *, void *context) { g_order[g_order_count++] = static_cast<u32>(reinterpret_cast<uintptr_t>(context)); }
void order_flushed(FsRequest *, void *context, u32) { order_finished(0, nullptr, context); }

int queue_order() {
    FileHandle *h = nullptr;
    FS_REQUIRE(create("q", 0, &h) == FS_DONE);
    const auto data = pattern(3000, 3);
    FsRequest w1{}, w2{}, fl{};
    w1.callback.finished = order_finished;
    w1.context = reinterpret_cast<void *>(1);
    w1.file = h;
    w1.offset = 0;
    w1.length = 1500;
    w1.data = data.data();
    w2 = w1;
    w2.context = reinterpret_cast<void *>(2);
    w2.offset = 1500;
    w2.data = data.data() + 1500;
    fl.callback.flushed = order_flushed;
    fl.context = reinterpret_cast<void *>(3);
    fs_write_async(&w1);
    fs_write_async(&w2);
    fs_flush_async(&fl);
    while (g_order_count < 3) {
        task_sleep_ms(10);
    }
    FS_REQUIRE(g_order[0] == 1 && g_order[1] == 2 && g_order[2] == 3);
    FS_REQUIRE(get("q") == data);
    fs_close(&h);
    return 0;
}

TEST(FsTask, RequestsCompleteInOrder) {
    sim::Board board;
    EXPECT_TRUE(passes(board, queue_order));
}

const char *const kNames[] = {"ru/t/patch_state", "err/1", "otap/image", "small"};
const u32 kSizes[] = {70000, 300, 130000, 1};

int write_set() {
    for (u32 i = 0; i < 4; ++i) {
        FS_REQUIRE(put(kNames[i], pattern(kSizes[i], i)) == FS_DONE);
    }
    return 0;
}
int read_set() {
    FS_REQUIRE(flush() == 0);
    for (u32 i = 0; i < 4; ++i) {
        bool found = false;
        FS_REQUIRE(get(kNames[i], &found) == pattern(kSizes[i], i) && found);
    }
    FsStats st{};
    fs_stats(&st);
    FS_REQUIRE(st.files == 4);
    return 0;
}

TEST(FsTask, FilesOutlastRestartsAndTheInspectorReadsThem) {
    sim::Board board;
    ASSERT_TRUE(passes(board, write_set));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(passes(board, read_set));
    }
    board.power_cycle();
    EXPECT_TRUE(passes(board, read_set));

    fsinspect::RamVolume vol = volume_of(board);
    ASSERT_TRUE(fs_volume_formatted(vol.dev()));
    const auto entries = fsinspect::list(vol.dev());
    ASSERT_EQ(entries.size(), 4u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].name, kNames[i]);
        EXPECT_EQ(fsinspect::cat(vol.dev(), kNames[i]), pattern(kSizes[i], i)) << kNames[i];
    }
    EXPECT_EQ(fsinspect::list(vol.dev(), "ru/").size(), 1u);

    // The program, on the state folder's flash image.
    const std::string image = board.state_dir() + "/flash.img";
    auto run = [&](std::vector<const char *> args) {
        testing::internal::CaptureStdout();
        const int status = fsinspect::run(static_cast<int>(args.size()), const_cast<char **>(args.data()));
        return std::make_pair(status, testing::internal::GetCapturedStdout());
    };
    EXPECT_EQ(run({"fsinspect", image.c_str(), "ls", "ru/"}),
              std::make_pair(0, std::string("   70000 ru/t/patch_state\n")));
    const auto small = pattern(kSizes[3], 3);
    EXPECT_EQ(run({"fsinspect", image.c_str(), "cat", "small"}),
              std::make_pair(0, std::string(small.begin(), small.end())));
    EXPECT_EQ(run({"fsinspect", image.c_str(), "cat", "absent"}).first, 1);
    EXPECT_EQ(run({"fsinspect", image.c_str()}).first, 2);
}

int mark_and_check() {
    FS_REQUIRE(put("keep", pattern(5000, 1)) == FS_DONE);
    FS_REQUIRE(mark_format() == 0);
    // Until the restart the volume serves as before.
    FS_REQUIRE(get("keep") == pattern(5000, 1));
    return 0;
}
int formatted_empty() {
    FS_REQUIRE(flush() == 0);
    FsStats st{};
    fs_stats(&st);
    FS_REQUIRE(fs_exists("keep") == 0 && st.files == 0 && st.free_blocks == BLOCKS - 1);
    return 0;
}

TEST(FsTask, MarkForFormatEmptiesTheVolumeAtTheNextStart) {
    sim::Board board;
    ASSERT_TRUE(passes(board, mark_and_check));
    ASSERT_TRUE(passes(board, formatted_empty));
    fsinspect::RamVolume vol = volume_of(board);
    EXPECT_TRUE(fs_volume_formatted(vol.dev()));
    EXPECT_TRUE(fsinspect::list(vol.dev()).empty());
}

// ---- lack of flash space and blocks reused within a request --------------------------------------

// n blocks of file data, each 0xFF but its first byte: every page the block manager writes for
// them is short.
std::vector<u8> one_byte_a_block(u32 n, u32 seed) {
    std::vector<u8> v(n * FS_BLOCK_BYTES, 0xFF);
    for (u32 i = 0; i < n; ++i) {
        v[i * FS_BLOCK_BYTES] = static_cast<u8>((i + seed) % 255);
    }
    return v;
}

// A file of 2,450 blocks (its class takes 2,500) fills most of the volume, and transactions held
// open on volumes 1 and 2 take 1,220 more flash pages: a request that rewrites the whole file
// then needs more free pages than there are, so a buffer is refused on the way. The request fails
// with FS_NO_ROOM, the file keeps its contents, and the next request is served.
int rewrite_beyond_the_free_space() {
    constexpr u32 N = 2450;
    FS_REQUIRE(flush() == 0);
    const std::vector<u8> first = one_byte_a_block(N, 1);
    const std::vector<u8> second = one_byte_a_block(N, 2);
    FileHandle *h = nullptr;
    FS_REQUIRE(create("ru/big", 0, &h) == FS_DONE);
    FS_REQUIRE(write(h, 0, first.data(), N * FS_BLOCK_BYTES) == FS_DONE);
    lbmtest::g_pattern_bytes = 8;
    static lbmtest::SpaceHog hogs[2];
    lbmtest::hog_start(&hogs[0], 1, lbm_volume_blocks(1));
    lbmtest::hog_start(&hogs[1], 2, lbm_volume_blocks(2));
    FS_REQUIRE(!hogs[0].refused && !hogs[1].refused);
    FS_REQUIRE(write(h, 0, second.data(), N * FS_BLOCK_BYTES) == FS_NO_ROOM);
    FS_REQUIRE(get("ru/big") == first);
    lbmtest::hog_release(&hogs[0]);
    lbmtest::hog_release(&hogs[1]);
    FS_REQUIRE(write(h, 0, second.data(), 4 * FS_BLOCK_BYTES) == FS_DONE);
    fs_close(&h);
    std::vector<u8> now = first;
    std::copy(second.begin(), second.begin() + 4 * FS_BLOCK_BYTES, now.begin());
    FS_REQUIRE(get("ru/big") == now);
    return 0;
}

TEST(FsTask, ARequestRefusedABufferForLackOfFlashSpaceFailsAndChangesNothing) {
    sim::Board board;
    EXPECT_TRUE(passes(board, rewrite_beyond_the_free_space));
}

// Creating a file that exists again returns its blocks to the free list and takes them back for
// the new size in the same request; the free list's index blocks, written in that request, are
// among them. The new file reads as erased, never as bytes that a block held before.
int recreate_in_place() {
    constexpr u32 N = 600;
    FS_REQUIRE(flush() == 0);
    FS_REQUIRE(put("f", pattern(N * FS_BLOCK_BYTES, 3)) == FS_DONE);
    FS_REQUIRE(create("f", N * FS_BLOCK_BYTES) == FS_DONE);
    const std::vector<u8> got = get("f");
    FS_REQUIRE(got.size() == N * FS_BLOCK_BYTES);
    for (u32 i = 0; i < got.size(); ++i) {
        if (got[i] != 0xFF) {
            shared()->words[0] = i;
            return __LINE__;
        }
    }
    return 0;
}

TEST(FsTask, BlocksFreedAndTakenAgainInOneRequestReadErased) {
    sim::Board board;
    EXPECT_TRUE(passes(board, recreate_in_place)) << "first stale byte at " << shared()->words[0];
}

// ---- the start-up check -------------------------------------------------------------------------

int lose_a_block() {
    FS_REQUIRE(put("f", pattern(2000, 1)) == FS_DONE);
    FsStats st{};
    fs_stats(&st);
    shared()->words[0] = st.free_blocks;
    // The free list's size less one block: its last block drops out of every list.
    u8 size[4];
    LbmVersion *v = lbm_open_volume(FS_VOLUME);
    lbm_read(v, 0, FS_HEADER_SIZE, 4, size);
    lbm_handle_release(&v);
    const u32 s = be32_get(size) - FS_BLOCK_BYTES;
    raw_write(0, FS_HEADER_SIZE, {u8(s >> 24), u8(s >> 16), u8(s >> 8), u8(s)});
    return 0;
}
int recovered() {
    FS_REQUIRE(flush() == 0);
    FsStats st{};
    fs_stats(&st);
    FS_REQUIRE(st.free_blocks == shared()->words[0] && get("f") == pattern(2000, 1));
    return 0;
}

TEST(FsCheckAtStart, ALostBlockIsBackOnTheFreeList) {
    sim::Board board;
    ASSERT_TRUE(passes(board, lose_a_block));
    EXPECT_TRUE(passes(board, recovered));
}

// A file whose name puts it into a class it does not fit is deleted at the next start.
int over_quota() {
    FS_REQUIRE(put("big", pattern(6000, 1)) == FS_DONE);
    FS_REQUIRE(put("err/2", pattern(30, 2)) == FS_DONE);
    const u32 h = header_block_of("big");
    FS_REQUIRE(h != 0);
    raw_write(h, 0, {'e', 'r', 'r', '/', 'b', 'i', 'g', 0});
    return 0;
}
int over_quota_deleted() {
    FS_REQUIRE(flush() == 0);
    FsStats st{};
    fs_stats(&st);
    FS_REQUIRE(fs_exists("err/big") == 0 && get("err/2") == pattern(30, 2));
    FS_REQUIRE(st.files == 1 && st.free_blocks == BLOCKS - 2);
    FS_REQUIRE(fs_quota_class(1)->used == 1);
    return 0;
}

TEST(FsCheckAtStart, AFileOverItsQuotaIsDeleted) {
    sim::Board board;
    ASSERT_TRUE(passes(board, over_quota));
    EXPECT_TRUE(passes(board, over_quota_deleted));
}

// Damage gives a second header the name of the first: the start keeps the first (the one a read
// finds) and takes the other's blocks back.
int name_twice() {
    FS_REQUIRE(put("a", pattern(3000, 1)) == FS_DONE);
    FS_REQUIRE(put("b", pattern(900, 2)) == FS_DONE);
    const u32 h = header_block_of("b");
    FS_REQUIRE(h != 0);
    raw_write(h, 0, {'a', 0});
    return 0;
}
int name_once() {
    FS_REQUIRE(flush() == 0);
    FsStats st{};
    fs_stats(&st);
    FS_REQUIRE(st.files == 1 && st.free_blocks == BLOCKS - 1 - fs_blocks_needed(3000));
    FS_REQUIRE(get("a") == pattern(3000, 1));
    FsDirIterator it;
    FsDirEntry e;
    std::string names;
    fs_dir_open(&it, "");
    while (fs_dir_next(&it, &e)) {
        names += std::string(e.name) + ":" + std::to_string(e.size) + " ";
    }
    fs_dir_close(&it);
    FS_REQUIRE(names == "a:3000 ");
    return 0;
}

TEST(FsCheckAtStart, ANameHeldByTwoHeadersKeepsTheOneAReadFinds) {
    sim::Board board;
    ASSERT_TRUE(passes(board, name_twice));
    EXPECT_TRUE(passes(board, name_once));
    const auto listed = fsinspect::list(volume_of(board).dev());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].size, 3000u);
}

int damage_a_pointer() {
    FS_REQUIRE(put("f", pattern(2000, 1)) == FS_DONE);
    const u32 h = header_block_of("f");
    FS_REQUIRE(h != 0);
    raw_write(h, FS_HEADER_DATA + 2, {0xFF, 0xFF});  // data block 1 far beyond the volume
    return 0;
}
int idle() {
    task_sleep_ms(3000);
    return 0;
}
int damaged_file_gone() {
    FS_REQUIRE(flush() == 0);
    FS_REQUIRE(fs_exists("f") == 0);
    FsStats st{};
    fs_stats(&st);
    FS_REQUIRE(st.free_blocks + fs_quota_class(1)->used == BLOCKS - 1);
    return 0;
}

TEST(FsCheckAtStart, DamageStopsTheSystemAndTheStartAfterFormats) {
    sim::Board board;
    ASSERT_TRUE(passes(board, damage_a_pointer));
    const sim::Boot stopped = board.boot(idle);
    ASSERT_EQ(stopped.ended, Ended::FATAL);
    // The volume is marked for a format on flash before the stop.
    EXPECT_FALSE(fs_volume_formatted(volume_of(board).dev()));
    EXPECT_TRUE(passes(board, damaged_file_gone));
}

}  // namespace
