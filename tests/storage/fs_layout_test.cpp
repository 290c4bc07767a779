// tests/storage/fs_layout_test.cpp: the file system's volume layout and its operations on a
// volume held in RAM (the layout code the FILESYSTEM task runs inside its transactions): size
// modes, block lists across the inline, single- and double-indirect boundaries, the requests'
// results, the quota classes, and the volume check's findings and repairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "BaseLibrary/bitset.h"
#include "platform/byteorder.h"
#include "sim/fsinspect.h"
#include "storage/fs_layout.h"
#include "storage/fs_task.h"

namespace {

using fsinspect::RamVolume;

constexpr u32 VOLUME_BLOCKS = 3177;

std::vector<u8> pattern(u32 n, u32 seed) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) {
        v[i] = static_cast<u8>((i * 31 + seed * 7 + (i >> 9)) ^ (i >> 3));
    }
    return v;
}

struct Fs {
    RamVolume ram{VOLUME_BLOCKS};
    FsVolume vol{};
    Fs() {
        vol = ram.volume();
        fs_vol_format(&vol);
    }
    u32 free_blocks() { return fs_free_count(be32_get(ram.block(0) + FS_HEADER_SIZE)); }
    u32 create(const char *name, u32 size = 0) {
        u32 header;
        return fs_vol_create(&vol, name, size, &header);
    }
    u32 header_of(const char *name) {
        u32 prev, block, next;
        EXPECT_EQ(fs_dir_lookup(vol.dev, name, &prev, &block, &next), 0u);
        return block;
    }
    u32 write(const char *name, u32 offset, const std::vector<u8> &data) {
        return fs_vol_write(&vol, header_of(name), offset, static_cast<u32>(data.size()), data.data());
    }
    std::vector<u8> read(const char *name) {
        auto d = fsinspect::cat(vol.dev, name);
        EXPECT_TRUE(d.has_value()) << name;
        return d.value_or(std::vector<u8>{});
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto &e : fsinspect::list(vol.dev)) {
            out.push_back(e.name);
        }
        return out;
    }
    // The check passes and every block is a file's or free, once.
    void expect_consistent() {
        std::vector<u16> bits((VOLUME_BLOCKS + 15) / 16);
        FsCheckFailure f{};
        ASSERT_TRUE(fs_vol_check(vol, bits.data(), &f)) << std::hex << f.code << " " << f.aux;
        u32 used = 1;  // block 0
        for (const auto &e : fsinspect::list(vol.dev)) {
            used += fs_blocks_needed(e.size);
        }
        EXPECT_EQ(used + free_blocks(), VOLUME_BLOCKS);
        EXPECT_EQ(bits_find(bits.data(), 0, VOLUME_BLOCKS, 0), VOLUME_BLOCKS) << "a lost block";
    }
};

TEST(FsLayout, SizeModesAndBlockCounts) {
    struct Row { u32 size, mode, blocks, capacity; };
    const Row rows[] = {
        {0, 0, 1, 474},        {474, 0, 1, 474},          {475, 1, 2, 512},
        {512, 1, 2, 512},      {513, 1, 3, 1024},         {121344, 1, 238, 121344},
        {121345, 2, 240, 121856}, {131072 * 2, 2, 512 + 2 + 1, 262144},
        {131072 * 2 + 1, 2, 513 + 3 + 1, 262656},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.size);
        EXPECT_EQ(fs_size_mode(r.size), r.mode);
        EXPECT_EQ(fs_blocks_needed(r.size), r.blocks);
        EXPECT_EQ(fs_capacity(r.size), r.capacity);
    }
}

TEST(FsLayout, FormatPutsEveryBlockButTheFirstOnTheFreeList) {
    Fs fs;
    EXPECT_TRUE(fs_volume_formatted(fs.vol.dev));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(fs.ram.block(0))), "ZOVE_V4_VOL");
    EXPECT_EQ(be32_get(fs.ram.block(0) + FS_VOLUME_BLOCKS_FIELD), VOLUME_BLOCKS);
    EXPECT_EQ(fs.free_blocks(), VOLUME_BLOCKS - 1);
    EXPECT_EQ(fs.vol.quota[2].limit, VOLUME_BLOCKS - 2500 - 8 - 1);
    fs.expect_consistent();
}

