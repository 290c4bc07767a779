// tests/storage/lbm_test.cpp: the logical block manager in the booted radio: contents across
// restarts, snapshots that stay unchanged while transactions commit, the rules of a transaction,
// the mount's repair of every kind of interrupted work left on flash, and a long mixed workload
// that takes the space through garbage collection, whole-block moves and the wear window.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "hooks/evlog.h"
#include "tests/storage/lbm_fixture.h"

namespace {

using namespace lbmtest;
using sim::Ended;

// The generations of the test volume's four blocks, one nibble each (generation + 1; 0 for
// contents that are no generation at all).
u32 gens_code(const std::vector<int> &gens) {
    u32 code = 0;
    for (size_t b = 0; b < gens.size() && b < 8; ++b) {
        code |= static_cast<u32>(gens[b] + 1) << (4 * b);
    }
    return code;
}
constexpr u32 gens(int b0, int b1, int b2, int b3) {
    return static_cast<u32>(b0 + 1) | static_cast<u32>(b1 + 1) << 4 |
           static_cast<u32>(b2 + 1) << 8 | static_cast<u32>(b3 + 1) << 12;
}

int test_volume_code() { return static_cast<int>(gens_code(generations(TEST_VOLUME, 20))); }

u32 current_sequence(u32 volume) {
    LbmVersion *v = lbm_open_volume(volume);
    const u32 s = lbm_version_sequence(v);
    lbm_handle_release(&v);
    return s;
}

// ---- contents across restarts --------------------------------------------------------------

int write_two_blocks() {
    settle();
    if (current_sequence(TEST_VOLUME) != 1) {
        return 1;
    }
    TxnSpec t;
    t.writes = {{0, 1}, {2, 1}};
    if (run_txn(t) != 0) {
        return 2;
    }
    LbmVersion *v = lbm_open_volume(TEST_VOLUME);
    const bool present_ok = lbm_block_present(v, 0) == 1 && lbm_block_present(v, 1) == 0;
    u8 part[16];
    lbm_read(v, 2, 500, sizeof(part) - 4, part);  // a read that ends at the block's end
    u8 whole[LBM_BLOCK_BYTES];
    pattern(TEST_VOLUME, 2, 1, whole);
    const bool part_ok = std::memcmp(part, whole + 500, 12) == 0;
    lbm_handle_release(&v);
    if (!present_ok || !part_ok || current_sequence(TEST_VOLUME) != 2) {
        return 3;
    }
    return test_volume_code();
}

int settle_and_read() {
    settle();
    return test_volume_code();
}

TEST(LbmBoot, CommittedBlocksSurviveRestartsAndPowerCyclesAndUnwrittenOnesReadErased) {
    sim::Board board;
    const sim::Boot first = board.boot(write_two_blocks);
    ASSERT_EQ(first.ended, Ended::RETURNED);
    EXPECT_EQ(first.code, gens(1, 0, 1, 0));
    const sim::Boot restart = board.boot(settle_and_read);
    ASSERT_EQ(restart.ended, Ended::RETURNED);
    EXPECT_EQ(restart.code, gens(1, 0, 1, 0));
    board.power_cycle();
    const sim::Boot cold = board.boot(settle_and_read);
    ASSERT_EQ(cold.ended, Ended::RETURNED);
    EXPECT_EQ(cold.code, gens(1, 0, 1, 0));
}

// ---- a reader's snapshot --------------------------------------------------------------------

// A reader opens the volume, then 300 transactions rewrite block 0 (a page each, enough to fill
// and empty more than two erase blocks); the reader still sees generation 1, and the erase block
// that holds it is not erased until the reader lets go. 130 rewrites first make sure that this
// erase block holds nothing but block 0's pages.
int rewrite_block_0(u32 from, u32 to) {
    for (u32 g = from; g <= to; ++g) {
        TxnSpec t;
        t.writes = {{0, g}};
        if (run_txn(t) != 0) {
            return 1;
        }
    }
    return 0;
}

int snapshot_while_commits() {
    settle();
    if (rewrite_block_0(1000, 1130) != 0) {
        return 1;
    }
    TxnSpec first;
    first.writes = {{0, 1}};
    if (run_txn(first) != 0) {
        return 2;
    }
    LbmVersion *reader = lbm_open_volume(TEST_VOLUME);
    const u32 sequence = lbm_version_sequence(reader);
    settle();
    const u32 erased_before = stats().blocks_erased;
    if (rewrite_block_0(2, 301) != 0) {
        return 3;
    }
    if (generations(TEST_VOLUME, 400) != std::vector<int>{301, 0, 0, 0}) {
        return 4;
    }
    settle();
    const u32 erased_holding = stats().blocks_erased;
    u8 data[LBM_BLOCK_BYTES];
    read_block(reader, 0, data);
    if (generation_of(TEST_VOLUME, 0, data, 400) != 1 || lbm_version_sequence(reader) != sequence) {
        return 5;
    }
    lbm_handle_release(&reader);
    settle();
    shared()->words[0] = erased_before;
    shared()->words[1] = erased_holding;
    shared()->words[2] = stats().blocks_erased;
    return 0;
}

TEST(LbmBoot, AReaderKeepsItsSnapshotWhileNewerVersionsCommit) {
    sim::Board board;
    const sim::Boot b = board.boot(snapshot_while_commits);
    ASSERT_EQ(b.ended, Ended::RETURNED);
    ASSERT_EQ(b.code, 0u);
    // 300 pages pass through three erase blocks: the ones emptied are erased while the reader
    // holds its snapshot, except the one its page pins, which goes once the reader lets go.
    EXPECT_GE(shared()->words[1], shared()->words[0] + 1);
    EXPECT_EQ(shared()->words[2], shared()->words[1] + 1);
}

// ---- the rules of a transaction ---------------------------------------------------------------

struct RuleCase {
    const char *name;
    sim::Scenario scenario;  // 0 when every rule held, else the number of the first that broke
};

int rule_empty_commit_keeps_the_sequence() {
    settle();
    TxnSpec t;
    t.writes = {{0, 1}};
    if (run_txn(t) != 0 || current_sequence(TEST_VOLUME) != 2) {
        return 1;
    }
    const u32 written = stats().pages_written;
    if (run_txn(TxnSpec{}) != 0 || current_sequence(TEST_VOLUME) != 2) {
        return 2;
    }
    if (run_txn(t) != 0 || current_sequence(TEST_VOLUME) != 2) {  // the same bytes again
        return 3;
    }
    if (stats().pages_written != written) {
        return 4;
    }
    return 0;
}

int rule_discard() {
    settle();
    TxnSpec t;
    t.writes = {{0, 1}, {1, 1}, {2, 1}};
    if (run_txn(t) != 0) {
        return 1;
    }
    TxnSpec d;
    d.writes = {{0, 2}};
    d.discards = {0, 1, 3};  // 0 is written by this transaction, 3 was never written
    if (run_txn(d) != 0 || test_volume_code() != static_cast<int>(gens(2, 0, 1, 0))) {
        return 2;
    }
    return 0;
}

int rule_abort_changes_nothing() {
    settle();
    TxnSpec t;
    t.writes = {{0, 1}};
    if (run_txn(t) != 0) {
        return 1;
    }
    const u32 seq = current_sequence(TEST_VOLUME);
    TxnSpec a;
    a.writes = {{0, 2}, {1, 2}, {3, 2}};
    a.discards = {2};
    a.abort = true;
    if (run_txn(a) != 0 || test_volume_code() != static_cast<int>(gens(1, 0, 0, 0)) ||
        current_sequence(TEST_VOLUME) != seq) {
        return 2;
    }
    settle();
    // A transaction after the abort builds on the committed version.
    TxnSpec n;
    n.writes = {{1, 3}};
    if (run_txn(n) != 0 || test_volume_code() != static_cast<int>(gens(1, 3, 0, 0))) {
        return 3;
    }
    return 0;
}

int rule_repeated_changes_stay_in_ram() {
    settle();
    const u32 written = stats().pages_written;
    TxnSpec t;
    t.writes = {{0, 1}, {0, 2}, {1, 1}, {0, 3}, {1, 2}};
    if (run_txn(t) != 0 || test_volume_code() != static_cast<int>(gens(3, 2, 0, 0))) {
        return 1;
    }
    if (stats().pages_written != written + 2) {  // one page per block, however often changed
        return 2;
    }
    return 0;
}

// More blocks than there are buffers: the parked ones go to flash before the commit, as written
// (state 1) pages, and the commit makes them valid with the rest.
int rule_more_blocks_than_buffers() {
    settle();
    TxnSpec t;
    t.volume = 1;
    for (u32 b = 0; b < 40; ++b) {
        t.writes.push_back({b * 7, 1});
    }
    if (run_txn(t) != 0) {
        return 1;
    }
    const std::vector<int> g = generations(1, 1);
    for (u32 b = 0; b < g.size(); ++b) {
        if (g[b] != (b % 7 == 0 && b / 7 < 40 ? 1 : 0)) {
            return 2;
        }
    }
    const LbmStats s = stats();
    if (s.buffers_free != LBM_BUFFER_COUNT || s.versions_free != LBM_VERSION_COUNT - 8) {
        return 3;
    }
    return 0;
}

// Two volumes with transactions open at once; each commit becomes visible alone.
int rule_volumes_are_independent() {
    settle();
    TxnSpec a;
    a.writes = {{0, 4}};
    a.wait_on_flash = false;
    TxnSpec b;
    b.volume = 7;
    b.writes = {{0, 5}};
    if (run_txn(a) != 0 || run_txn(b) != 0) {
        return 1;
    }
    if (generations(7, 5) != std::vector<int>{5} ||
        test_volume_code() != static_cast<int>(gens(4, 0, 0, 0))) {
        return 2;
    }
    return 0;
}

// lbm_sync calls back once every version current at the call is on flash.
struct SyncWait {
    KSem done;
    LbmStats at_callback;
};
SyncWait g_sync;
void sync_done(void *) {
    g_sync.at_callback = stats();
    ksem_post(&g_sync.done);
}
void start_sync(void *) { lbm_sync(sync_done); }

int rule_sync_waits_for_flash() {
    settle();
    TxnSpec a;
    a.writes = {{0, 1}, {1, 1}};
    a.wait_on_flash = false;
    TxnSpec b = a;
    b.volume = 7;
    b.writes = {{0, 1}};
    if (run_txn(a) != 0 || run_txn(b) != 0) {
        return 1;
    }
    ksem_init(&g_sync.done, 0);
    call_in_database(start_sync, nullptr);
    ksem_wait(&g_sync.done);
    if (g_sync.at_callback.state != 2 || g_sync.at_callback.writeback_in_flight != 0 ||
        g_sync.at_callback.pages_written < 3) {
        return 2;
    }
    return 0;
}

// Volume 6 filled, then one transaction rewrites all of it: before the new pages outgrow the
// space, a buffer request gets LBM_NO_SPACE; the transaction is aborted and nothing is lost.
int rule_no_space_is_reported() {
    settle();
    g_pattern_bytes = 8;  // short contents: fewer flash steps per page
    const u32 blocks = lbm_volume_blocks(LBM_VOLUME_FS);
    for (u32 first = 0; first < blocks; first += 400) {
        TxnSpec t;
        t.volume = LBM_VOLUME_FS;
        for (u32 b = first; b < std::min(blocks, first + 400); ++b) {
            t.writes.push_back({b, 1});
        }
        if (run_txn(t) != 0) {
            return 1;
        }
    }
    TxnSpec all;
    all.volume = LBM_VOLUME_FS;
    for (u32 b = 0; b < blocks; ++b) {
        all.writes.push_back({b, 2});
    }
    if (run_txn(all) != 100 + LBM_NO_SPACE) {
        return 2;
    }
    settle();
    const std::vector<int> g = generations(LBM_VOLUME_FS, 2);
    if (std::any_of(g.begin(), g.end(), [](int x) { return x != 1; })) {
        return 3;
    }
    TxnSpec small;
    small.volume = LBM_VOLUME_FS;
    small.writes = {{5, 2}};
    if (run_txn(small) != 0 || generations(LBM_VOLUME_FS, 2)[5] != 2) {
        return 4;
    }
    return 0;
}

// A change made to a buffer that is already queued for writing reaches flash with the commit.
// Volume 1's transaction parks sixteen buffers of short contents; volume 7's transaction asks for
// a buffer, so volume 1's oldest parked buffer (block 0) is queued for writing behind an
// event-log record's program; volume 1 takes block 0 again at once, writes bytes 100 to 107 and
// commits.
struct Revisit {
    LbmRequest wide;
    LbmRequest other;
    LbmVersion *wide_version;
    LbmVersion *other_version;
    u32 next;
    int failed;
    KSem done;  // posted by both commits (or a failure)
};
Revisit g_revisit;
constexpr u8 kLateBytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr u32 LATE_OFFSET = 100;

void revisit_committed(void *) { ksem_post(&g_revisit.done); }
void revisit_fail(int code) {
    g_revisit.failed = code;
    ksem_post(&g_revisit.done);
    ksem_post(&g_revisit.done);
}
void revisit_other_buffer(int status, LbmBuffer *buffer, void *) {
    if (status != LBM_OK) {
        revisit_fail(3);
        return;
    }
    u8 data[LBM_BLOCK_BYTES];
    pattern(7, 0, 1, data);
    lbm_buffer_write(buffer, 0, LBM_BLOCK_BYTES, data);
    lbm_buffer_release(&buffer);
    lbm_commit(g_revisit.other_version, revisit_committed, nullptr);
    lbm_handle_release(&g_revisit.other_version);
}
void revisit_block0_again(int status, LbmBuffer *buffer, void *) {
    if (status != LBM_OK) {
        revisit_fail(4);
        return;
    }
    lbm_buffer_write(buffer, LATE_OFFSET, sizeof kLateBytes, kLateBytes);
    lbm_buffer_release(&buffer);
    lbm_commit(g_revisit.wide_version, revisit_committed, nullptr);
    lbm_handle_release(&g_revisit.wide_version);
}
void revisit_other_granted(LbmRequest *, int status, LbmVersion *version) {
    if (status != LBM_OK) {
        revisit_fail(2);
        return;
    }
    g_revisit.other_version = version;
    evlog_record(1, nullptr, 0, 0);  // a flash program queued ahead of the block manager's
    lbm_get_buffer(version, 0, nullptr, revisit_other_buffer);  // evicts volume 1's block 0
    lbm_get_buffer(g_revisit.wide_version, 0, nullptr, revisit_block0_again);
}
void revisit_wide_buffer(int status, LbmBuffer *buffer, void *) {
    if (status != LBM_OK) {
        revisit_fail(1);
        return;
    }
    u8 data[LBM_BLOCK_BYTES];
    pattern(1, g_revisit.next, 1, data);
    lbm_buffer_write(buffer, 0, LBM_BLOCK_BYTES, data);
    lbm_buffer_release(&buffer);
    if (++g_revisit.next < LBM_BUFFER_COUNT) {
        lbm_get_buffer(g_revisit.wide_version, g_revisit.next, nullptr, revisit_wide_buffer);
        return;
    }
    g_revisit.other.volume = 7;
    g_revisit.other.callback = revisit_other_granted;
    lbm_submit_request(&g_revisit.other);
}
void revisit_wide_granted(LbmRequest *, int status, LbmVersion *version) {
    if (status != LBM_OK) {
        revisit_fail(1);
        return;
    }
    g_revisit.wide_version = version;
    lbm_get_buffer(version, 0, nullptr, revisit_wide_buffer);
}
void revisit_start(void *) {
    g_revisit.wide.volume = 1;
    g_revisit.wide.callback = revisit_wide_granted;
    lbm_submit_request(&g_revisit.wide);
}

int rule_a_change_to_a_queued_buffer_reaches_flash() {
    settle();
    g_pattern_bytes = 8;
    ksem_init(&g_revisit.done, 0);
    call_in_database(revisit_start, nullptr);
    ksem_wait(&g_revisit.done);
    ksem_wait(&g_revisit.done);
    if (g_revisit.failed != 0) {
        return g_revisit.failed;
    }
    settle();
    u8 want[LBM_BLOCK_BYTES];
    pattern(1, 0, 1, want);
    std::memcpy(want + LATE_OFFSET, kLateBytes, sizeof kLateBytes);
    u8 got[LBM_BLOCK_BYTES];
    LbmVersion *v = lbm_open_volume(1);
    lbm_read(v, 0, 0, LBM_BLOCK_BYTES, got);
    lbm_handle_release(&v);
    if (std::memcmp(got, want, LBM_BLOCK_BYTES) != 0) {
        return 10;
    }
    const std::vector<int> g = generations(1, 1);
    for (u32 b = 1; b < LBM_BUFFER_COUNT; ++b) {
        if (g[b] != 1) {
            return 11;
        }
    }
    return generations(7, 1)[0] == 1 ? 0 : 12;
}

const RuleCase kRuleCases[] = {
    {"sync_waits_for_flash", rule_sync_waits_for_flash},
    {"no_space_is_reported", rule_no_space_is_reported},
    {"empty_commit_keeps_the_sequence", rule_empty_commit_keeps_the_sequence},
    {"discard", rule_discard},
    {"abort_changes_nothing", rule_abort_changes_nothing},
    {"repeated_changes_stay_in_ram", rule_repeated_changes_stay_in_ram},
    {"more_blocks_than_buffers", rule_more_blocks_than_buffers},
    {"volumes_are_independent", rule_volumes_are_independent},
    {"a_change_to_a_queued_buffer_reaches_flash", rule_a_change_to_a_queued_buffer_reaches_flash},
};

void PrintTo(const RuleCase &c, std::ostream *os) { *os << c.name; }

class LbmRule : public testing::TestWithParam<RuleCase> {};

TEST_P(LbmRule, Holds) {
    sim::Board board;
    const sim::Boot b = board.boot(GetParam().scenario);
    ASSERT_EQ(b.ended, Ended::RETURNED);
    EXPECT_EQ(b.code, 0u);
}

INSTANTIATE_TEST_SUITE_P(Storage, LbmRule, testing::ValuesIn(kRuleCases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- the mount's repairs ----------------------------------------------------------------------

// Block 0 holds volume 5's blocks 0 and 1 in generation 1 (valid, pages 0 and 1); the rest of
// it is retired pages, so it is full. Every other block is free, all with wear 5.
void craft_base(LbmImage &img) {
    img.format_all(5);
    img.header(0, LBM_BLOCK_IN_USE, 5);
    img.page(0, 0, TEST_VOLUME, 0, LBM_PAGE_VALID, 1);
    img.page(0, 1, TEST_VOLUME, 1, LBM_PAGE_VALID, 1);
    img.obsolete_pages(0, 2, LBM_PAGES);
}

// A collection copied page 0 to block 3 and lost power before retiring the source.
void craft_duplicate(LbmImage &img) {
    craft_base(img);
    img.header(3, LBM_BLOCK_IN_USE, 5);
    img.page(3, 0, TEST_VOLUME, 0, LBM_PAGE_VALID, 1);
}

// A whole-block move of block 0 into block 1, cut at each of its stages.
void craft_move(LbmImage &img, u8 dest_status, u8 source_status) {
    craft_base(img);
    img.header(1, dest_status, 5);
    img.page(1, 0, TEST_VOLUME, 0, LBM_PAGE_VALID, 1);
    img.page(1, 1, TEST_VOLUME, 1, LBM_PAGE_VALID, 1);
    img.status(0, source_status);
}
void craft_move_reserved(LbmImage &img) { craft_move(img, LBM_BLOCK_MOVE_DEST, LBM_BLOCK_IN_USE); }
void craft_move_finished(LbmImage &img) { craft_move(img, LBM_BLOCK_MOVED, LBM_BLOCK_IN_USE); }
void craft_move_source_gone(LbmImage &img) { craft_move(img, LBM_BLOCK_MOVED, LBM_BLOCK_RETIRED); }

// A transaction rewriting blocks 0 and 1 (generation 2, pages 0 and 1 of block 2), cut before
// its commit mark reached every page, and after.
void craft_interrupted(LbmImage &img, u8 page0, u8 page1) {
    craft_base(img);
    img.header(2, LBM_BLOCK_IN_USE, 5);
    img.page(2, 0, TEST_VOLUME, 0, page0, 2);
    img.page(2, 1, TEST_VOLUME, 1, page1, 2);
}
void craft_roll_back(LbmImage &img) {
    craft_interrupted(img, LBM_PAGE_COMMIT_MARKED, LBM_PAGE_WRITTEN);
}
void craft_roll_forward(LbmImage &img) {
    craft_interrupted(img, LBM_PAGE_COMMIT_MARKED, LBM_PAGE_COMMIT_MARKED);
}
// Cut in the middle of the commit: block 0's old page retired and its new one valid already.
void craft_roll_forward_half_done(LbmImage &img) {
    craft_interrupted(img, LBM_PAGE_VALID, LBM_PAGE_COMMIT_MARKED);
    img.page(0, 0, TEST_VOLUME, 0, LBM_PAGE_VALID & ~LBM_PAGE_LIVE_BIT, 1);
}
// A page being written when the power went, and a page naming a volume above 7.
void craft_torn_and_foreign_pages(LbmImage &img) {
    craft_base(img);
    img.header(2, LBM_BLOCK_IN_USE, 5);
    img.page(2, 0, TEST_VOLUME, 2, LBM_PAGE_WRITING, 3);
    img.page(2, 1, 9, 0, LBM_PAGE_VALID, 1);
    img.page(2, 2, TEST_VOLUME, 3, LBM_PAGE_VALID, 1);
}
// One block 21 erases ahead of the lowest: the counts are cleared; 20 ahead is within the window.
void craft_wear_over(LbmImage &img) {
    craft_base(img);
    img.header(7, LBM_BLOCK_FREE, 26);
}
void craft_wear_at_edge(LbmImage &img) {
    craft_base(img);
    img.header(7, LBM_BLOCK_FREE, 25);
}
void craft_two_moved_blocks(LbmImage &img) {
    craft_move_finished(img);
    img.header(2, LBM_BLOCK_MOVED, 5);
}

// What the flash must show after the repair boot.
using FlashCheck = bool (*)(LbmImage &img);
bool no_check(LbmImage &) { return true; }
bool page_live(LbmImage &img, u32 block, u32 page) {
    return (img.at(block, lbm_page_offset(page))[1] & LBM_PAGE_LIVE_BIT) != 0;
}
bool duplicate_retired(LbmImage &img) { return page_live(img, 0, 0) && !page_live(img, 3, 0); }
bool source_kept(LbmImage &img) { return page_live(img, 0, 0) && img.at(0, 0)[1] == LBM_BLOCK_IN_USE; }
bool move_completed(LbmImage &img) { return img.at(1, 0)[1] == LBM_BLOCK_IN_USE; }
bool rolled_back(LbmImage &img) { return !page_live(img, 2, 0) && !page_live(img, 2, 1); }
bool rolled_forward(LbmImage &img) {
    return (img.at(2, lbm_page_offset(0))[1] & LBM_PAGE_STATUS_MASK) == LBM_PAGE_VALID &&
           (img.at(2, lbm_page_offset(1))[1] & LBM_PAGE_STATUS_MASK) == LBM_PAGE_VALID &&
           !page_live(img, 0, 0) && !page_live(img, 0, 1);
}
bool foreign_zeroed(LbmImage &img) {
    const u8 *h = img.at(2, lbm_page_offset(1));
    return h[0] == 0 && h[1] == 0 && h[2] == 0 && h[3] == 0;
}
bool wear_cleared(LbmImage &img) {
    for (u32 b = 0; b < LBM_ERASE_BLOCKS; ++b) {
        if (img.wear(b) > 1) {  // an erase since may have added one
            return false;
        }
    }
    return true;
}
bool wear_kept(LbmImage &img) { return img.wear(7) == 25 && img.wear(20) >= 5; }

struct RepairCase {
    const char *name;
    void (*craft)(LbmImage &img);
    Ended ended;
    u32 code;           // the test volume's generations after the mount
    u32 repairs;        // flash writes the mount made to repair (at least)
    u32 recoveries;     // over-heating recoveries
    FlashCheck flash;
};

int mount_and_report() {
    shared()->after = stats();  // before any later work: what the mount did
    settle();
    return test_volume_code();
}

const RepairCase kRepairCases[] = {
    // name                     craft                         ended            code              repairs rec  flash
    {"clean",                   craft_base,                   Ended::RETURNED, gens(1, 1, 0, 0), 0,      0,   no_check},
    {"duplicate_page",          craft_duplicate,              Ended::RETURNED, gens(1, 1, 0, 0), 1,      0,   duplicate_retired},
    {"move_reserved_only",      craft_move_reserved,          Ended::RETURNED, gens(1, 1, 0, 0), 0,      0,   source_kept},
    {"move_finished",           craft_move_finished,          Ended::RETURNED, gens(1, 1, 0, 0), 1,      0,   move_completed},
    {"move_source_retired",     craft_move_source_gone,       Ended::RETURNED, gens(1, 1, 0, 0), 0,      0,   move_completed},
    {"roll_back",               craft_roll_back,              Ended::RETURNED, gens(1, 1, 0, 0), 2,      0,   rolled_back},
    {"roll_forward",            craft_roll_forward,           Ended::RETURNED, gens(2, 2, 0, 0), 4,      0,   rolled_forward},
    {"roll_forward_half_done",  craft_roll_forward_half_done, Ended::RETURNED, gens(2, 2, 0, 0), 2,      0,   rolled_forward},
    {"torn_and_foreign_pages",  craft_torn_and_foreign_pages, Ended::RETURNED, gens(1, 1, 0, 1), 1,      0,   foreign_zeroed},
    {"wear_over_the_window",    craft_wear_over,              Ended::RETURNED, gens(1, 1, 0, 0), 48,     1,   wear_cleared},
    {"wear_at_the_edge",        craft_wear_at_edge,           Ended::RETURNED, gens(1, 1, 0, 0), 0,      0,   wear_kept},
    {"two_moved_blocks",        craft_two_moved_blocks,       Ended::FATAL,    0,                0,      0,   no_check},
};

void PrintTo(const RepairCase &c, std::ostream *os) { *os << c.name; }

class LbmRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(LbmRepair, TheMountLeavesOneConsistentVersion) {
    const RepairCase &c = GetParam();
    sim::Board board;
    LbmImage img(board);
    c.craft(img);
    const sim::Boot b = board.boot(mount_and_report);
    ASSERT_EQ(b.ended, c.ended);
    if (c.ended != Ended::RETURNED) {
        return;
    }
    EXPECT_EQ(b.code, c.code);
    EXPECT_GE(shared()->after.mount_repairs, c.repairs);
    EXPECT_EQ(shared()->after.wear_recoveries, c.recoveries);
    EXPECT_TRUE(c.flash(img));
    // A second mount finds nothing left to repair and the same contents.
    const sim::Boot again = board.boot(mount_and_report);
    ASSERT_EQ(again.ended, Ended::RETURNED);
    EXPECT_EQ(again.code, c.code);
    EXPECT_EQ(shared()->after.mount_repairs, 0u);
}

INSTANTIATE_TEST_SUITE_P(Storage, LbmRepair, testing::ValuesIn(kRepairCases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- a long mixed workload ------------------------------------------------------------------

// Random transactions of one to six blocks over volumes 1, 2 and 5 (some aborted, some with
// discards, some not waited for), checked against a model every 100 transactions, while a reader
// now and then holds a snapshot for 200 transactions and checks it. Far more pages are written
// than the region holds, so blocks are collected, moved and erased, and wear accumulates. The
// plan is deterministic, so the boot after a restart rebuilds the model to check against.
constexpr u32 MIX_VOLUMES[] = {1, 2, 5};
constexpr u32 MIX_BLOCKS = 600;  // blocks used of volumes 1 and 2
constexpr u32 MIX_TRANSACTIONS = 5000;

u32 mix_blocks(u32 volume) { return std::min(lbm_volume_blocks(volume), MIX_BLOCKS); }

struct Mix {
    std::mt19937 rng{12345};
    std::array<std::vector<u32>, 3> gens;
    u32 next_gen = 1;
    u32 vi = 0;

    Mix() {
        for (u32 i = 0; i < 3; ++i) {
            gens[i].assign(mix_blocks(MIX_VOLUMES[i]), 0);
        }
    }
    TxnSpec next() {
        vi = rng() % 3;
        const u32 volume = MIX_VOLUMES[vi];
        TxnSpec t;
        t.volume = volume;
        t.abort = rng() % 10 == 0;
        t.wait_on_flash = rng() % 4 != 0;
        const u32 count = 1 + rng() % 6;
        for (u32 i = 0; i < count; ++i) {
            // Most writes go to a hot eighth of the blocks, so that cold blocks age in place.
            const u32 span = rng() % 4 == 0 ? mix_blocks(volume) : (mix_blocks(volume) + 7) / 8;
            t.writes.push_back({static_cast<u32>(rng() % span), next_gen++});
        }
        if (rng() % 8 == 0) {
            t.discards.push_back(static_cast<u32>(rng() % mix_blocks(volume)));
        }
        return t;
    }
    void apply(const TxnSpec &t) {
        if (t.abort) {
            return;
        }
        for (const TxnWrite &w : t.writes) {
            gens[vi][w.block] = w.gen;
        }
        for (u32 d : t.discards) {
            if (std::none_of(t.writes.begin(), t.writes.end(),
                             [d](const TxnWrite &w) { return w.block == d; })) {
                gens[vi][d] = 0;
            }
        }
    }
    // Whether version (of volume MIX_VOLUMES[i]) holds what model says.
    bool holds(LbmVersion *version, u32 i, const std::vector<u32> &model) const {
        const u32 volume = MIX_VOLUMES[i];
        u8 data[LBM_BLOCK_BYTES];
        u8 want[LBM_BLOCK_BYTES];
        for (u32 b = 0; b < mix_blocks(volume); ++b) {
            read_block(version, b, data);
            pattern(volume, b, model[b], want);
            if (std::memcmp(data, want, sizeof data) != 0) {
                return false;
            }
        }
        return true;
    }
    bool current_holds(u32 i) const {
        LbmVersion *v = lbm_open_volume(MIX_VOLUMES[i]);
        const bool ok = holds(v, i, gens[i]);
        lbm_handle_release(&v);
        return ok;
    }
};

int mixed_workload() {
    settle();
    Mix mix;
    std::mt19937 reader_rng(777);
    LbmVersion *reader = nullptr;
    u32 reader_vi = 0;
    std::vector<u32> reader_model;
    for (u32 n = 0; n < MIX_TRANSACTIONS; ++n) {
        const TxnSpec t = mix.next();
        if (run_txn(t) != 0) {
            return 1;
        }
        mix.apply(t);
        if (n % 100 == 0 && !mix.current_holds(mix.vi)) {
            return 2;
        }
        if (n % 400 == 0) {
            lbm_handle_release(&reader);
            reader_vi = reader_rng() % 3;
            reader = lbm_open_volume(MIX_VOLUMES[reader_vi]);
            reader_model = mix.gens[reader_vi];
        } else if (n % 400 == 200) {
            if (!mix.holds(reader, reader_vi, reader_model)) {
                return 3;
            }
            lbm_handle_release(&reader);
        }
    }
    lbm_handle_release(&reader);
    settle();
    for (u32 i = 0; i < 3; ++i) {
        if (!mix.current_holds(i)) {
            return 4;
        }
    }
    shared()->after = stats();
    return 0;
}

int mixed_workload_after_restart() {
    settle();
    Mix mix;
    for (u32 n = 0; n < MIX_TRANSACTIONS; ++n) {
        mix.apply(mix.next());
    }
    for (u32 i = 0; i < 3; ++i) {
        if (!mix.current_holds(i)) {
            return 5;
        }
    }
    return 0;
}

TEST(LbmBoot, AMixedWorkloadKeepsEveryCommitThroughCollectionMovesAndRestarts) {
    sim::Board board;
    const sim::Boot work = board.boot(mixed_workload);
    ASSERT_EQ(work.ended, Ended::RETURNED);
    ASSERT_EQ(work.code, 0u);
    const LbmStats &s = shared()->after;
    RecordProperty("pages_written", std::to_string(s.pages_written));
    RecordProperty("pages_copied", std::to_string(s.pages_copied));
    RecordProperty("blocks_moved", std::to_string(s.blocks_moved));
    RecordProperty("blocks_erased", std::to_string(s.blocks_erased));
    EXPECT_GT(s.pages_written, 2 * LBM_ERASE_BLOCKS * LBM_PAGES);
    EXPECT_GT(s.pages_copied, 0u);
    EXPECT_GT(s.blocks_moved, 0u);
    EXPECT_LE(s.wear_highest - s.wear_lowest, LBM_WEAR_WINDOW);
    EXPECT_EQ(s.buffers_free, LBM_BUFFER_COUNT);
    const sim::Boot again = board.boot(mixed_workload_after_restart);
    ASSERT_EQ(again.ended, Ended::RETURNED);
    EXPECT_EQ(again.code, 0u);
}

}  // namespace
