// tests/storage/nv_store_boot_test.cpp: the NV item store in the booted firmware, each boot a
// child process of the supervisor: items survive restarts; a save writes only the 512-byte
// blocks that changed (counted as pages by the block manager and as word programs in the flash
// model); nested sessions and changes made during a save; the reset the boot flags ask for; and
// power cuts at every flash step of a save leave the old or the new items, never a mixture,
// never a fatal error.
#include "storage/nv_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/hw/board.h"
#include "platform/hw/cfi_flash_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/bootargs.h"
#include "sim/supervisor.h"
#include "storage/lbm.h"
#include "tests/storage/lbm_fixture.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"

namespace {

constexpr u32 PAGE_WORDS = (4 + 512) / 2;  // one block-manager page: header and data
constexpr u32 SETTLE_TICKS = 60 * KCLOCK_TICKS_PER_S;

// ---- scenario helpers (they run in the booted child) ----------------------------------------

using nvsession::end_and_wait_for_flash;
using nvsession::session_when_loaded;

// Background work of the block manager (erasing the blocks a new flash has) ends in this time.
void settle() { kthread_delay(SETTLE_TICKS); }

u8 byte_of(u32 item, u32 i, u8 seed) { return static_cast<u8>(item * 31 + i * 7 + seed); }

void write_pattern(u32 item, u8 seed) {
    std::vector<u8> v(nv_item_length(item));
    for (u32 i = 0; i < v.size(); ++i) {
        v[i] = byte_of(item, i, seed);
    }
    nv_write(item, v.data(), static_cast<u32>(v.size()));
}

// 1 when the item is valid and holds the pattern of seed.
int holds_pattern(u32 item, u8 seed) {
    std::vector<u8> v(nv_item_length(item));
    if (nv_read(item, v.data(), static_cast<u32>(v.size())) != 1) {
        return 0;
    }
    for (u32 i = 0; i < v.size(); ++i) {
        if (v[i] != byte_of(item, i, seed)) {
            return 0;
        }
    }
    return 1;
}

void write_byte(u32 item, u8 value) { nv_write(item, &value, 1); }

int read_byte(u32 item) {
    u8 v = 0;
    return nv_read(item, &v, 1) == 1 ? v : -1;
}

// ---- survives restarts ------------------------------------------------------------------------

int write_item_44() {
    session_when_loaded();
    write_byte(44, 0x5A);
    end_and_wait_for_flash();
    return 0;
}

int read_item_44() {
    session_when_loaded();
    const int v = read_byte(44);
    nv_end(nullptr);
    return v;
}

int restart_after_writing_item_44() {
    session_when_loaded();
    write_byte(44, 0x6B);
    end_and_wait_for_flash();
    board_cpu_jump(BOARD_RESET_ENTRY);
}

TEST(NvStoreBoot, AnItemWrittenInASessionIsReadBackAfterRestartsAndAPowerCycle) {
    sim::Board board;
    EXPECT_EQ(board.boot(read_item_44).code, u32(-1)) << "nothing stored yet";
    ASSERT_EQ(board.boot(write_item_44).ended, sim::Ended::RETURNED);
    EXPECT_EQ(board.boot(read_item_44).code, 0x5Au);
    const sim::Boot restart = board.boot(restart_after_writing_item_44);
    ASSERT_EQ(restart.ended, sim::Ended::RESET);
    EXPECT_EQ(board.boot(read_item_44).code, 0x6Bu);
    board.power_cycle();
    const sim::Boot after_power = board.boot(read_item_44);
    ASSERT_EQ(after_power.ended, sim::Ended::RETURNED);
    EXPECT_EQ(after_power.code, 0x6Bu);
}

// ---- a save refused for lack of flash space ----------------------------------------------------

KSem g_refused_done;
NvCompletion g_refused;
void note_result(NvCompletion *record, void *) { ksem_post(&g_refused_done); }

// With no free flash page left, a save's buffer is refused: the completion reports it and the
// radio goes on; the change stays in RAM, and the next close saves it once there is room.
// Bit 0: the refused save reported; bit 1: the item still reads the new value; bit 2: the save
// after the space came back succeeded.
int save_without_space() {
    session_when_loaded();
    nv_end(nullptr);
    lbmtest::settle();
    if (!lbmtest::use_up_the_space()) {
        return 0x100;
    }
    int result = 0;
    ksem_init(&g_refused_done, 0);
    g_refused = {nullptr, nullptr, note_result};
    nv_begin();
    write_byte(44, 0x5A);
    nv_end(&g_refused);
    ksem_wait(&g_refused_done);
    result |= g_refused.result == NV_SAVE_NO_SPACE ? 1 : 0;
    result |= read_byte(44) == 0x5A ? 2 : 0;
    lbmtest::release_the_space();
    nv_begin();
    g_refused = {nullptr, nullptr, note_result};
    nv_end(&g_refused);
    ksem_wait(&g_refused_done);
    result |= g_refused.result == NV_SAVED ? 4 : 0;
    return result;
}

TEST(NvStoreBoot, ASaveRefusedForLackOfFlashSpaceIsReportedAndTheNextCloseSaves) {
    sim::Board board;
    const sim::Boot b = board.boot(save_without_space);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 7u);
    const sim::Boot after = board.boot(read_item_44);
    ASSERT_EQ(after.ended, sim::Ended::RETURNED);
    EXPECT_EQ(after.code, 0x5Au);
}

