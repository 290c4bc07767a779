// tests/otap/otap_powercut_test.cpp: power loss at every flash step of the two writes a file
// transfer makes to flash: storing a received block (its data into the partial file, then the
// progress record that marks it present) and putting the finished file into place (the partial
// file renamed to the received file, then the progress record deleted). After each cut the next
// boot reads the files as a restarted transfer would: the progress record must be whole and
// every block it marks present must hold its data (the transfer resumes, asking again only for
// the blocks it lacks), or the received file must be complete. A corrupt received file, a
// record that marks a block it lacks, or neither file is a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_holemap.h"
#include "storage/fs_volume.h"
#include "tests/otap/otap_board.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/storage/powercut_loop.h"

namespace {

using namespace otaptest;
using fstest::shared;

constexpr u32 SUFI = 0x00000A11;
constexpr u32 BLOCK = 512;
constexpr u32 BLOCKS = 8;
constexpr u32 NEW_BLOCK = 4;  // the block the write row stores
constexpr u32 STEP_MARGIN = 4;

Bytes block_data(u32 block) {
    Bytes b(BLOCK, 0xFF);  // mostly erased bytes: few flash programs per block
    for (u32 i = 0; i < 16; ++i) {
        b[i] = static_cast<u8>(block * 16 + i + 1);
    }
    return b;
}

struct Names {
    char map[OTAP_PATH_BYTES];
    char partial[OTAP_PATH_BYTES];
    char received[OTAP_PATH_BYTES];
    Names() {
        otap_hole_map_path(SUFI, map, sizeof map);
        otap_partial_path(SUFI, partial, sizeof partial);
        otap_transfer_path(SUFI, received, sizeof received);
    }
};

// The progress record of desc written over the file's start, as the transfer engine writes it.
u32 write_record(const OtapTransferDesc *desc) {
    const Names n;
    BufferSegment *chain = nullptr;
    otap_xfer_desc_serialize(desc, &chain);
    Bytes record(bbuf_chain_length(chain));
    bbuf_chain_read_at(chain, record.data(), static_cast<u16>(record.size()), 0);
    bbuf_chain_free(chain);
    FileHandle *h = nullptr;
    u32 r = otap_file_open_or_create(&h, n.map);
    if (r == FS_DONE) {
        r = otap_file_write_at(h, 0, record.data(), static_cast<u32>(record.size()));
    }
    fs_close(&h);
    return r;
}

u32 store_block(FileHandle *partial, OtapTransferDesc *desc, u32 block) {
    const Bytes data = block_data(block);
    const u32 r = otap_file_write_at(partial, block * BLOCK, data.data(), BLOCK);
    if (r != FS_DONE) {
        return r;
    }
    otap_xfer_desc_set_block(desc, block);
    return write_record(desc);
}

// The old state: blocks 0 to present - 1 stored and recorded.
int prepare(u32 present) {
    fsclient::wait_ready();
    const Names n;
    OtapTransferDesc *desc = otap_xfer_desc_new(SUFI, 0, 0x123456, BLOCK, BLOCKS);
    FileHandle *partial = nullptr;
    FS_REQUIRE(otap_file_open_or_create(&partial, n.partial) == FS_DONE);
    for (u32 b = 0; b < present; ++b) {
        FS_REQUIRE(store_block(partial, desc, b) == FS_DONE);
    }
    fs_close(&partial);
    otap_xfer_desc_free(desc);
    task_sleep_ms(2000);  // the block manager's write-back and background erase settle
    return 0;
}
int prepare_partial() { return prepare(NEW_BLOCK); }
int prepare_complete() { return prepare(BLOCKS); }

int operation(u32 (*work)()) {
    fsclient::wait_ready();
    task_sleep_ms(2000);
    shared()->steps_at_start = powercut::flash_steps();
    const u32 r = work();
    shared()->steps_at_end = powercut::flash_steps();
    return static_cast<int>(r);
}

u32 write_new_block() {
    const Names n;
    FileHandle *h = nullptr;
    if (fs_open(&h, n.map) != 0) {
        return 90;
    }
    OtapTransferDesc *desc = otap_xfer_desc_read(h);
    fs_close(&h);
    if (desc == nullptr || fs_open(&h, n.partial) != 0) {
        return 91;
    }
    const u32 r = store_block(h, desc, NEW_BLOCK);
    fs_close(&h);
    otap_xfer_desc_free(desc);
    return r;
}

KSem g_renamed;
u32 g_rename_result;

u32 rename_into_place() {
    const Names n;
    ksem_init(&g_renamed, 0);
    otap_file_rename_async(n.partial, n.received, [](u32 r, void *) {
        g_rename_result = r;
        ksem_post(&g_renamed);
    }, nullptr);
    ksem_wait(&g_renamed);
    if (g_rename_result != FS_DONE) {
        return g_rename_result;
    }
    return otap_file_delete(n.map);
}

int op_write_block() { return operation(write_new_block); }
int op_rename() { return operation(rename_into_place); }

// What a restarted transfer finds. 1 old, 2 new, anything else names the fault.
enum : int { FOUND_OLD = 1, FOUND_NEW = 2, BAD_RECEIVED = 3, BAD_RECORD = 4, BAD_BLOCK = 5,
             NOTHING = 6 };

bool blocks_hold_their_data(FileHandle *file, const OtapHoleMap *map) {
    for (u32 b = 0; b < BLOCKS; ++b) {
        if (map != nullptr && otap_holemap_test(map, b) == 0) {
            continue;
        }
        if (fs_size(file) < (b + 1) * BLOCK) {
            return false;
        }
        Bytes got(BLOCK);
        fs_read(file, b * BLOCK, BLOCK, got.data());
        if (got != block_data(b)) {
            return false;
        }
    }
    return true;
}

int check_received() {
    fsclient::wait_ready();
    const Names n;
    FileHandle *h = nullptr;
    if (fs_open(&h, n.received) == 0) {
        const bool whole = fs_size(h) == BLOCKS * BLOCK && blocks_hold_their_data(h, nullptr);
        fs_close(&h);
        return whole ? FOUND_NEW : BAD_RECEIVED;
    }
    if (fs_open(&h, n.map) != 0) {
        return NOTHING;
    }
    OtapTransferDesc *desc = otap_xfer_desc_read(h);
    fs_close(&h);
    if (desc == nullptr) {
        return BAD_RECORD;
    }
    int found = BAD_BLOCK;
    if (fs_open(&h, n.partial) == 0) {
        if (blocks_hold_their_data(h, otap_xfer_desc_map(desc))) {
            found = otap_xfer_desc_holes(desc) == 0 ? FOUND_OLD  // complete, not yet in place
                    : otap_holemap_test(otap_xfer_desc_map(desc), NEW_BLOCK) != 0 ? FOUND_NEW
                                                                                  : FOUND_OLD;
        }
        fs_close(&h);
    }
    otap_xfer_desc_free(desc);
    return found;
}

struct CutCase {
    const char *name;
    sim::Scenario prepare;
    sim::Scenario during;
    u32 parts;
};

const CutCase kCutCases[] = {
    {"block_write", prepare_partial, op_write_block, 5},
    {"rename_into_place", prepare_complete, op_rename, 3},
};

struct CutPart {
    CutCase row;
    u32 part;
    std::string name;
};

std::vector<CutPart> cut_parts() {
    std::vector<CutPart> parts;
    for (const CutCase &c : kCutCases) {
        for (u32 i = 0; i < c.parts; ++i) {
            parts.push_back({c, i, std::string(c.name) + "_" + std::to_string(i + 1) + "_of_" +
                                       std::to_string(c.parts)});
        }
    }
    return parts;
}

void PrintTo(const CutPart &p, std::ostream *os) { *os << p.name; }

class OtapTransferPowerCut : public testing::TestWithParam<CutPart> {};

TEST_P(OtapTransferPowerCut, ResumesOrFindsTheWholeFileAfterACutAtEveryStep) {
    const CutCase &c = GetParam().row;
    sim::Board board;
    ASSERT_TRUE(passes(board, c.prepare));
    ASSERT_EQ(board.boot(check_received).code, static_cast<u32>(FOUND_OLD));
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(c.during);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    ASSERT_EQ(calibration.code, 0u);
    const fstest::Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(check_received).code, static_cast<u32>(FOUND_NEW));

    powercut::cut_at_every_step(
        board, {c.name, GetParam().part, c.parts, cal.steps_at_start, cal.steps_at_end, STEP_MARGIN},
        restore, c.during, check_received, [](const sim::Boot &next, std::string *what) {
            *what = "the restarted transfer found " + std::to_string(next.code);
            return next.code == FOUND_OLD   ? powercut::Found::OLD
                   : next.code == FOUND_NEW ? powercut::Found::NEW
                                            : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Otap, OtapTransferPowerCut, testing::ValuesIn(cut_parts()),
                         [](const auto &p) { return p.param.name; });

}  // namespace
