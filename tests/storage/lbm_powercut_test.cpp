// tests/storage/lbm_powercut_test.cpp: power loss at every flash step of the block manager's
// representative operations. Each row leaves the flash in a known old state, runs one operation
// in a boot of the radio, and repeats it from the same image with the power cut at the first,
// second, ... flash step (a word program or a block erase) until the operation completes; the
// boot after each cut must mount without a fatal error and show either the old or the new
// contents, never a mixture, never a lost committed block, and once a cut left the new contents
// no later cut may show the old ones.
//
// The rows: a commit of two blocks (roll back versus roll forward); a commit of twenty blocks,
// more than there are buffers, so that pages go to flash before the commit and one block is
// written twice; the abort of such a transaction; a commit that first needs a garbage collection
// and an erase (the duplicate page, the erase and its header); one that first needs a
// whole-block move into the last empty block (the interrupted move); commits that discard blocks
// (with a written block, and alone), whose discards must be all or none; and boots whose mount
// repairs what a power loss left (the wear window cleared, a roll forward, a roll back, a
// finished move, a roll forward and back of a commit with discards) so that a cut during the
// repair is repaired in turn.
//
// Contents are 8 pattern bytes and 0xFF after them: a page is programmed up to its last byte
// that is not 0xFF, so every page costs a dozen flash steps and a row a few dozen to a few
// hundred boots.
//
// A calibration boot without a cut finds the flash steps the operation spans (the steps before
// it, the radio's start-up, leave the old state by construction) and shows that the operation did
// the work its row is about.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "storage/fs_volume.h"
#include "storage/nv_store.h"
#include "tests/storage/lbm_fixture.h"
#include "tests/storage/powercut_loop.h"