// ---- nested sessions and changes made during a save ------------------------------------------

KSem g_done_first;
KSem g_done_second;
NvCompletion g_first;
NvCompletion g_second;
int g_order[2];
int g_finished;
void note_done(NvCompletion *record, void *argument) {
    g_order[g_finished++] = record == &g_first ? 1 : 2;
    ksem_post(static_cast<KSem *>(argument));
}

// Bit 0: an inner close does not save; bit 1: the outermost close does; bit 2: a change closed
// while that save runs waits for it and goes out in the next save, its completion after the
// first one's.
int changes_during_a_save() {
    session_when_loaded();
    nv_end(nullptr);
    kthread_delay(KCLOCK_TICKS_PER_S);  // the start-up session is closed by now
    // Above the DATABASE task, so that this thread goes on while the save runs.
    kthread_set_priority(kthread_self(), 10);
    ksem_init(&g_done_first, 0);
    ksem_init(&g_done_second, 0);
    g_first = {nullptr, &g_done_first, note_done};
    g_second = {nullptr, &g_done_second, note_done};
    int result = 0;
    nv_begin();
    nv_begin();
    write_byte(44, 0x21);
    nv_end(&g_first);
    result |= nv_test_saving() ? 0 : 1;
    nv_end(nullptr);
    result |= nv_test_saving() ? 2 : 0;
    nv_begin();
    write_byte(111, 0x22);
    nv_end(&g_second);
    ksem_wait(&g_done_first);
    ksem_wait(&g_done_second);
    result |= g_finished == 2 && g_order[0] == 1 && g_order[1] == 2 ? 4 : 0;
    return result;
}

int read_44_and_111() {
    session_when_loaded();
    const int v = read_byte(44) | read_byte(111) << 8;
    nv_end(nullptr);
    return v;
}

TEST(NvStoreBoot, NestedSessionsSaveAtTheOutermostCloseAndChangesDuringASaveFollowIt) {
    sim::Board board;
    const sim::Boot b = board.boot(changes_during_a_save);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 7u);
    EXPECT_EQ(board.boot(read_44_and_111).code, 0x2221u);
}

// ---- the reset asked for by the boot flags ---------------------------------------------------

// Items 32 (kept by a reset) and 44 (not kept), then a restart with boot flag B set.
int write_32_and_44_then_restart_with_reset() {
    session_when_loaded();
    write_pattern(32, 1);
    write_byte(44, 0x31);
    end_and_wait_for_flash();
    sys_set_boot_flags();
    board_cpu_jump(BOARD_RESET_ENTRY);
}

// Bit 0: item 32 holds its value; bit 1: item 44 does. Waits for a save in progress.
int read_32_and_44() {
    session_when_loaded();
    const int v = holds_pattern(32, 1) | (read_byte(44) == 0x31 ? 2 : 0);
    nv_end(nullptr);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
    return v;
}

TEST(NvStoreBoot, AResetKeepsOnlyItsItemsAndIsWrittenBackAtOnce) {
    sim::Board board;
    ASSERT_EQ(board.boot(write_32_and_44_then_restart_with_reset).ended, sim::Ended::RESET);
    EXPECT_EQ(board.boot(read_32_and_44).code, 1u) << "the boot that takes flag B";
    board.power_cycle();
    EXPECT_EQ(board.boot(read_32_and_44).code, 1u) << "the store on flash was replaced";
}

