// tests/storage/flash_powercut_test.cpp: a write with commit bits, cut at every flash step, each
// boot a child process of the supervisor on the bare board (the scenario brings the driver up
// with flash_init, as the start routine does, and nothing else writes the flash).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/hw/board.h"
#include "platform/hw/leon2_model.h"
#include "sim/supervisor.h"
#include "storage/flash.h"
#include "tests/sim/bare_board.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

constexpr u32 REGION = 6;  // no other user: three 64 KB blocks at 0x30000

// The driver as the start routine leaves it; the watchdog stays out of the way of long erases.
void bring_up() {
    leon2_model_set_watchdog_running(false);
    flash_init();
}

// ---- records with commit bits --------------------------------------------------------------

// A record: a 4-byte header whose byte 1 holds the commit bits (bit 8 started, bit 9 complete;
// 0xFC when both are clear), then a payload. A reader after a power loss classifies it.
enum RecordState : int { NOT_STARTED = 0, UNFINISHED = 1, COMPLETE = 2, BROKEN = 3 };
constexpr u32 HEADER_BYTES = 4;
constexpr u32 FIRST_COMMIT_BIT = 8;
constexpr u32 LAST_COMMIT_BIT = 9;

struct RecordLayout {
    u32 block;
    u32 offset;
    u32 payload_bytes;
    u8 seed;
};

void make_record(const RecordLayout &r, u8 *out) {
    out[0] = static_cast<u8>(0xA0 | r.seed);
    out[1] = 0xFC;
    out[2] = static_cast<u8>(r.payload_bytes);
    out[3] = r.seed;
    for (u32 i = 0; i < r.payload_bytes; ++i) {
        out[HEADER_BYTES + i] = static_cast<u8>(r.seed * 31 + i * 7);
    }
}

int write_record(const RecordLayout &r) {
    u8 bytes[64];
    make_record(r, bytes);
    return flash_program_ordered(REGION, r.block, r.offset, HEADER_BYTES + r.payload_bytes,
                                 FIRST_COMMIT_BIT, LAST_COMMIT_BIT, bytes);
}

// Started, unfinished or complete; a complete record must hold exactly its bytes.
int read_record(const RecordLayout &r) {
    u8 want[64];
    u8 got[64];
    make_record(r, want);
    const u32 n = HEADER_BYTES + r.payload_bytes;
    if (flash_read(REGION, r.block, r.offset, n, got) != 1) {
        return BROKEN;
    }
    const bool started = (got[1] & 0x01) == 0;
    const bool complete = (got[1] & 0x02) == 0;
    if (!started) {
        return complete ? BROKEN : NOT_STARTED;
    }
    if (!complete) {
        return UNFINISHED;
    }
    return std::memcmp(want, got, n) == 0 ? COMPLETE : BROKEN;
}

// Row data reaches the children through the fork.
const RecordLayout kOlder = {0, 0x200, 12, 1};  // committed before, beside the new record
RecordLayout g_record;

int before_erase_and_older() {
    bring_up();
    if (flash_erase_block(REGION, 0) != 1 || flash_erase_block(REGION, 1) != 1) {
        return -1;
    }
    return write_record(kOlder) == 1 ? 0 : -2;
}

int during_write() {
    bring_up();
    return write_record(g_record) == 1 ? 0 : -1;
}

// The new record's state, and 16 when the older one is not complete.
int after_read_both() {
    bring_up();
    return read_record(g_record) | (read_record(kOlder) == COMPLETE ? 0 : 16);
}

struct CutCase {
    const char *name;
    RecordLayout record;
};
const CutCase kCutCases[] = {
    // name                   block offset payload seed
    {"header_only",           {0, 0x000, 0, 2}},
    {"beside_older_record",   {0, 0x210, 10, 3}},
    {"odd_offset_odd_length", {0, 0x301, 7, 4}},
    {"other_block",           {1, 0x000, 20, 5}},
};

void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }

class FlashPowerCut : public testing::TestWithParam<CutCase> {};

TEST_P(FlashPowerCut, EveryCutLeavesTheRecordNotStartedUnfinishedOrCompleteAndTheOlderOneKept) {
    const CutCase &c = GetParam();
    g_record = c.record;
    int last = NOT_STARTED;
    bool seen_unfinished = false;
    for (u32 step = 1;; ++step) {
        SCOPED_TRACE(testing::Message() << c.name << ", power cut at flash step " << step);
        sim::Board board(bare());
        ASSERT_EQ(board.boot(before_erase_and_older).ended, sim::Ended::RETURNED);
        board.flash().cut_power_at_step(step);
        const sim::Boot cut = board.boot(during_write);
        ASSERT_TRUE(cut.ended == sim::Ended::POWER_CUT || cut.ended == sim::Ended::RETURNED)
            << boot_end_name(cut.ended);
        const sim::Boot next = board.boot(after_read_both);
        ASSERT_EQ(next.ended, sim::Ended::RETURNED);
        const int state = static_cast<int>(next.code);
        ASSERT_EQ(state & 16, 0) << "the older record was damaged";
        ASSERT_NE(state, BROKEN) << "a record that reads complete holds wrong data";
        ASSERT_GE(state, last) << "a later cut went back to an earlier state";
        seen_unfinished = seen_unfinished || state == UNFINISHED;
        last = state;
        if (cut.ended == sim::Ended::RETURNED) {  // the write finished before step N
            ASSERT_EQ(cut.code, 0u);
            ASSERT_EQ(state, COMPLETE);
            break;
        }
    }
    EXPECT_TRUE(seen_unfinished) << "some cut fell between the two commit bits";
}

INSTANTIATE_TEST_SUITE_P(Storage, FlashPowerCut, testing::ValuesIn(kCutCases),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