namespace {

using namespace lbmtest;
using sim::Ended;

constexpr u32 KEEP_BLOCK = 3;       // block 3 of the test volume: committed once, never touched
constexpr u32 KEEP_GEN = 7;
constexpr u32 FILLER_VOLUME = 2;    // the whole-move row's other committed blocks
constexpr u32 WIDE_VOLUME = 1;      // the twenty-block transactions
constexpr u32 WIDE_BLOCKS = 20;
constexpr u32 PATTERN_BYTES = 8;
constexpr u32 STEP_MARGIN = 8;      // the loop starts this many steps before the operation
u32 g_filler_blocks = 0;            // set before the boots; they inherit it

// The test volume's generations, one nibble each (generation + 1, 0 for no generation); in bits
// 16 to 19 the generation of the twenty wide blocks (0xF when they differ); bit 31 when a filler
// block lost its contents.
int contents_code() {
    u32 code = 0;
    const std::vector<int> g = generations(TEST_VOLUME, 20);
    for (size_t b = 0; b < g.size(); ++b) {
        code |= static_cast<u32>(g[b] + 1) << (4 * b);
    }
    const std::vector<int> w = generations(WIDE_VOLUME, 3);
    const bool same = std::all_of(w.begin(), w.begin() + WIDE_BLOCKS, [&](int x) { return x == w[0]; });
    code |= (same ? static_cast<u32>(w[0] + 1) : 0xFu) << 16;
    if (g_filler_blocks != 0) {
        const std::vector<int> f = generations(FILLER_VOLUME, 1);
        for (u32 b = 0; b < f.size(); ++b) {
            if (f[b] != (b < g_filler_blocks ? 1 : 0)) {
                code |= 0x80000000u;
            }
        }
    }
    return static_cast<int>(code);
}
constexpr u32 gens(int b0, int b1, int b2, int b3, int wide = 0) {
    return static_cast<u32>(b0 + 1) | static_cast<u32>(b1 + 1) << 4 |
           static_cast<u32>(b2 + 1) << 8 | static_cast<u32>(b3 + 1) << 12 |
           static_cast<u32>(wide + 1) << 16;
}

int check() {
    wait_mounted();
    return contents_code();
}

// ---- the operations (in the booted child) ---------------------------------------------------

int operation(const TxnSpec &t) {
    settle();
    shared()->before = stats();
    shared()->steps_at_start = flash_steps();
    const int r = run_txn(t);
    shared()->steps_at_end = flash_steps();
    shared()->after = stats();
    return r;
}

int commit_two_blocks() {
    TxnSpec t;
    t.writes = {{0, 2}, {1, 2}};
    return operation(t);
}

// Twenty blocks of volume 1, block 0 twice: with sixteen buffers the first ones go to flash as
// written pages before the commit, and block 0's first page is retired when it is written again.
TxnSpec wide_transaction(u32 gen, bool abort) {
    TxnSpec t;
    t.volume = WIDE_VOLUME;
    t.abort = abort;
    for (u32 b = 0; b < WIDE_BLOCKS; ++b) {
        t.writes.push_back({b, b == 0 ? gen + 10 : gen});
    }
    t.writes.push_back({0, gen});
    return t;
}
int commit_wide() { return operation(wide_transaction(2, false)); }
int abort_wide() { return operation(wide_transaction(2, true)); }

// Block 0 rewritten, blocks 1 and 3 discarded: the commit retires their pages too, all or none.
int commit_with_discards() {
    TxnSpec t;
    t.writes = {{0, 2}};
    t.discards = {1, KEEP_BLOCK};
    return operation(t);
}
// A commit that only discards writes no page of its own but the discard record.
int commit_discards_only() {
    TxnSpec t;
    t.discards = {0, 1};
    return operation(t);
}

int commit_one_block() {
    TxnSpec t;
    t.writes = {{0, 2}};
    return operation(t);
}

// The operation is the mount itself, at the start of the boot.
int mount_only() {
    wait_mounted();
    shared()->steps_at_start = 0;
    shared()->before = LbmStats{};
    shared()->after = stats();
    shared()->steps_at_end = flash_steps();
    return 0;
}

int write_old_contents() {
    settle();
    TxnSpec t;
    t.writes = {{0, 1}, {1, 1}, {KEEP_BLOCK, KEEP_GEN}};
    const int r = run_txn(t);
    const int w = run_txn(wide_transaction(1, false));
    settle();
    return r != 0 ? r : w;
}

// ---- the old states -------------------------------------------------------------------------

// A crafted region 7 goes onto a flash that has booted once, so that the rest of the radio's
// flash (the event log's region, for one) is set up already and its first-boot work stays out of
// the steps of the row.
int settle_only() {
    settle();
    return 0;
}
LbmImage booted_once(sim::Board &board) {
    const sim::Boot b = board.boot(settle_only);
    EXPECT_EQ(b.ended, Ended::RETURNED);
    return LbmImage(board);
}

void prepare_committed(sim::Board &board) {
    const sim::Boot b = board.boot(write_old_contents);
    ASSERT_EQ(b.ended, Ended::RETURNED);
    ASSERT_EQ(b.code, 0u);
}

// Block 0 (the reference, wear 0) is full and holds one valid page, block 3 of the test volume;
// block 1 (wear 2) is full with blocks 0 and 1 and the file system's formatted volume (kept from
// the first boot, so that no format runs inside the row's steps); every other block is free with
// wear 2. The first page allocation collects block 0 into a free block (its score, 1 valid page +
// 7, beats every free block's 7 x 2), then erases it and writes into it.
void prepare_collection(sim::Board &board) {
    LbmImage img = booted_once(board);
    // The file system and the NV items as the first boot left them (the radio's first start
    // writes NV item 54): no other commit than the test's own comes first.
    auto fs_pages = img.valid_pages(FS_VOLUME);
    const auto nv_pages = img.valid_pages(NV_VOLUME);
    fs_pages.insert(fs_pages.end(), nv_pages.begin(), nv_pages.end());
    img.format_all(2);
    img.header(0, LBM_BLOCK_IN_USE, 0);
    img.page(0, 0, TEST_VOLUME, KEEP_BLOCK, LBM_PAGE_VALID, KEEP_GEN);
    img.obsolete_pages(0, 1, LBM_PAGES);
    img.header(1, LBM_BLOCK_IN_USE, 2);
    img.page(1, 0, TEST_VOLUME, 0, LBM_PAGE_VALID, 1);
    img.page(1, 1, TEST_VOLUME, 1, LBM_PAGE_VALID, 1);
    img.put_pages(1, 2, fs_pages);
    img.obsolete_pages(1, 2 + static_cast<u32>(fs_pages.size()), LBM_PAGES);
}

// Every block is full and holds valid pages except block 47, the one free block: two blocks of
// volume 2 each in blocks 1 to 45, blocks 0 and 1 of the test volume and the file system's
// formatted volume in block 46, and block 3 of the test volume alone in block 0. The first page
// allocation must keep the last empty block in hand: it moves block 0 (the fewest valid pages)
// into block 47 as a whole.
void prepare_whole_move(sim::Board &board) {
    LbmImage img = booted_once(board);
    auto fs_pages = img.valid_pages(FS_VOLUME);  // and the NV items, as for the collection
    const auto nv_pages = img.valid_pages(NV_VOLUME);
    fs_pages.insert(fs_pages.end(), nv_pages.begin(), nv_pages.end());
    img.format_all(0);
    img.header(0, LBM_BLOCK_IN_USE, 0);
    img.page(0, 0, TEST_VOLUME, KEEP_BLOCK, LBM_PAGE_VALID, KEEP_GEN);
    img.obsolete_pages(0, 1, LBM_PAGES);
    u32 filler = 0;
    for (u32 b = 1; b <= 45; ++b) {
        img.header(b, LBM_BLOCK_IN_USE, 0);
        img.page(b, 0, FILLER_VOLUME, filler++, LBM_PAGE_VALID, 1);
        img.page(b, 1, FILLER_VOLUME, filler++, LBM_PAGE_VALID, 1);
        img.obsolete_pages(b, 2, LBM_PAGES);
    }
    g_filler_blocks = filler;
    img.header(46, LBM_BLOCK_IN_USE, 0);
    img.page(46, 0, TEST_VOLUME, 0, LBM_PAGE_VALID, 1);
    img.page(46, 1, TEST_VOLUME, 1, LBM_PAGE_VALID, 1);
    img.put_pages(46, 2, fs_pages);
    img.obsolete_pages(46, 2 + static_cast<u32>(fs_pages.size()), LBM_PAGES);
}

// Blocks 0 and 1 of the test volume in generation 1 in block 0 (with block 3 of it), the rest
// retired; every other block free with wear 5.
void craft_base(LbmImage &img) {
    img.format_all(5);
    img.header(0, LBM_BLOCK_IN_USE, 5);
    img.page(0, 0, TEST_VOLUME, 0, LBM_PAGE_VALID, 1);
    img.page(0, 1, TEST_VOLUME, 1, LBM_PAGE_VALID, 1);
    img.page(0, 2, TEST_VOLUME, KEEP_BLOCK, LBM_PAGE_VALID, KEEP_GEN);
    img.obsolete_pages(0, 3, LBM_PAGES);
}

void prepare_wear_over(sim::Board &board) {
    LbmImage img = booted_once(board);
    craft_base(img);
    img.header(30, LBM_BLOCK_FREE, 26);
}

// Generation 2 of blocks 0 and 1 in block 2, the commit cut with both pages marked (forward) or
// one still written only (back).
void prepare_interrupted(sim::Board &board, u8 page1) {
    LbmImage img = booted_once(board);
    craft_base(img);
    img.header(2, LBM_BLOCK_IN_USE, 5);
    img.page(2, 0, TEST_VOLUME, 0, LBM_PAGE_COMMIT_MARKED, 2);
    img.page(2, 1, TEST_VOLUME, 1, page1, 2);
}
void prepare_roll_forward(sim::Board &board) { prepare_interrupted(board, LBM_PAGE_COMMIT_MARKED); }
void prepare_roll_back(sim::Board &board) { prepare_interrupted(board, LBM_PAGE_WRITTEN); }

// Generation 2 of block 0 in block 2 and the discard record of block 1 and block 3, both marked:
// the mount rolls the commit forward and completes the discards.
void prepare_forward_discards(sim::Board &board) {
    LbmImage img = booted_once(board);
    craft_base(img);
    img.header(2, LBM_BLOCK_IN_USE, 5);
    img.discard_record(2, 0, TEST_VOLUME, {1, KEEP_BLOCK}, LBM_PAGE_COMMIT_MARKED);
    img.page(2, 1, TEST_VOLUME, 0, LBM_PAGE_COMMIT_MARKED, 2);
}
// The same with block 0's page still written only: the mount rolls back, nothing is discarded.
void prepare_back_discards(sim::Board &board) {
    LbmImage img = booted_once(board);
    craft_base(img);
    img.header(2, LBM_BLOCK_IN_USE, 5);
    img.discard_record(2, 0, TEST_VOLUME, {1, KEEP_BLOCK}, LBM_PAGE_COMMIT_MARKED);
    img.page(2, 1, TEST_VOLUME, 0, LBM_PAGE_WRITTEN, 2);
}

// A whole-block move of block 0 into block 1 that reached 0xF0.
void prepare_move_finished(sim::Board &board) {
    LbmImage img = booted_once(board);
    craft_base(img);
    img.header(1, LBM_BLOCK_MOVED, 5);
    img.page(1, 0, TEST_VOLUME, 0, LBM_PAGE_VALID, 1);
    img.page(1, 1, TEST_VOLUME, 1, LBM_PAGE_VALID, 1);
    img.page(1, 2, TEST_VOLUME, KEEP_BLOCK, LBM_PAGE_VALID, KEEP_GEN);
}

// ---- what each operation must have done --------------------------------------------------------

bool wrote_pages(const Shared &s) { return s.after.pages_written >= s.before.pages_written + 1; }
bool collected(const Shared &s) {
    return wrote_pages(s) && s.after.pages_copied > s.before.pages_copied &&
           s.after.blocks_moved == s.before.blocks_moved &&
           s.after.blocks_erased > s.before.blocks_erased;
}
bool moved(const Shared &s) {
    return wrote_pages(s) && s.after.blocks_moved == s.before.blocks_moved + 1;
}
bool retired_pages(const Shared &s) { return s.after.free_pages > s.before.free_pages; }
bool recovered_wear(const Shared &s) { return s.after.wear_recoveries == 1; }
bool repaired(const Shared &s) { return s.after.mount_repairs > 0; }

struct CutCase {
    const char *name;
    void (*prepare)(sim::Board &board);
    sim::Scenario during;
    bool (*did_its_work)(const Shared &s);
    u32 old_code;
    u32 new_code;
    u32 parts;  // the steps are shared among this many tests, so that they run side by side
};

// The wide transaction: five of its blocks go to flash before the close (21 buffer requests,
// 16 buffers), block 0 among them, which is written again at the commit.
bool wide_written(const Shared &s) { return s.after.pages_written == s.before.pages_written + 21; }
bool wide_aborted(const Shared &s) { return s.after.pages_written == s.before.pages_written + 5; }

const u32 OLD = gens(1, 1, 0, KEEP_GEN, 1);    // after prepare_committed
const u32 CRAFTED = gens(1, 1, 0, KEEP_GEN);   // the crafted images hold no wide blocks
const u32 FORWARD = gens(2, 2, 0, KEEP_GEN);
const CutCase kCutCases[] = {
    // name                  prepare                during             work            old      new                        parts
    {"commit_two_blocks",    prepare_committed,     commit_two_blocks, wrote_pages,    OLD,     gens(2, 2, 0, KEEP_GEN, 1), 1},
    {"commit_wide",          prepare_committed,     commit_wide,       wide_written,   OLD,     gens(1, 1, 0, KEEP_GEN, 2), 2},
    {"abort_wide",           prepare_committed,     abort_wide,        wide_aborted,   OLD,     OLD,                        1},
    {"collect_then_commit",  prepare_collection,    commit_one_block,  collected,      CRAFTED, gens(2, 1, 0, KEEP_GEN),    1},
    {"move_then_commit",     prepare_whole_move,    commit_one_block,  moved,          CRAFTED, gens(2, 1, 0, KEEP_GEN),    1},
    {"commit_with_discards", prepare_committed,     commit_with_discards, wrote_pages, OLD,     gens(2, 0, 0, 0, 1),        1},
    {"commit_discards_only", prepare_committed,     commit_discards_only, retired_pages, OLD,   gens(0, 0, 0, KEEP_GEN, 1), 1},
    {"mount_forward_discards", prepare_forward_discards, mount_only,  repaired,       gens(2, 0, 0, 0), gens(2, 0, 0, 0), 1},
    {"mount_back_discards",  prepare_back_discards, mount_only,        repaired,       CRAFTED, CRAFTED,                    1},
    {"mount_wear_window",    prepare_wear_over,     mount_only,        recovered_wear, CRAFTED, CRAFTED,                    1},
    {"mount_roll_forward",   prepare_roll_forward,  mount_only,        repaired,       FORWARD, FORWARD,                    1},
    {"mount_roll_back",      prepare_roll_back,     mount_only,        repaired,       CRAFTED, CRAFTED,                    1},
    {"mount_finish_move",    prepare_move_finished, mount_only,        repaired,       CRAFTED, CRAFTED,                    1},
};

struct CutPart {
    const CutCase *row;
    u32 part;
    std::string name;
};

std::vector<CutPart> cut_parts() {
    std::vector<CutPart> parts;
    for (const CutCase &c : kCutCases) {
        for (u32 i = 0; i < c.parts; ++i) {
            parts.push_back({&c, i, std::string(c.name) + "_" + std::to_string(i + 1) + "_of_" +
                                        std::to_string(c.parts)});
        }
    }
    return parts;
}

void PrintTo(const CutPart &p, std::ostream *os) { *os << p.name; }

class LbmPowerCut : public testing::TestWithParam<CutPart> {};

TEST_P(LbmPowerCut, OldOrNewAfterACutAtEveryStep) {
    const CutCase &c = *GetParam().row;
    const u32 part = GetParam().part;
    g_filler_blocks = 0;
    g_pattern_bytes = PATTERN_BYTES;
    sim::Board board;
    c.prepare(board);
    if (HasFatalFailure()) {
        return;
    }
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(c.during);
    ASSERT_EQ(calibration.ended, Ended::RETURNED);
    ASSERT_EQ(calibration.code, 0u);
    const Shared cal = *shared();
    ASSERT_TRUE(c.did_its_work(cal));
    const sim::Boot done = board.boot(check);
    ASSERT_EQ(done.ended, Ended::RETURNED);
    ASSERT_EQ(done.code, c.new_code);

    powercut::cut_at_every_step(
        board, {c.name, part, c.parts, cal.steps_at_start, cal.steps_at_end, STEP_MARGIN},
        restore, c.during, check, [&](const sim::Boot &next, std::string *what) {
            char code[16];
            std::snprintf(code, sizeof code, "%x", next.code);
            *what = std::string("contents 0x") + code;
            return next.code == c.new_code ? powercut::Found::NEW
                   : next.code == c.old_code ? powercut::Found::OLD
                                             : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Storage, LbmPowerCut, testing::ValuesIn(cut_parts()),
                         [](const auto &p) { return p.param.name; });

}  // namespace