// ---- only the blocks that changed are written ---------------------------------------------------

// Items 0 (5020 bytes) and 5 (5032) fill blocks 0 to 19 of the image; item 44 lies in block 19,
// item 83 (5400 bytes) from there to block 30, item 111 in block 30.
int fill_store() {
    session_when_loaded();
    write_pattern(0, 1);
    write_pattern(5, 1);
    write_byte(44, 0x11);
    write_pattern(83, 1);
    write_byte(111, 0x22);
    end_and_wait_for_flash();
    settle();
    return 0;
}

struct ChangeCase {
    const char *name;
    void (*change)();
    u32 pages;  // blocks of the image that differ: block 0 (the checksum) and the changed ones
};
void same_bytes() { write_byte(44, 0x11); }
void first_byte_of_item_0() {
    std::vector<u8> v(5020);
    nv_read(0, v.data(), 5020);
    v[0] ^= 0xFF;
    nv_write(0, v.data(), 5020);
}
void item_44() { write_byte(44, 0x12); }
void items_44_and_111() {
    write_byte(44, 0x12);
    write_byte(111, 0x23);
}
const ChangeCase kChangeCases[] = {
    {"unchanged_bytes", same_bytes, 0},
    {"item_in_block_0", first_byte_of_item_0, 1},
    {"item_44", item_44, 2},
    {"items_in_two_far_blocks", items_44_and_111, 3},
};

void PrintTo(const ChangeCase &c, std::ostream *os) { *os << c.name; }

// The case reaches the child through the fork.
const ChangeCase *g_change;

// One save after the block manager's background work has settled: pages written by the block
// manager | word programs of the flash model << 8.
int count_one_save() {
    session_when_loaded();
    nv_end(nullptr);
    settle();
    cfi_flash_model_clear_counts();
    LbmStats before{};
    lbm_stats(&before);
    session_when_loaded();
    g_change->change();
    end_and_wait_for_flash();
    LbmStats after{};
    lbm_stats(&after);
    return static_cast<int>((after.pages_written - before.pages_written) |
                            cfi_flash_model_programs() << 8);
}

class NvStoreChange : public testing::TestWithParam<ChangeCase> {};

