// tests/storage/fs_powercut_test.cpp: power loss at every flash step of a file create, a write,
// a rename and a delete. Each row prepares the same old state (three files written through
// requests), runs one request in a boot, and repeats that boot from the old flash image with the
// power cut at the first, second, ... flash step of the request (a word program or an erase)
// until the request completes. The boot after each cut must start without a fatal error (the
// volume check passes) and the host inspector must find the request's file in its old or its new
// state, every other file untouched; once a cut has left the new state no later cut may show the
// old one.
//
// Further rows cut the start's own work on the volume: the volume check that puts a lost block
// back on the free list, the one that deletes a file over its class's quota, and the format of a
// volume marked for it; and the request that marks the volume for a format (the boot after it
// formats).
//
// The files are small and their bytes mostly 0xFF (a page is programmed only up to its last byte
// that is not 0xFF), so that each request costs a few hundred flash steps; the rows are cut into
// parts that run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/storage/fs_fixture.h"
#include "tests/storage/powercut_loop.h"

namespace {

using namespace fstest;
using sim::Ended;

constexpr u32 STEP_MARGIN = 4;

// A file's contents: a few pattern bytes, then 0xFF.
std::vector<u8> contents(u32 size, u32 seed) {
    std::vector<u8> v(size, 0xFF);
    for (u32 i = 0; i < std::min<u32>(size, 6); ++i) {
        v[i] = static_cast<u8>(seed * 16 + i + 1);
    }
    return v;
}

using Files = std::map<std::string, std::vector<u8>>;
const Files kOld = {
    {"keep", contents(700, 1)},
    {"ru/x", contents(300, 2)},
    {"err/1", contents(20, 3)},
};

int wait_ready() {
    return flush() == 0 ? 0 : __LINE__;
}

int prepare_files() {
    FS_REQUIRE(flush() == 0);
    for (const auto &[name, data] : kOld) {
        FS_REQUIRE(put(name.c_str(), data) == FS_DONE);
    }
    task_sleep_ms(2000);  // the block manager's write-back and background erase settle
    return 0;
}

// The operations, each one request after the start's check.
int operation(u32 (*request)()) {
    FS_REQUIRE(flush() == 0);
    task_sleep_ms(2000);
    shared()->steps_at_start = flash_steps();
    const u32 r = request();
    shared()->steps_at_end = flash_steps();
    return static_cast<int>(r);
}
u32 do_create() { return create("new", 600); }  // one request: 600 bytes of 0xFF
u32 do_write() {
    FileHandle *h = nullptr;
    if (fs_open(&h, "ru/x") != 0) {
        return 99;
    }
    const auto d = contents(900, 5);
    const u32 r = write(h, 0, d.data(), static_cast<u32>(d.size()));
    fs_close(&h);
    return r;
}
u32 do_rename() { return rename_file("ru/x", "ru/y"); }
u32 do_delete() { return remove_file("ru/x"); }
u32 do_mark_format() { return mark_format(); }
int op_create() { return operation(do_create); }
int op_write() { return operation(do_write); }
int op_rename() { return operation(do_rename); }
int op_delete() { return operation(do_delete); }
int op_mark_format() { return operation(do_mark_format); }
// The operation is the start's own work on the volume: the check with its repairs, or a format.
int op_start() {
    while (!fs_is_mounted()) {  // mounted in the FILESYSTEM init hook; the work follows the start
        kthread_delay(1);
    }
    shared()->steps_at_start = flash_steps();
    FS_REQUIRE(flush() == 0);
    shared()->steps_at_end = flash_steps();
    FsTaskStats st{};
    fs_task_stats(&st);
    shared()->words[0] = st.recovered;
    shared()->words[1] = st.formats;
    return 0;
}

// Old states that the start repairs.
// The free list's size less one block: its last block drops out of every list.
int prepare_lost_block() {
    FS_REQUIRE(prepare_files() == 0);
    u8 size[4];
    LbmVersion *v = lbm_open_volume(FS_VOLUME);
    lbm_read(v, 0, FS_HEADER_SIZE, 4, size);
    lbm_handle_release(&v);
    const u32 n = be32_get(size) - FS_BLOCK_BYTES;
    raw_write(0, FS_HEADER_SIZE, {u8(n >> 24), u8(n >> 16), u8(n >> 8), u8(n)});
    return 0;
}
// A file renamed past the file system into a class it does not fit: the start deletes it.
int prepare_over_quota() {
    FS_REQUIRE(prepare_files() == 0);
    FS_REQUIRE(put("big", contents(9 * FS_BLOCK_BYTES, 4)) == FS_DONE);
    const u32 h = header_block_of("big");
    FS_REQUIRE(h != 0);
    raw_write(h, 0, {'e', 'r', 'r', '/', 'b', 'i', 'g', 0});
    return 0;
}
int prepare_marked() {
    FS_REQUIRE(prepare_files() == 0);
    FS_REQUIRE(mark_format() == 0);
    return 0;
}

Files files_of(sim::Board &board) {
    fsinspect::RamVolume vol = volume_of(board);
    Files out;
    for (const auto &e : fsinspect::list(vol.dev())) {
        out[e.name] = fsinspect::cat(vol.dev(), e.name).value_or(std::vector<u8>{0});
    }
    return out;
}

Files with(Files f, const std::string &name, std::vector<u8> data) {
    f[name] = std::move(data);
    return f;
}
Files without(Files f, const std::string &name) {
    f.erase(name);
    return f;
}

struct CutCase {
    const char *name;
    sim::Scenario during;
    Files new_files;
    u32 parts;
    sim::Scenario prepare = prepare_files;
    Files old_files = kOld;
    u32 stride = 1;
};

std::vector<CutCase> cut_cases() {
    return {
        {"create", op_create, with(kOld, "new", std::vector<u8>(600, 0xFF)), 4},
        {"write", op_write, with(kOld, "ru/x", contents(900, 5)), 4},
        {"rename", op_rename, with(without(kOld, "ru/x"), "ru/y", contents(300, 2)), 2},
        {"delete", op_delete, without(kOld, "ru/x"), 3},
        {"mark_format", op_mark_format, Files{}, 1},
        {"check_recovers_a_lost_block", op_start, kOld, 2, prepare_lost_block},
        {"check_deletes_over_quota", op_start, kOld, 2, prepare_over_quota,
         with(kOld, "err/big", contents(9 * FS_BLOCK_BYTES, 4))},
        // The format writes the whole free list (thousands of steps): every seventh step is cut.
        {"format_at_start", op_start, Files{}, 2, prepare_marked, Files{}, 7},
    };
}

struct CutPart {
    CutCase row;
    u32 part;
    std::string name;
};

std::vector<CutPart> cut_parts() {
    std::vector<CutPart> parts;
    for (const CutCase &c : cut_cases()) {
        for (u32 i = 0; i < c.parts; ++i) {
            parts.push_back({c, i, std::string(c.name) + "_" + std::to_string(i + 1) + "_of_" +
                                       std::to_string(c.parts)});
        }
    }
    return parts;
}

void PrintTo(const CutPart &p, std::ostream *os) { *os << p.name; }

std::string describe(const Files &f) {
    std::string s;
    for (const auto &[name, data] : f) {
        s += name + "(" + std::to_string(data.size()) + ") ";
    }
    return s;
}

class FsPowerCut : public testing::TestWithParam<CutPart> {};

TEST_P(FsPowerCut, OldOrNewAfterACutAtEveryStep) {
    const CutCase &c = GetParam().row;
    const u32 part = GetParam().part;
    sim::Board board;
    ASSERT_EQ(board.boot(c.prepare).code, 0u);
    if (c.prepare != prepare_marked) {
        ASSERT_EQ(files_of(board), c.old_files);
    }
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(c.during);
    ASSERT_EQ(calibration.ended, Ended::RETURNED);
    ASSERT_EQ(calibration.code, 0u);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    RecordProperty("recovered", static_cast<int>(cal.words[0]));
    if (c.prepare == prepare_lost_block) {
        ASSERT_EQ(cal.words[0], 1u) << "the check recovered the lost block";
    }
    if (c.prepare == prepare_marked) {
        ASSERT_EQ(cal.words[1], 1u) << "the start formatted the volume";
    }
    ASSERT_EQ(board.boot(wait_ready).code, 0u);
    ASSERT_EQ(files_of(board), c.new_files);

    powercut::cut_at_every_step(
        board, {c.name, part, c.parts, cal.steps_at_start, cal.steps_at_end, STEP_MARGIN, c.stride},
        restore, c.during, wait_ready, [&](const sim::Boot &, std::string *what) {
            const Files now = files_of(board);
            *what = describe(now);
            if (!fs_volume_formatted(volume_of(board).dev())) {
                *what += "(the volume is not formatted)";
                return powercut::Found::NEITHER;
            }
            return now == c.new_files   ? powercut::Found::NEW
                   : now == c.old_files ? powercut::Found::OLD
                                        : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Storage, FsPowerCut, testing::ValuesIn(cut_parts()),
                         [](const auto &p) { return p.param.name; });

}  // namespace