// Taking every free block one by one crosses each index-block boundary of the free list on the
// way down; every block comes out once, and giving them all back restores the count.
TEST(FsLayout, FreeListHandsOutEachBlockOnce) {
    Fs fs;
    fs.vol.quota[2].limit = VOLUME_BLOCKS;  // the class limit is not what this is about
    std::set<u32> seen;
    u32 header;
    for (u32 i = 0; i < VOLUME_BLOCKS - 1; ++i) {
        const std::string name = "f" + std::to_string(i);
        ASSERT_EQ(fs_vol_create(&fs.vol, name.c_str(), 0, &header), FS_DONE) << i;
        ASSERT_TRUE(header >= 1 && header < VOLUME_BLOCKS);
        ASSERT_TRUE(seen.insert(header).second) << "block " << header << " handed out twice";
    }
    EXPECT_EQ(fs.free_blocks(), 0u);
    EXPECT_EQ(fs_vol_create(&fs.vol, "one-too-many", 0, &header), FS_NO_ROOM);
    for (u32 i = 0; i < VOLUME_BLOCKS - 1; ++i) {
        ASSERT_EQ(fs_vol_delete(&fs.vol, ("f" + std::to_string(i)).c_str()), FS_DONE);
    }
    EXPECT_EQ(fs.free_blocks(), VOLUME_BLOCKS - 1);
    EXPECT_TRUE(fs.names().empty());
    fs.expect_consistent();
}

// Files of every mode written whole, read back, then deleted: the blocks they took are what
// fs_blocks_needed says, and all come back.
TEST(FsLayout, FilesOfEveryModeRoundTrip) {
    const u32 sizes[] = {1, 474, 475, 4000, 121344, 121345, 300000};
    Fs fs;
    u32 seed = 0;
    for (u32 size : sizes) {
        SCOPED_TRACE(size);
        const std::string name = "ru/f" + std::to_string(size);
        const u32 before = fs.free_blocks();
        ASSERT_EQ(fs.create(name.c_str()), FS_DONE);
        const auto data = pattern(size, ++seed);
        ASSERT_EQ(fs.write(name.c_str(), 0, data), FS_DONE);
        EXPECT_EQ(fs.read(name.c_str()), data);
        EXPECT_EQ(before - fs.free_blocks(), fs_blocks_needed(size));
    }
    fs.expect_consistent();
    seed = 0;
    for (u32 size : sizes) {
        EXPECT_EQ(fs.read(("ru/f" + std::to_string(size)).c_str()), pattern(size, ++seed));
    }
    for (u32 size : sizes) {
        ASSERT_EQ(fs_vol_delete(&fs.vol, ("ru/f" + std::to_string(size)).c_str()), FS_DONE);
    }
    EXPECT_EQ(fs.free_blocks(), VOLUME_BLOCKS - 1);
    fs.expect_consistent();
}

// Growing by appends crosses from inline to one block (the inline bytes move into it) and from
// single to double indirect (the pointers move into index block 0).
TEST(FsLayout, AppendsCrossEveryModeBoundary) {
    Fs fs;
    ASSERT_EQ(fs.create("grow"), FS_DONE);
    std::vector<u8> all;
    const u32 pieces[] = {470, 10, 120000, 864, 1, 20000};
    u32 seed = 0;
    for (u32 n : pieces) {
        const auto p = pattern(n, ++seed);
        ASSERT_EQ(fs.write("grow", static_cast<u32>(all.size()), p), FS_DONE);
        all.insert(all.end(), p.begin(), p.end());
        ASSERT_EQ(fs.read("grow"), all) << "after growing to " << all.size();
    }
    fs.expect_consistent();
}

TEST(FsLayout, WriteAt470OfAnEmptyFileMovesTheInlineBytesIntoADataBlock) {
    Fs fs;
    ASSERT_EQ(fs.create("a"), FS_DONE);
    const auto head = pattern(100, 1);
    ASSERT_EQ(fs.write("a", 0, head), FS_DONE);
    ASSERT_EQ(fs.write("a", 470, pattern(10, 2)), FS_DONE);
    const auto d = fs.read("a");
    ASSERT_EQ(d.size(), 480u);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), d.begin()));
    EXPECT_EQ(fs_size_mode(480), 1u);
    fs.expect_consistent();
}

TEST(FsLayout, CreatingAnExistingFileTruncatesItInPlace) {
    Fs fs;
    ASSERT_EQ(fs.create("one", 5000), FS_DONE);
    ASSERT_EQ(fs.create("two"), FS_DONE);
    const u32 header = fs.header_of("one");
    const u32 free_before = fs.free_blocks();
    ASSERT_EQ(fs.create("one"), FS_DONE);
    EXPECT_EQ(fs.header_of("one"), header);
    EXPECT_EQ(fs.read("one").size(), 0u);
    EXPECT_EQ(fs.free_blocks(), free_before + fs_blocks_needed(5000) - 1);
    EXPECT_EQ(fs.names(), (std::vector<std::string>{"one", "two"}));
    fs.expect_consistent();
}