TEST_P(NvStoreChange, WritesOnlyTheBlocksThatChanged) {
    const ChangeCase &c = GetParam();
    g_change = &c;
    sim::Board board;
    ASSERT_EQ(board.boot(fill_store).ended, sim::Ended::RETURNED);
    const sim::Boot counted = board.boot(count_one_save);
    ASSERT_EQ(counted.ended, sim::Ended::RETURNED);
    const u32 pages = counted.code & 0xFF;
    const u32 programs = counted.code >> 8;
    EXPECT_EQ(pages, c.pages);
    // A page is at most 258 word programs (words left all ones need none); its status changes
    // and the retiring of the page it replaces take a few more.
    EXPECT_LE(programs, c.pages * PAGE_WORDS + PAGE_WORDS / 2);
    EXPECT_EQ(programs == 0, c.pages == 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, NvStoreChange, testing::ValuesIn(kChangeCases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- power cuts across a save ---------------------------------------------------------------

// What a boot reads: item 2 | item 44 << 8, and bit 16 when item 0 holds its pattern.
int read_state() {
    session_when_loaded();
    const int item2 = read_byte(2);
    const int item44 = read_byte(44);
    const int item0 = holds_pattern(0, 1);
    nv_end(nullptr);
    return (item2 & 0xFF) | (item44 & 0xFF) << 8 | item0 << 16;
}
constexpr int state(int item2, int item44, bool item0) {
    return (item2 & 0xFF) | (item44 & 0xFF) << 8 | (item0 ? 1 << 16 : 0);
}
constexpr int UNSET = 0xFF;  // read_byte's -1 for an invalid item

int boot_only() {
    session_when_loaded();
    nv_end(nullptr);
    settle();
    return 0;
}
// Item 2 in block 0, item 0 from block 0 to block 9, item 44 in block 9.
int save_spread() {
    session_when_loaded();
    write_byte(2, 0x01);
    write_pattern(0, 1);
    write_byte(44, 0x01);
    end_and_wait_for_flash();
    settle();
    return 0;
}
int change_2_and_44() {
    session_when_loaded();
    write_byte(2, 0x02);
    write_byte(44, 0x02);
    end_and_wait_for_flash();
    return 0;
}
// The image shrinks to block 0: blocks 1 to 9 are discarded.
int drop_item_0_change_44() {
    session_when_loaded();
    nv_invalidate(0);
    write_byte(44, 0x03);
    end_and_wait_for_flash();
    return 0;
}

// A row's flash steps are cut in chunks of CUT_STEPS_PER_CHUNK, each chunk a test of its own,
// so that the boots (two per step) of one test stay few. The last chunk of a row must reach the
// end of the save.
constexpr u32 CUT_STEPS_PER_CHUNK = 50;

struct CutCase {
    const char *name;
    int (*before)();
    int (*during)();
    int old_state;
    int new_state;
    u32 chunks;
};
const CutCase kCutCases[] = {
    // A save ends within a few hundred flash steps of the boot's start; the chunks leave room.
    // name              before       during                 old                         new                 chunks
    {"first_save",       boot_only,   change_2_and_44,       state(UNSET, UNSET, false), state(2, 2, false), 7},
    {"two_blocks",       save_spread, change_2_and_44,       state(1, 1, true),          state(2, 2, true),  12},
    {"shrinking_image",  save_spread, drop_item_0_change_44, state(1, 1, true),          state(1, 3, false), 7},
};

struct CutChunk {
    const CutCase *row;
    u32 first_step;
    bool last;
};
std::vector<CutChunk> cut_chunks() {
    std::vector<CutChunk> chunks;
    for (const CutCase &c : kCutCases) {
        for (u32 i = 0; i < c.chunks; ++i) {
            chunks.push_back({&c, 1 + i * CUT_STEPS_PER_CHUNK, i + 1 == c.chunks});
        }
    }
    return chunks;
}
std::string chunk_name(const CutChunk &k) {
    return std::string(k.row->name) + "_steps_" + std::to_string(k.first_step) + "_to_" +
           std::to_string(k.first_step + CUT_STEPS_PER_CHUNK - 1);
}
void PrintTo(const CutChunk &k, std::ostream *os) { *os << chunk_name(k); }

class NvStorePowerCut : public testing::TestWithParam<CutChunk> {};

TEST_P(NvStorePowerCut, OldOrNewItemsAfterACutAtEveryStep) {
    const CutCase &c = *GetParam().row;
    const u32 first = GetParam().first_step;
    sim::Board board;
    ASSERT_EQ(board.boot(c.before).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(read_state).code, u32(c.old_state));
    // Every step starts from the flash the committed state left, after a power cycle.
    const std::vector<u8> committed(board.flash().image().begin(), board.flash().image().end());
    bool seen_new = false;
    for (u32 step = first; step < first + CUT_STEPS_PER_CHUNK;
         step = powercut::next_step(step, first + CUT_STEPS_PER_CHUNK - 1)) {
        SCOPED_TRACE(testing::Message() << c.name << ", power cut at flash step " << step);
        std::copy(committed.begin(), committed.end(), board.flash().image().begin());
        board.power_cycle();
        board.flash().cut_power_at_step(step);
        const sim::Boot cut = board.boot(c.during);
        ASSERT_TRUE(cut.ended == sim::Ended::POWER_CUT || cut.ended == sim::Ended::RETURNED)
            << boot_end_name(cut.ended);
        const sim::Boot next = board.boot(read_state);
        ASSERT_EQ(next.ended, sim::Ended::RETURNED) << boot_end_name(next.ended);
        const int got = static_cast<int>(next.code);
        ASSERT_TRUE(got == c.old_state || got == c.new_state) << "read 0x" << std::hex << got;
        ASSERT_FALSE(seen_new && got == c.old_state) << "a later cut lost a commit";
        seen_new = seen_new || got == c.new_state;
        if (cut.ended == sim::Ended::RETURNED) {  // the save was on flash before this step
            ASSERT_EQ(got, c.new_state);
            return;
        }
    }
    EXPECT_FALSE(GetParam().last) << "the save takes more flash steps than the row's chunks cover";
}

INSTANTIATE_TEST_SUITE_P(Storage, NvStorePowerCut, testing::ValuesIn(cut_chunks()),
                         [](const auto &p) { return chunk_name(p.param); });

}  // namespace
