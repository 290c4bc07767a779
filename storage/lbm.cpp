// storage/lbm.cpp: the block manager's flash space: the mount scan with its repair of
// interrupted work, the choice of the block that new pages go to, garbage collection, whole-block
// moves, erasing and the wear window.
//
// Every flash write goes through the DATABASE task's flash queue, one space operation at a time
// through the one request below; only the zeroing of headers that the mount scan finds invalid is
// programmed directly. All of it runs in task 1.
#include "storage/lbm.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/flash.h"
#include "storage/lbm_internal.h"

namespace {

constexpr u32 NONE = LBM_NO_BLOCK;
constexpr u32 SCORE_NONE = 0xFFFFFFFFu;
constexpr u32 SCORE_PER_WEAR = 7;    // a block one erase ahead of the reference costs 7 pages
constexpr u32 SCORE_FULL = 7;        // a full block costs its valid pages and 7 more
constexpr u32 FREE_AT_MOUNT = (LBM_ERASE_BLOCKS - 1) * LBM_PAGES;  // one block is held back
constexpr const char *OVERHEAT_TEXT = "Recovering LBM block over heating";

enum class SpaceState : u8 { IDLE = 0, BLOCKED = 1, BUSY = 2, WAIT_PINS = 3 };

struct LbmBlockInfo {
    u16 free_pages;   // erased pages at the end of the block
    u16 valid_pages;  // pages that hold a live version (written, commit marked or valid)
    u16 wear;         // erase count
    u16 pins;         // live versions in retired pages of this block that older versions read
    u8 status;        // the header status as last written (LBM_BLOCK_...)
};

using SpaceStep = void (*)(void);

struct LbmSpace {
    SpaceState state;
    FlashProgramRequest program;  // every space operation, one at a time
    FlashEraseRequest erase;
    u8 header[LBM_BLOCK_HEADER_BYTES];
    SpaceStep on_done;            // what follows the operation in flight
    u32 free_count;               // free pages, less the block held back
    std::array<LbmBlockInfo, LBM_ERASE_BLOCKS> info;
    u32 write_block;
    u32 reference;                // a block with the lowest wear
    u32 alternative;              // another block with the reference's wear, from the last choice
    u32 source;                   // garbage collection or whole-block move
    u32 source_page;
    u32 dest;
    u16 copy_entry;               // where the page in flight is copied to
    bool whole_move;
    bool erase_busy;              // a background erase is under way
    bool background_erase;
    u32 erasing;
    u8 page[LBM_PAGE_BYTES];      // a page being copied
    u32 pages_copied;
    u32 blocks_moved;
    u32 blocks_erased;
    u32 mount_repairs;
    u32 wear_recoveries;
    u64 mount_start_us;
    u64 mount_us;
};

// The mount scan's record.
struct LbmScan {
    u32 moved;                    // the block found in state 2, or NONE
    u32 moved_source;             // the one other block its pages were mapped in before
    bool has_duplicate;
    u32 dup_block;
    u32 dup_page;
    bool recovery;
    bool overheat;
    bool any_header;
    u16 lowest;
    u16 highest;
    std::array<bool, LBM_VOLUME_COUNT> has_written;    // a page in state 1
    std::array<u16, LBM_VOLUME_COUNT> last_written;    // the last page in state 1 in scan order
    u32 block;                    // cursors of the repair passes
    u32 page;
    u32 volume;
    u32 discard_next;             // the next listed block of the discard record being completed
};

LbmSpace g_space;
LbmScan g_scan;
u32 g_state = LBM_STATE_UNMOUNTED;
LbmCallback g_mount_callback;
bool g_mount_wait_done;

LbmBlockInfo &info(u32 block) { return g_space.info[block]; }
u32 wear_distance(u32 block) {
    return static_cast<u16>(info(block).wear - info(g_space.reference).wear);
}

// What the background erase takes: a block that holds nothing, has no free page and no pin, and
// is neither the reference nor the write block.
bool erasable(u32 b) {
    const LbmBlockInfo &i = info(b);
    return i.pins == 0 && i.free_pages == 0 && i.valid_pages == 0 && b != g_space.reference &&
           b != g_space.write_block;
}

void space_choose_and_go_on(void);
void space_work_end(void);
void space_reclaim(void);
void gc_next(void);

// ---------------------------------------------------------------------------------------------
// Space flash operations: one at a time, each followed by g_space.on_done in task 1.

void space_program_done(FlashProgramRequest *) { g_space.on_done(); }
void space_erase_done(FlashEraseRequest *);

void space_program(u32 block, u32 offset, u32 length, bool commit_bits, const void *data,
                   SpaceStep next) {
    FlashProgramRequest &r = g_space.program;
    r.region = LBM_REGION;
    r.block = block;
    r.offset = offset;
    r.length = length;
    r.first_commit_bit = commit_bits ? LBM_HEADER_COMMIT_FIRST : 0;
    r.last_commit_bit = commit_bits ? LBM_HEADER_COMMIT_LAST : 0;
    r.data = data;
    r.done = space_program_done;
    g_space.on_done = next;
    flash_program_async(&r);
}

// Rewrites the first word of a block header with a lower status (one word: status and mark).
void space_set_block_status(u32 block, u8 status, SpaceStep next) {
    const u8 old = info(block).status;
    if ((status & ~old) != 0) {
        fatal(status, old, SYS_HERE());
    }
    info(block).status = status;
    lbm_block_header_make(g_space.header, status, info(block).wear);
    space_program(block, 0, 2, false, g_space.header, next);
}

void space_set_page_state(u32 block, u32 page, u8 state, SpaceStep next) {
    g_space.on_done = next;
    g_space.program.done = space_program_done;
    lbm_page_set_state(&g_space.program, g_space.header, block, page, state);
}

// ---------------------------------------------------------------------------------------------
// Erasing.

void space_erase_finished(void) {
    ++g_space.blocks_erased;
    if (g_space.erase_busy) {
        g_space.erase_busy = false;
        space_reclaim();
        return;
    }
    space_choose_and_go_on();
}

void space_erase_done(FlashEraseRequest *) {
    LbmBlockInfo &b = info(g_space.erasing);
    // No block gets more than the window above the reference.
    if (wear_distance(g_space.erasing) + 1 <= LBM_WEAR_WINDOW) {
        ++b.wear;
    }
    b.free_pages = LBM_PAGES;
    b.status = LBM_BLOCK_FREE;
    lbm_block_header_make(g_space.header, LBM_BLOCK_FREE, b.wear);
    space_program(g_space.erasing, 0, LBM_BLOCK_HEADER_BYTES, true, g_space.header,
                  space_erase_finished);
}

void space_erase_start(u32 block) {
    g_space.erasing = block;
    info(block).free_pages = 0;
    info(block).status = LBM_BLOCK_RETIRED;
    if (block == g_space.write_block) {
        g_space.write_block = NONE;
    }
    FlashEraseRequest &r = g_space.erase;
    r.region = LBM_REGION;
    r.block = block;
    r.done = space_erase_done;
    flash_erase_async(&r);
}

// An erase the choice asked for. The reference passes to the alternative block of equal wear;
// with none left the block stays the reference, its count rising with the rest of the window.
void space_erase(u32 block) {
    const LbmBlockInfo &b = info(block);
    if (b.valid_pages != 0) {
        fatal(0, 0, SYS_HERE());
    }
    if (b.pins != 0) {
        g_space.state = SpaceState::WAIT_PINS;
        return;
    }
    if (block == g_space.reference && g_space.alternative != NONE) {
        g_space.reference = g_space.alternative;
    }
    space_erase_start(block);
}

// ---------------------------------------------------------------------------------------------
// Garbage collection (page by page) and whole-block moves.

void gc_move_done(void) {
    ++g_space.blocks_moved;
    space_work_end();
}

void gc_move_in_use(void) { space_set_block_status(g_space.dest, LBM_BLOCK_IN_USE, gc_move_done); }

void gc_move_retire_source(void) {
    LbmBlockInfo &s = info(g_space.source);
    g_space.free_count += s.valid_pages;
    s.valid_pages = 0;
    s.free_pages = 0;
    space_set_block_status(g_space.source, LBM_BLOCK_RETIRED, gc_move_in_use);
}

void gc_source_page_retired(void) {
    ++g_space.source_page;
    gc_next();
}

void gc_copied(void) {
    const u8 *h = g_space.page;
    ++g_space.pages_copied;
    lbm_remap_page(lbm_page_header_volume(h), lbm_page_header_block(h),
                   lbm_page_header_status(h),
                   lbm_entry_make(g_space.source, g_space.source_page), g_space.copy_entry);
    if (g_space.whole_move) {
        ++g_space.source_page;
        gc_next();
        return;
    }
    space_set_page_state(g_space.source, g_space.source_page, LBM_PAGE_OBSOLETE,
                         gc_source_page_retired);
}

// Copies the next live page of the source, or ends the collection.
void gc_next(void) {
    LbmBlockInfo &d = info(g_space.dest);
    for (; g_space.source_page < LBM_PAGES; ++g_space.source_page) {
        if (d.free_pages == 0) {
            if (g_space.whole_move) {
                fatal(0, 0, SYS_HERE());
            }
            space_choose_and_go_on();  // the destination is full: choose again
            return;
        }
        u8 h[LBM_PAGE_HEADER_BYTES];
        flash_read_or_fatal(LBM_REGION, g_space.source, lbm_page_offset(g_space.source_page),
                            sizeof h, h);
        const u8 status = lbm_page_header_status(h);
        const u32 volume = lbm_page_header_volume(h);
        if (volume >= LBM_VOLUME_COUNT ||
            lbm_page_header_block(h) >= lbm_volume_blocks(volume)) {
            continue;
        }
        if (status == LBM_PAGE_COMMIT_MARKED) {
            fatal(0, 0, SYS_HERE());
        }
        if (status != LBM_PAGE_WRITTEN && status != LBM_PAGE_VALID) {
            continue;
        }
        flash_read_or_fatal(LBM_REGION, g_space.source, lbm_page_offset(g_space.source_page),
                            LBM_PAGE_BYTES, g_space.page);
        const u32 page = LBM_PAGES - d.free_pages;
        --d.free_pages;
        ++d.valid_pages;
        --g_space.free_count;
        g_space.copy_entry = lbm_entry_make(g_space.dest, page);
        space_program(g_space.dest, lbm_page_offset(page), lbm_page_program_bytes(g_space.page),
                      true, g_space.page, gc_copied);
        return;
    }
    if (g_space.whole_move) {
        space_set_block_status(g_space.dest, LBM_BLOCK_MOVED, gc_move_retire_source);
        return;
    }
    space_work_end();  // the source holds nothing more
}

void gc_start(u32 source, u32 dest, bool whole) {
    g_space.source = source;
    g_space.source_page = 0;
    g_space.dest = dest;
    g_space.whole_move = whole;
    if (whole) {
        space_set_block_status(dest, LBM_BLOCK_MOVE_DEST, gc_next);
    } else if (info(dest).status == LBM_BLOCK_FREE) {
        space_set_block_status(dest, LBM_BLOCK_IN_USE, gc_next);
    } else {
        gc_next();
    }
}

// ---------------------------------------------------------------------------------------------
// Choosing the write block.

// true when the write block has a free page now; otherwise the space is blocked (a write-back
// step is in flight beyond what the caller allows, or a background erase runs), busy with work
// that ends in space_work_end, or waiting for pins.
bool space_choose(u32 allowed_in_flight) {
    if (lbm_writeback_in_flight() > allowed_in_flight || g_space.erase_busy) {
        g_space.state = SpaceState::BLOCKED;
        return false;
    }
    g_space.state = SpaceState::BUSY;
    u32 best = NONE, second = NONE, best_score = SCORE_NONE, second_score = SCORE_NONE;
    u32 pinned_score = SCORE_NONE;
    u32 empty = 0, fewest = NONE, dest = NONE, dest_d = 0, sum = 0;
    g_space.alternative = NONE;
    for (u32 b = 0; b < LBM_ERASE_BLOCKS; ++b) {
        const LbmBlockInfo &i = info(b);
        const u32 d = wear_distance(b);
        if (d > LBM_WEAR_WINDOW) {
            fatal(d, b, SYS_HERE());
        }
        if (b != g_space.reference && d == 0 && g_space.alternative == NONE) {
            g_space.alternative = b;
        }
        sum += LBM_PAGES - i.valid_pages;
        const bool full = i.free_pages == 0;
        const u32 score = SCORE_PER_WEAR * d + (full ? i.valid_pages + SCORE_FULL : 0);
        if (full && i.pins != 0) {
            pinned_score = score < pinned_score ? score : pinned_score;
        } else if (score < best_score) {
            second = best;
            second_score = best_score;
            best = b;
            best_score = score;
        } else if (score < second_score) {
            second = b;
            second_score = score;
        }
        if (i.valid_pages == 0) {
            ++empty;
        }
        if (full && i.valid_pages != 0 && i.pins == 0 &&
            (fewest == NONE || i.valid_pages < info(fewest).valid_pages)) {
            fewest = b;
        }
        // A pinned block cannot be erased now, so it is no destination.
        if ((i.free_pages != 0 || i.valid_pages == 0) && i.pins == 0 &&
            (dest == NONE || d > dest_d)) {
            dest = b;
            dest_d = d;
        }
    }
    if (sum != g_space.free_count + LBM_PAGES) {
        fatal(sum, g_space.free_count, SYS_HERE());
    }
    u32 pick = best;
    if (pick != NONE && info(pick).valid_pages == 0 && empty == 1) {
        pick = second;  // one empty block stays in hand
    }
    if (pick == NONE) {
        if (pinned_score == SCORE_NONE) {
            fatal(0, 0, SYS_HERE());
        }
        g_space.state = SpaceState::WAIT_PINS;
        return false;
    }
    LbmBlockInfo &p = info(pick);
    if (p.free_pages == LBM_PAGES) {
        g_space.write_block = pick;
        space_set_block_status(pick, LBM_BLOCK_IN_USE, space_work_end);
        return false;
    }
    if (p.free_pages != 0) {
        g_space.write_block = pick;
        g_space.state = SpaceState::IDLE;
        return true;
    }
    if (p.valid_pages == 0) {
        space_erase(pick);
        return false;
    }
    if (wear_distance(pick) == LBM_WEAR_WINDOW) {
        // Collecting it would make it the block to erase next, past the window.
        if (pinned_score < second_score) {
            g_space.state = SpaceState::WAIT_PINS;
            return false;
        }
        fatal(pick, LBM_WEAR_WINDOW, SYS_HERE());
    }
    if (dest == NONE) {
        fatal(0, 0, SYS_HERE());
    }
    const LbmBlockInfo &d = info(dest);
    if (d.free_pages == 0) {
        space_erase(dest);
        return false;
    }
    if (!(d.valid_pages == 0 && empty == 1)) {
        gc_start(pick, dest, false);
        return false;
    }
    if (d.status != LBM_BLOCK_FREE) {
        space_erase(dest);
        return false;
    }
    // The last empty block: a whole block moves into it, so that its source becomes empty.
    const u32 source = dest_d + 1 > LBM_WEAR_WINDOW ? g_space.reference : fewest;
    if (source == NONE || source == dest) {
        fatal(source, dest, SYS_HERE());
    }
    gc_start(source, dest, true);
    return false;
}

void space_resume_volumes(void *) { lbm_volumes_resume(); }

// The space work is done: the waiting write-back goes on and erase work may start.
void space_work_end(void) {
    g_space.state = SpaceState::IDLE;
    lbm_post(space_resume_volumes, nullptr, 0);
    space_reclaim();
}

void space_choose_and_go_on(void) {
    if (space_choose(0)) {
        space_work_end();
    }
}

// Erase work: retries a blocked choice; with background erase on, erases the first block that
// holds nothing, has no free page and no pin, and is neither the reference nor the write block.
void space_reclaim(void) {
    if (g_state != LBM_STATE_MOUNTED && g_state != LBM_STATE_SYNCING) {
        return;
    }
    if (g_space.state == SpaceState::BUSY || g_space.erase_busy) {
        return;
    }
    if (g_space.state == SpaceState::BLOCKED || g_space.state == SpaceState::WAIT_PINS) {
        space_choose_and_go_on();
        return;
    }
    if (!g_space.background_erase) {
        return;
    }
    for (u32 b = 0; b < LBM_ERASE_BLOCKS; ++b) {
        if (erasable(b)) {
            g_space.erase_busy = true;
            space_erase_start(b);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Mount.

void mount_finish(void) {
    g_space.mount_us = sys_time_us() - g_space.mount_start_us;
    g_state = LBM_STATE_MOUNTED;
    space_reclaim();
    lbm_post(g_mount_callback, nullptr, 0);
}

// Over heating: the wear counts go to 0 on flash too, one header after the other.
void mount_clear_wear(void) {
    for (; g_scan.block < LBM_ERASE_BLOCKS; ++g_scan.block) {
        const u32 b = g_scan.block;
        const u8 status = info(b).status;
        if (status != LBM_BLOCK_FREE && status != LBM_BLOCK_IN_USE) {
            continue;
        }
        u8 h[LBM_BLOCK_HEADER_BYTES];
        flash_read_or_fatal(LBM_REGION, b, 0, sizeof h, h);
        if (lbm_block_header_wear(h) == 0) {
            continue;
        }
        ++g_space.mount_repairs;
        ++g_scan.block;
        g_space.header[2] = 0;
        g_space.header[3] = 0;
        space_program(b, 2, 2, false, g_space.header + 2, mount_clear_wear);
        return;
    }
    mount_finish();
}

void mount_wear_step(void) {
    if (g_scan.overheat) {
        g_scan.block = 0;
        mount_clear_wear();
        return;
    }
    mount_finish();
}

// The last written page of each rolled-back volume goes last, so that a power loss during the
// roll back leaves the same decision for the next mount.
void mount_retire_last_written(void) {
    for (; g_scan.volume < LBM_VOLUME_COUNT; ++g_scan.volume) {
        const u32 v = g_scan.volume;
        if (!g_scan.has_written[v]) {
            continue;
        }
        g_scan.has_written[v] = false;
        ++g_space.mount_repairs;
        const u16 e = g_scan.last_written[v];
        space_set_page_state(lbm_entry_block(e), lbm_entry_page(e), LBM_PAGE_OBSOLETE,
                             mount_retire_last_written);
        return;
    }
    mount_wear_step();
}

void mount_recover(void);

// A commit-marked discard record of a commit rolled forward: the next listed block that still has
// a page gets it retired (true: a flash step is under way, mount_recover follows); false once none
// is left, and the record itself is retired next.
bool mount_complete_discards(u32 b, u32 p, u32 volume) {
    u8 *listed = g_space.page;
    flash_read_or_fatal(LBM_REGION, b, lbm_page_data_offset(p), LBM_BLOCK_BYTES, listed);
    u16 *entries = lbm_mount_entries(volume);
    for (u32 k = g_scan.discard_next; k < lbm_volume_blocks(volume); ++k) {
        if (lbm_discard_record_has(listed, k) && lbm_entry_is_page(entries[k])) {
            const u16 old = entries[k];
            entries[k] = LBM_ENTRY_FIRST;
            g_scan.discard_next = k + 1;
            ++g_space.mount_repairs;
            space_set_page_state(lbm_entry_block(old), lbm_entry_page(old), LBM_PAGE_OBSOLETE,
                                 mount_recover);
            return true;
        }
    }
    g_scan.discard_next = 0;
    return false;
}

// Rolls interrupted transactions back (a page of the volume still in state 1) or forward (only
// state-2 pages), one page status at a time; a forward roll completes the commit's discards.
void mount_recover(void) {
    for (; g_scan.block < LBM_ERASE_BLOCKS; ++g_scan.block, g_scan.page = 0) {
        const u32 b = g_scan.block;
        if (info(b).status != LBM_BLOCK_IN_USE) {
            continue;
        }
        for (; g_scan.page < LBM_PAGES; ++g_scan.page) {
            const u32 p = g_scan.page;
            u8 h[LBM_PAGE_HEADER_BYTES];
            flash_read_or_fatal(LBM_REGION, b, lbm_page_offset(p), sizeof h, h);
            const u8 status = lbm_page_header_status(h);
            const u32 volume = lbm_page_header_volume(h);
            const u32 lblock = lbm_page_header_block(h);
            if (status != LBM_PAGE_WRITTEN && status != LBM_PAGE_COMMIT_MARKED) {
                continue;
            }
            if (volume < LBM_VOLUME_COUNT && lblock == LBM_DISCARD_RECORD) {
                if (status == LBM_PAGE_COMMIT_MARKED && !g_scan.has_written[volume] &&
                    mount_complete_discards(b, p, volume)) {
                    return;
                }
                if (g_scan.has_written[volume] && g_scan.last_written[volume] == lbm_entry_make(b, p)) {
                    continue;
                }
                ++g_space.mount_repairs;
                ++g_scan.page;
                space_set_page_state(b, p, LBM_PAGE_OBSOLETE, mount_recover);
                return;
            }
            if (volume >= LBM_VOLUME_COUNT || lblock >= lbm_volume_blocks(volume)) {
                continue;
            }
            const u16 here = lbm_entry_make(b, p);
            if (status == LBM_PAGE_COMMIT_MARKED && !g_scan.has_written[volume]) {
                u16 &entry = lbm_mount_entries(volume)[lblock];
                ++g_space.mount_repairs;
                if (lbm_entry_is_page(entry)) {
                    // The older version of the block goes first; this page is taken again.
                    const u16 older = entry;
                    entry = LBM_ENTRY_FIRST;
                    space_set_page_state(lbm_entry_block(older), lbm_entry_page(older),
                                         LBM_PAGE_OBSOLETE, mount_recover);
                    return;
                }
                entry = here;
                ++g_scan.page;
                space_set_page_state(b, p, LBM_PAGE_VALID, mount_recover);
                return;
            }
            if (g_scan.has_written[volume] && g_scan.last_written[volume] == here) {
                continue;
            }
            ++g_space.mount_repairs;
            ++g_scan.page;
            space_set_page_state(b, p, LBM_PAGE_OBSOLETE, mount_recover);
            return;
        }
    }
    g_scan.volume = 0;
    mount_retire_last_written();
}

void mount_recover_step(void) {
    if (g_scan.recovery) {
        g_scan.block = 0;
        g_scan.page = 0;
        mount_recover();
        return;
    }
    mount_wear_step();
}

void mount_moved_in_use(void) {
    space_set_block_status(g_scan.moved, LBM_BLOCK_IN_USE, mount_recover_step);
}

// Counts one page found at mount; false when it is no live page of a volume.
bool mount_count_page(u32 block, u32 page, const u8 *h) {
    LbmBlockInfo &i = info(block);
    if (lbm_page_header_erased(h)) {
        ++i.free_pages;
        return false;
    }
    i.free_pages = 0;
    const u8 status = lbm_page_header_status(h);
    if (status != LBM_PAGE_WRITTEN && status != LBM_PAGE_COMMIT_MARKED &&
        status != LBM_PAGE_VALID) {
        return false;
    }
    const u32 volume = lbm_page_header_volume(h);
    if (volume >= LBM_PAGE_VOLUMES) {
        const u8 zero[LBM_PAGE_HEADER_BYTES] = {};
        ++g_space.mount_repairs;
        if (flash_program(LBM_REGION, block, lbm_page_offset(page), sizeof zero, zero) != 1) {
            fatal(0, 0, SYS_HERE());
        }
        return false;
    }
    if (lbm_page_header_block(h) == LBM_DISCARD_RECORD && status != LBM_PAGE_VALID) {
        // A commit's discard record: counted like a live page until the recovery retires it.
        ++i.valid_pages;
        --g_space.free_count;
        g_scan.recovery = true;
        if (status == LBM_PAGE_WRITTEN) {
            g_scan.has_written[volume] = true;
            g_scan.last_written[volume] = lbm_entry_make(block, page);
        }
        return false;
    }
    if (lbm_page_header_block(h) >= lbm_volume_blocks(volume)) {
        return false;
    }
    ++i.valid_pages;
    --g_space.free_count;
    if (status == LBM_PAGE_WRITTEN) {
        g_scan.recovery = true;
        g_scan.has_written[volume] = true;
        g_scan.last_written[volume] = lbm_entry_make(block, page);
    } else if (status == LBM_PAGE_COMMIT_MARKED) {
        g_scan.recovery = true;
    }
    return status == LBM_PAGE_VALID;
}

// Completes a whole-block move cut short after its destination reached 0xF0: its valid pages
// replace those of the one source block, which is retired.
void mount_moved_block(void) {
    const u32 m = g_scan.moved;
    bool erased_seen = false;
    for (u32 p = 0; p < LBM_PAGES; ++p) {
        u8 h[LBM_PAGE_HEADER_BYTES];
        flash_read_or_fatal(LBM_REGION, m, lbm_page_offset(p), sizeof h, h);
        const bool erased = lbm_page_header_erased(h);
        if (!erased && erased_seen) {
            fatal(m, p, SYS_HERE());
        }
        erased_seen = erased_seen || erased;
        if (!mount_count_page(m, p, h)) {
            continue;
        }
        u16 &entry = lbm_mount_entries(lbm_page_header_volume(h))[lbm_page_header_block(h)];
        if (lbm_entry_is_page(entry)) {
            const u32 other = lbm_entry_block(entry);
            if (g_scan.moved_source != NONE && g_scan.moved_source != other) {
                fatal(other, g_scan.moved_source, SYS_HERE());
            }
            g_scan.moved_source = other;
        }
        entry = lbm_entry_make(m, p);
    }
    if (g_scan.moved_source == NONE) {
        mount_moved_in_use();
        return;
    }
    LbmBlockInfo &s = info(g_scan.moved_source);
    g_space.free_count += s.valid_pages;
    s.valid_pages = 0;
    s.free_pages = 0;
    ++g_space.mount_repairs;
    space_set_block_status(g_scan.moved_source, LBM_BLOCK_RETIRED, mount_moved_in_use);
}

void mount_wear_of(u32 block, u16 w) {
    if (!g_scan.any_header) {
        g_scan.any_header = true;
        g_scan.lowest = w;
        g_scan.highest = w;
        g_space.reference = block;
        info(block).wear = w;
        return;
    }
    if (g_scan.overheat) {
        info(block).wear = 0;
        return;
    }
    // The window runs from highest - 20 up to lowest + 20, modulo 65536.
    const u16 from = static_cast<u16>(g_scan.highest - LBM_WEAR_WINDOW);
    const u16 span = static_cast<u16>(g_scan.lowest + LBM_WEAR_WINDOW - from);
    if (static_cast<u16>(w - from) > span) {
        evlog_record_text(OVERHEAT_TEXT);
        g_scan.overheat = true;
        ++g_space.wear_recoveries;
        for (auto &i : g_space.info) {
            i.wear = 0;
        }
        g_space.reference = 0;
        return;
    }
    info(block).wear = w;
    if (static_cast<u16>(w - from) > static_cast<u16>(g_scan.highest - from)) {
        g_scan.highest = w;
    }
    if (static_cast<u16>(w - from) < static_cast<u16>(g_scan.lowest - from)) {
        g_scan.lowest = w;
        g_space.reference = block;
    }
}

// Steps 1 and 2: every block by its header, and the pages of every block in use.
void mount_scan(void) {
    for (u32 b = 0; b < LBM_ERASE_BLOCKS; ++b) {
        LbmBlockInfo &i = info(b);
        u8 h[LBM_BLOCK_HEADER_BYTES];
        flash_read_or_fatal(LBM_REGION, b, 0, sizeof h, h);
        const u8 status = h[1];
        const bool marked = lbm_block_header_marked(h);
        if (!marked || (status != LBM_BLOCK_FREE && status != LBM_BLOCK_MOVED &&
                        status != LBM_BLOCK_IN_USE)) {
            // No header: erased, being written, a move's reserved destination, retired. Zeroing
            // the header and the first page header makes it read as one to erase.
            i.status = LBM_BLOCK_RETIRED;
            u8 first[LBM_BLOCK_HEADER_BYTES + LBM_PAGE_HEADER_BYTES];
            flash_read_or_fatal(LBM_REGION, b, 0, sizeof first, first);
            if (std::any_of(std::begin(first), std::end(first), [](u8 x) { return x != 0; })) {
                const u8 zero[sizeof first] = {};
                if (flash_program(LBM_REGION, b, 0, sizeof zero, zero) != 1) {
                    fatal(0, 0, SYS_HERE());
                }
            }
            continue;
        }
        i.status = status;
        mount_wear_of(b, lbm_block_header_wear(h));
        if (status == LBM_BLOCK_FREE) {
            i.free_pages = LBM_PAGES;
            continue;
        }
        if (status == LBM_BLOCK_MOVED) {
            if (g_scan.moved != NONE) {
                fatal(b, g_scan.moved, SYS_HERE());
            }
            g_scan.moved = b;
            continue;
        }
        for (u32 p = 0; p < LBM_PAGES; ++p) {
            u8 ph[LBM_PAGE_HEADER_BYTES];
            flash_read_or_fatal(LBM_REGION, b, lbm_page_offset(p), sizeof ph, ph);
            if (!mount_count_page(b, p, ph)) {
                continue;
            }
            u16 &entry = lbm_mount_entries(lbm_page_header_volume(ph))[lbm_page_header_block(ph)];
            if (!lbm_entry_is_page(entry)) {
                entry = lbm_entry_make(b, p);
                continue;
            }
            if (g_scan.has_duplicate) {
                fatal(b, p, SYS_HERE());
            }
            g_scan.has_duplicate = true;
            g_scan.dup_block = b;
            g_scan.dup_page = p;
        }
    }
    // Blocks without a header take the middle of the window.
    const u16 middle =
        static_cast<u16>(g_scan.lowest + static_cast<u16>(g_scan.highest - g_scan.lowest) / 2);
    if (!g_scan.any_header) {
        g_space.reference = 0;
    }
    for (u32 b = 0; b < LBM_ERASE_BLOCKS; ++b) {
        if (info(b).status == LBM_BLOCK_RETIRED) {
            info(b).wear = g_scan.overheat || !g_scan.any_header ? 0 : middle;
        }
    }
}

void mount_wait_done(void *) { g_mount_wait_done = true; }

void background_erase_on(void *) {
    g_space.background_erase = true;
    space_reclaim();
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared with the volume layer.

u32 lbm_state(void) { return g_state; }
void lbm_set_state(u32 state) { g_state = state; }
u32 lbm_space_free_pages(void) { return g_space.free_count; }

void lbm_space_step_ended(void) {
    if (g_space.state == SpaceState::BLOCKED) {
        space_reclaim();
    }
}

void lbm_post(void (*function)(void *), const void *payload, u32 size) {
    if (size == 0) {
        msg_post_call(TASK_DATABASE, function);
        return;
    }
    void *p = msg_alloc_call(TASK_DATABASE, function, size);
    std::memcpy(p, payload, size);
    msg_post(TASK_DATABASE);
}

// ---------------------------------------------------------------------------------------------
// Interface.

void lbm_mount(LbmCallback callback) {
    if (g_state != LBM_STATE_UNMOUNTED) {
        fatal(g_state, 0, SYS_HERE());
    }
    g_state = LBM_STATE_MOUNTING;
    g_mount_callback = callback;
    g_space = LbmSpace{};
    g_space.free_count = FREE_AT_MOUNT;
    g_space.write_block = NONE;
    g_space.reference = NONE;
    g_space.alternative = NONE;
    g_space.dest = NONE;
    g_space.erasing = NONE;
    g_space.mount_start_us = sys_time_us();
    lbm_volumes_init();
    g_scan = LbmScan{};
    g_scan.moved = NONE;
    g_scan.moved_source = NONE;

    mount_scan();
    if (g_scan.moved != NONE) {
        if (g_scan.has_duplicate) {
            fatal(g_scan.dup_block, g_scan.moved, SYS_HERE());
        }
        mount_moved_block();
        return;
    }
    if (g_scan.has_duplicate) {
        // The copy found later in block order goes: a collection was cut between its copy and
        // the retirement of its source.
        ++g_space.mount_repairs;
        space_set_page_state(g_scan.dup_block, g_scan.dup_page, LBM_PAGE_OBSOLETE,
                             mount_recover_step);
        return;
    }
    mount_recover_step();
}

bool lbm_mount_wait(void) {
    g_mount_wait_done = false;
    lbm_mount(mount_wait_done);
    while (!g_mount_wait_done) {
        TaskMessage *m = task_receive_nested();
        if (m->id != MSG_ID_CALL) {
            fatal(m->id, 0, SYS_HERE());
        }
        CallMessage *c = reinterpret_cast<CallMessage *>(m);
        c->function(c->payload);
        task_release_nested(m);
    }
    return g_state == LBM_STATE_MOUNTED;
}

void lbm_enable_background_erase(void) { lbm_post(background_erase_on, nullptr, 0); }

int lbm_alloc_page(u32 *block, u32 *page) {
    if (g_space.state != SpaceState::IDLE) {
        fatal(static_cast<u32>(g_space.state), 0, SYS_HERE());
    }
    if (g_space.write_block == NONE || info(g_space.write_block).free_pages == 0) {
        if (!space_choose(1)) {
            return 0;
        }
    }
    LbmBlockInfo &w = info(g_space.write_block);
    *block = g_space.write_block;
    *page = LBM_PAGES - w.free_pages;
    --w.free_pages;
    ++w.valid_pages;
    --g_space.free_count;
    return 1;
}

bool lbm_space_blocked(void) {
    if (g_space.state == SpaceState::BLOCKED && space_choose(0)) {
        space_work_end();
        return false;
    }
    return g_space.state != SpaceState::IDLE;
}

void lbm_page_set_state(FlashProgramRequest *request, u8 *header, u32 block, u32 page,
                        u8 state) {
    flash_read_or_fatal(LBM_REGION, block, lbm_page_offset(page), LBM_PAGE_HEADER_BYTES, header);
    const u8 old = header[1];
    u8 next = static_cast<u8>(0xE0 | state);
    if (state == LBM_PAGE_OBSOLETE) {
        if ((old & LBM_PAGE_LIVE_BIT) == 0) {
            fatal(block, page, SYS_HERE());
        }
        next = static_cast<u8>(old & ~LBM_PAGE_LIVE_BIT);  // one bit: no third state on a cut
    } else if ((next & ~old) != 0) {
        fatal(next, old, SYS_HERE());
    }
    header[1] = next;
    request->region = LBM_REGION;
    request->block = block;
    request->offset = lbm_page_offset(page);
    request->length = 2;  // the word that holds the status
    request->first_commit_bit = 0;
    request->last_commit_bit = 0;
    request->data = header;
    bool emptied = false;
    if (state == LBM_PAGE_OBSOLETE) {
        LbmBlockInfo &i = info(block);
        if (i.valid_pages == 0) {
            fatal(block, page, SYS_HERE());
        }
        --i.valid_pages;
        ++g_space.free_count;
        emptied = i.valid_pages == 0;
    }
    flash_program_async(request);
    if (emptied) {
        space_reclaim();
    }
}

void lbm_pin_block(u32 block) {
    if (block >= LBM_ERASE_BLOCKS || info(block).pins >= LBM_PAGES) {
        fatal(block, 0, SYS_HERE());
    }
    ++info(block).pins;
}

void lbm_unpin_block(u32 block) {
    if (block >= LBM_ERASE_BLOCKS || info(block).pins == 0) {
        fatal(block, 0, SYS_HERE());
    }
    --info(block).pins;
    if (info(block).pins == 0 &&
        (info(block).valid_pages == 0 || g_space.state == SpaceState::WAIT_PINS)) {
        space_reclaim();
    }
}

void lbm_stats(LbmStats *stats) {
    KSchedGuard lock;
    *stats = LbmStats{};
    stats->state = g_state;
    stats->space_state = static_cast<u32>(g_space.state);
    stats->free_pages = g_space.free_count;
    stats->write_block = g_space.write_block;
    stats->reference_block = g_space.reference;
    if (g_state != LBM_STATE_UNMOUNTED && g_space.reference < LBM_ERASE_BLOCKS) {
        stats->wear_lowest = info(g_space.reference).wear;
        u32 widest = 0;
        for (u32 b = 0; b < LBM_ERASE_BLOCKS; ++b) {
            const LbmBlockInfo &i = info(b);
            widest = wear_distance(b) > widest ? wear_distance(b) : widest;
            if (i.free_pages == 0 && i.valid_pages == 0) {
                ++stats->empty_blocks;
            }
            if (i.free_pages == LBM_PAGES) {
                ++stats->erased_blocks;
            }
            if (erasable(b)) {
                ++stats->erasable_blocks;
            }
        }
        stats->wear_highest = static_cast<u16>(stats->wear_lowest + widest);
    }
    stats->background_erase = g_space.background_erase;
    stats->erase_busy = g_space.erase_busy;
    stats->pages_copied = g_space.pages_copied;
    stats->blocks_moved = g_space.blocks_moved;
    stats->blocks_erased = g_space.blocks_erased;
    stats->mount_repairs = g_space.mount_repairs;
    stats->wear_recoveries = g_space.wear_recoveries;
    stats->mount_us = g_space.mount_us;
    lbm_volume_stats(stats);
}