TEST(FsLayout, DeleteAndRenameResults) {
    Fs fs;
    ASSERT_EQ(fs.create("a", 10), FS_DONE);
    ASSERT_EQ(fs.create("b", 1000), FS_DONE);
    ASSERT_EQ(fs.create("c", 20), FS_DONE);
    EXPECT_EQ(fs_vol_delete(&fs.vol, "absent"), FS_NOT_FOUND);
    EXPECT_EQ(fs_vol_rename(&fs.vol, "absent", "x"), FS_NOT_FOUND);
    // To its own name: done, nothing changes (the file is not deleted first).
    EXPECT_EQ(fs_vol_rename(&fs.vol, "b", "b"), FS_DONE);
    EXPECT_EQ(fs.names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(fs.read("b").size(), 1000u);
    // Onto another file: that one is replaced.
    EXPECT_EQ(fs_vol_rename(&fs.vol, "c", "a"), FS_DONE);
    EXPECT_EQ(fs.names(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(fs.read("a").size(), 20u);
    // Delete unlinks from the middle of the chain.
    ASSERT_EQ(fs.create("d"), FS_DONE);
    EXPECT_EQ(fs_vol_delete(&fs.vol, "a"), FS_DONE);
    EXPECT_EQ(fs.names(), (std::vector<std::string>{"b", "d"}));
    fs.expect_consistent();
}

TEST(FsLayout, QuotaClasses) {
    Fs fs;
    EXPECT_EQ(fs_quota_index(fs.vol, "ru/disco"), 0u);
    EXPECT_EQ(fs_quota_index(fs.vol, "err/1"), 1u);
    EXPECT_EQ(fs_quota_index(fs.vol, "otap/x"), 2u);
    for (u32 i = 0; i < 8; ++i) {
        ASSERT_EQ(fs.create(("err/" + std::to_string(i)).c_str()), FS_DONE);
    }
    EXPECT_EQ(fs.vol.quota[1].used, 8u);
    EXPECT_EQ(fs.create("err/1x"), FS_NO_ROOM);
    // A rename into the full class fails; out of it, the count moves.
    ASSERT_EQ(fs.create("other", 2000), FS_DONE);
    EXPECT_EQ(fs_vol_rename(&fs.vol, "other", "err/9"), FS_NO_ROOM);
    EXPECT_EQ(fs_vol_rename(&fs.vol, "err/0", "ru/0"), FS_DONE);
    EXPECT_EQ(fs.vol.quota[1].used, 7u);
    EXPECT_EQ(fs.vol.quota[0].used, 1u);
    // A recount that finds a class over its limit deletes the file that takes it over.
    fs.vol.quota[1].limit = 5;
    EXPECT_EQ(fs_vol_account(&fs.vol, true), 2);
    EXPECT_EQ(fs.vol.quota[1].used, 5u);
    EXPECT_EQ(fs.names(), (std::vector<std::string>{"ru/0", "err/1", "err/2", "err/3", "err/4",
                                                   "err/5", "other"}));
    // Growing past the class limit fails (the request's change is then thrown away).
    Fs fresh;
    EXPECT_EQ(fresh.create("err/big", 8 * 512), FS_NO_ROOM);
}

TEST(FsLayout, NameOf32CharactersHasNoTerminator) {
    Fs fs;
    const std::string name(32, 'n');
    ASSERT_EQ(fs.create(name.c_str(), 3), FS_DONE);
    const u32 h = fs.header_of(name.c_str());
    ASSERT_NE(h, 0u);
    EXPECT_EQ(fs.ram.block(h)[31], 'n');
    EXPECT_EQ(be16_get(fs.ram.block(h) + FS_HEADER_NEXT), 0u);
    EXPECT_EQ(fsinspect::list(fs.vol.dev, "nnn").at(0).name, name);
}

// ---- the volume check ---------------------------------------------------------------------------

FsCheckFailure check(Fs &fs) {
    std::vector<u16> bits((VOLUME_BLOCKS + 15) / 16);
    FsCheckFailure f{};
    EXPECT_FALSE(fs_vol_check(fs.vol, bits.data(), &f));
    return f;
}
u32 check_number(const FsCheckFailure &f) { return f.code >> 16 & 0x1FFF; }

TEST(FsCheck, LostBlocksGoBackOnTheFreeList) {
    Fs fs;
    ASSERT_EQ(fs.create("f", 3000), FS_DONE);
    // Drop the last free block from the list, as a damaged change would.
    FsList free = fs_list_of_free(be32_get(fs.ram.block(0) + FS_HEADER_SIZE));
    be32_put(fs.ram.block(0) + FS_HEADER_SIZE, fs_list_size_field(free) - 512);
    const u32 before = fs.free_blocks();
    std::vector<u16> bits((VOLUME_BLOCKS + 15) / 16);
    FsCheckFailure f{};
    ASSERT_TRUE(fs_vol_check(fs.vol, bits.data(), &f));
    EXPECT_EQ(fs_vol_recover(&fs.vol, bits.data()), 1u);
    EXPECT_EQ(fs.free_blocks(), before + 1);
    fs.expect_consistent();
}

TEST(FsCheck, DamageIsFoundWithItsCheckNumber) {
    struct Row {
        const char *what;
        void (*damage)(Fs &fs, u32 header);
        u32 check;
        bool out_of_range;
    };
    const Row rows[] = {
        {"a data pointer beyond every volume", [](Fs &fs, u32 h) { be16_put(fs.ram.block(h) + 38, 0xFFFF); },
         FS_CHECK_POINTER_RANGE, true},
        {"a data block used twice", [](Fs &fs, u32 h) { be16_put(fs.ram.block(h) + 40, be16_get(fs.ram.block(h) + 38)); },
         FS_CHECK_DATA_USED, false},
        {"a file's block also on the free list",
         [](Fs &fs, u32 h) {
             const u32 first_free = be16_get(fs.ram.block(be16_get(fs.ram.block(0) + 38)));
             be16_put(fs.ram.block(h) + 38, first_free);
         },
         FS_CHECK_DATA_USED, false},
        {"the free list's index block beyond the volume", [](Fs &fs, u32) { be16_put(fs.ram.block(0) + 38, 0xFFFF); },
         FS_CHECK_INDEX_RANGE, true},
        {"a loop in the directory", [](Fs &fs, u32 h) { be16_put(fs.ram.block(h) + FS_HEADER_NEXT, h); },
         FS_CHECK_HEADER_USED, false},
        {"a directory link beyond the volume", [](Fs &fs, u32 h) { be16_put(fs.ram.block(h) + FS_HEADER_NEXT, 4000); },
         FS_CHECK_HEADER_USED, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Fs fs;
        ASSERT_EQ(fs.create("f", 2000), FS_DONE);
        r.damage(fs, fs.header_of("f"));
        const FsCheckFailure f = check(fs);
        EXPECT_EQ(check_number(f), r.check);
        EXPECT_EQ((f.code >> 31) != 0, r.out_of_range);
    }
}

// The start's work on a volume as the FILESYSTEM task does it: the duplicate names dropped, the
// check, and after a passed check the repair and the quota recount. False when the check fails.
bool mount_steps(FsVolume *vol, u32 *dropped = nullptr) {
    std::vector<u32> seen(vol->dev.blocks);
    const u32 n = fs_vol_drop_duplicates(vol, seen.data());
    if (dropped != nullptr) {
        *dropped = n;
    }
    std::vector<u16> bits((vol->dev.blocks + 15) / 16);
    FsCheckFailure f{};
    if (!fs_vol_check(*vol, bits.data(), &f)) {
        return false;
    }
    fs_vol_recover(vol, bits.data());
    return fs_vol_account(vol, true) >= 0;
}

// What a listing shows of a volume, checked: each name once, at the header a lookup finds, and
// the listed size is the size a read returns (when the read gets through the damage).
std::string listing_fault(const FsDev &dev, bool every_read_whole) {
    std::set<std::string> names;
    for (const auto &e : fsinspect::list(dev)) {
        if (!names.insert(e.name).second) {
            return "'" + e.name + "' listed twice";
        }
        u32 prev, block, next;
        if (fs_dir_lookup(dev, e.name.c_str(), &prev, &block, &next) != 0 || block != e.header) {
            return "'" + e.name + "' listed at a header its lookup does not find";
        }
        const auto data = fsinspect::cat(dev, e.name);
        if (!data.has_value()) {
            if (every_read_whole) {
                return "'" + e.name + "' does not read";
            }
            continue;
        }
        if (data->size() != e.size) {
            return "'" + e.name + "' listed at " + std::to_string(e.size) + " bytes, read at " +
                   std::to_string(data->size());
        }
    }
    return "";
}

TEST(FsCheck, ANameHeldByTwoHeadersIsListedOnceAsReadAndTheMountDropsTheOtherHeader) {
    for (const bool big_first : {true, false}) {
        SCOPED_TRACE(big_first ? "the big file first" : "the small file first");
        Fs fs;
        const u32 big = 30899, small = 404;
        ASSERT_EQ(fs.create("a", big_first ? big : small), FS_DONE);
        ASSERT_EQ(fs.create("b", big_first ? small : big), FS_DONE);
        ASSERT_EQ(fs.create("log/"), FS_DONE);
        // Damage gives the second header the first one's name.
        std::memcpy(fs.ram.block(fs.header_of("b")), "a", 2);
        const std::vector<fsinspect::Entry> listed = fsinspect::list(fs.vol.dev);
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].name, "a");
        EXPECT_EQ(listed[0].size, big_first ? big : small);
        EXPECT_EQ(listing_fault(fs.vol.dev, true), "");
        const u32 free_before = fs.free_blocks();
        u32 dropped = 0;
        ASSERT_TRUE(mount_steps(&fs.vol, &dropped));
        EXPECT_EQ(dropped, 1u);
        EXPECT_EQ(fs_vol_file_count(fs.vol.dev), 2u);
        EXPECT_EQ(fs.free_blocks(), free_before + fs_blocks_needed(big_first ? small : big))
            << "the dropped header's blocks are free again";
        EXPECT_EQ(fs.read("a").size(), big_first ? big : small);
        fs.expect_consistent();
    }
}

TEST(FsCheck, ADirectoryLoopListsEachNameOnceAndFailsTheCheck) {
    Fs fs;
    ASSERT_EQ(fs.create("a", 10), FS_DONE);
    ASSERT_EQ(fs.create("b", 20), FS_DONE);
    be16_put(fs.ram.block(fs.header_of("b")) + FS_HEADER_NEXT, fs.header_of("a"));  // b -> a
    EXPECT_EQ(fs.names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(listing_fault(fs.vol.dev, true), "");
    u32 dropped = 0;
    EXPECT_FALSE(mount_steps(&fs.vol, &dropped)) << "the start formats a looped volume";
    EXPECT_EQ(dropped, 0u) << "a loop is not a second name";
}

// Volumes damaged at random the way the fuzz and power-cut tests damage them: blocks replaced by
// an older copy of another block (a stale page), erased, filled with noise, or a header's name
// bytes changed. Whatever the damage, a listing shows each name once with the size a read returns,
// and a volume the start's check passes lists every file whole after the start's work.
TEST(FsCheck, DamagedVolumesListEachNameOnceWithTheSizeARead) {
    constexpr u32 BLOCKS = 96;
    const char *const names[] = {"r", "ru", "ru/", "ru/a", "log/", "err/1", "keep", "r2"};
    u32 duplicates_seen = 0;
    for (u32 seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(seed);
        u32 rng = seed * 2654435761u;
        auto next = [&rng](u32 n) {
            rng = rng * 1664525u + 1013904223u;
            return (rng >> 8) % n;
        };
        RamVolume ram(BLOCKS);
        FsVolume vol = ram.volume();
        fs_vol_format(&vol);
        // A history of creates, writes, renames and deletes; snapshots of blocks along the way
        // serve as the stale copies.
        std::vector<std::vector<u8>> stale;
        for (u32 step = 0; step < 12; ++step) {
            const char *name = names[next(8)];
            u32 header;
            switch (next(4)) {
            case 0:
            case 1:
                if (fs_vol_create(&vol, name, next(3) == 0 ? next(20000) : next(600), &header) ==
                    FS_DONE) {
                    const std::vector<u8> bytes = pattern(40, seed + step);
                    const u32 size = be32_get(ram.block(header) + FS_HEADER_SIZE);
                    if (size >= bytes.size()) {
                        (void)fs_vol_write(&vol, header, size - 40, 40, bytes.data());
                    }
                }
                break;
            case 2: (void)fs_vol_rename(&vol, name, names[next(8)]); break;
            default: (void)fs_vol_delete(&vol, name); break;
            }
            const u32 b = next(BLOCKS);
            stale.emplace_back(ram.block(b), ram.block(b) + FS_BLOCK_BYTES);
        }
        const u32 damages = 1 + next(3);
        for (u32 d = 0; d < damages; ++d) {
            u8 *b = ram.block(1 + next(BLOCKS - 1));
            switch (next(4)) {
            case 0:
                std::memcpy(b, stale[next(static_cast<u32>(stale.size()))].data(), FS_BLOCK_BYTES);
                break;
            case 1: std::memset(b, 0xFF, FS_BLOCK_BYTES); break;
            case 2:
                for (u32 i = 0; i < FS_BLOCK_BYTES; ++i) {
                    b[i] = static_cast<u8>(next(256));
                }
                break;
            default: {  // a header's name replaced
                char name[FS_NAME_BYTES] = {};
                std::strncpy(name, names[next(8)], sizeof name - 1);
                std::memcpy(b, name, sizeof name);
                break;
            }
            }
        }
        ASSERT_EQ(listing_fault(vol.dev, false), "") << "as the inspector shows the image";
        vol = ram.volume();
        u32 dropped = 0;
        if (!mount_steps(&vol, &dropped)) {
            continue;  // the start formats it
        }
        duplicates_seen += dropped;
        ASSERT_EQ(listing_fault(vol.dev, true), "") << "after the start's work";
        std::vector<u32> seen(BLOCKS);
        EXPECT_EQ(fs_vol_drop_duplicates(&vol, seen.data()), 0u);
    }
    EXPECT_GT(duplicates_seen, 0u) << "the damage never gave a name two headers";
}

TEST(FsCheck, MarkForFormatClearsTheBlockCount) {
    Fs fs;
    fs_vol_mark_format(&fs.vol);
    EXPECT_FALSE(fs_volume_formatted(fs.vol.dev));
}

}  // namespace

// ---- the fuzz target's seed volumes -------------------------------------------------------------

// With FS_CORPUS_DIR set, writes the seed volumes of the fuzz target (64 blocks each) there:
//   FS_CORPUS_DIR=tests/storage/corpus/fs_volume storage_fs_layout_test --gtest_filter=*Seed*
TEST(FsLayout, SeedVolumes) {
    const char *dir = std::getenv("FS_CORPUS_DIR");
    if (dir == nullptr) {
        GTEST_SKIP() << "FS_CORPUS_DIR is not set";
    }
    auto save = [&](const char *name, RamVolume &ram) {
        std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(ram.bytes().data()),
                  static_cast<std::streamsize>(ram.bytes().size()));
    };
    RamVolume ram(64);
    FsVolume vol = ram.volume();
    fs_vol_format(&vol);
    save("empty", ram);
    u32 h;
    ASSERT_EQ(fs_vol_create(&vol, "small", 10, &h), FS_DONE);
    ASSERT_EQ(fs_vol_create(&vol, "ru/disco", 3000, &h), FS_DONE);
    ASSERT_EQ(fs_vol_create(&vol, "err/1", 600, &h), FS_DONE);
    save("three_files", ram);
    // The free list's last block dropped: a lost block.
    be32_put(ram.block(0) + FS_HEADER_SIZE, be32_get(ram.block(0) + FS_HEADER_SIZE) - 512);
    save("lost_block", ram);
    // A file's data block also on the free list.
    const u32 ru = be16_get(ram.block(be16_get(ram.block(0) + FS_HEADER_NEXT)) + FS_HEADER_NEXT);
    be16_put(ram.block(ru) + FS_HEADER_DATA, be16_get(ram.block(0) + FS_HEADER_DATA));
    save("shared_block", ram);
}

namespace {

// Creating a file that exists again empties it in place and grows it to the new size within the
// same operation: the blocks it had come back from the free list, and its header keeps only the
// name. The file reads as erased, never as what it or the free list held (its old inline bytes, or
// pointers from its header or index blocks).
TEST(FsVolumeOps, AFileCreatedAgainWithASizeReadsErased) {
    for (const u32 old_size : {100u, 600u * 512}) {
        SCOPED_TRACE(old_size);
        Fs fs;
        ASSERT_EQ(fs.create("f"), FS_DONE);
        ASSERT_EQ(fs.write("f", 0, pattern(old_size, 3)), FS_DONE);
        ASSERT_EQ(fs.create("f", 600 * 512), FS_DONE);
        const std::vector<u8> got = fs.read("f");
        ASSERT_EQ(got.size(), 600u * 512);
        const auto stale = std::find_if(got.begin(), got.end(), [](u8 b) { return b != 0xFF; });
        EXPECT_TRUE(stale == got.end()) << "stale byte at " << (stale - got.begin());
    }
}

}  // namespace
