// tests/storage/lbm_fixture.h: what the block manager's tests share. Each test boots the radio
// under the supervisor (every boot a child process, the flash image kept between them); the
// scenarios run in the booted child and drive the block manager as its users do: transactions in
// the DATABASE task, readers in their own thread.
//
// - Contents: block b of volume v in generation g (g >= 1) holds pattern(v, b, g); generation 0
//   is a block never written (512 bytes of 0xFF).
// - LbmImage writes region 7 straight into the board's flash image, to set up a state that a
//   power loss or long use would leave (the mount repair and power-cut tables).
// - Results beyond the boot's 32-bit code travel through g_shared, shared memory that the
//   children inherit.
#pragma once
#include <sys/mman.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <span>
#include <vector>

#include "platform/hw/board.h"
#include "platform/hw/cfi_flash_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/crash.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/supervisor.h"
#include "storage/flash.h"
#include "storage/lbm.h"
#include "storage/lbm_format.h"

inline void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace lbmtest {

constexpr u32 REGION_BASE = 0x60000;  // region 7 in the device
constexpr u32 TEST_VOLUME = 5;        // four blocks, no other user

inline u8 pattern_byte(u32 volume, u32 block, u32 gen, u32 i) {
    u32 x = (volume * 0x9E3779B1u) ^ (block * 0x85EBCA77u) ^ (gen * 0xC2B2AE3Du) ^ (i * 0x27D4EB2Fu);
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<u8>(x);
}

// Bytes of a block's contents that carry the pattern; the rest are 0xFF. A page is programmed
// only up to its last byte that is not 0xFF, so power-cut tests use short contents to keep the
// number of flash steps (and of boots) small.
inline u32 g_pattern_bytes = LBM_BLOCK_BYTES;

inline void pattern(u32 volume, u32 block, u32 gen, u8 *out) {
    for (u32 i = 0; i < LBM_BLOCK_BYTES; ++i) {
        out[i] = gen == 0 || i >= g_pattern_bytes ? 0xFF : pattern_byte(volume, block, gen, i);
    }
}

// The generation that data holds for (volume, block) among 0..max_gen, or -1 for anything else.
inline int generation_of(u32 volume, u32 block, const u8 *data, u32 max_gen) {
    u8 want[LBM_BLOCK_BYTES];
    for (u32 g = 0; g <= max_gen; ++g) {
        pattern(volume, block, g, want);
        if (std::memcmp(want, data, LBM_BLOCK_BYTES) == 0) {
            return static_cast<int>(g);
        }
    }
    return -1;
}

// ---- shared memory between the test and its boots -------------------------------------------

struct Shared {
    u32 steps_at_start;   // flash steps counted by the model when the operation began
    u32 steps_at_end;
    LbmStats before;      // block manager statistics around the operation
    LbmStats after;
    u32 words[64];        // whatever a scenario reports
};

inline Shared *shared() {
    static Shared *s = [] {
        void *p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                       -1, 0);
        return static_cast<Shared *>(p);
    }();
    return s;
}
// Mapped before main, so that every boot forked later writes where the test reads.
inline Shared *const g_shared_at_start = shared();

// ---- building region 7 ------------------------------------------------------------------------

class LbmImage {
  public:
    explicit LbmImage(sim::Board &board)
        : bytes_(board.flash().image().subspan(REGION_BASE, LBM_ERASE_BLOCKS * LBM_ERASE_BLOCK_BYTES)) {}

    void erase_all() { std::fill(bytes_.begin(), bytes_.end(), 0xFF); }
    // Every block erased and formatted as free with the given wear.
    void format_all(u16 wear) {
        erase_all();
        for (u32 b = 0; b < LBM_ERASE_BLOCKS; ++b) {
            header(b, LBM_BLOCK_FREE, wear);
        }
    }
    void header(u32 block, u8 status, u16 wear) {
        u8 *h = at(block, 0);
        lbm_block_header_make(h, status, wear);
    }
    void status(u32 block, u8 status) { at(block, 0)[1] = status; }
    // A page of (volume, lblock) in generation gen with the given page status (byte 1 is
    // 0xE0 | status; an obsolete page is written as its live status with bit 4 cleared).
    void page(u32 block, u32 page, u32 volume, u32 lblock, u8 page_status, u32 gen) {
        u8 *p = at(block, lbm_page_offset(page));
        lbm_page_header_make(p, volume, lblock, page_status);
        pattern(volume, lblock, gen, p + LBM_PAGE_HEADER_BYTES);
    }
    // Pages first..last-1 obsolete (retired copies of blocks of volume 5 beyond the test's own).
    void obsolete_pages(u32 block, u32 first, u32 last) {
        for (u32 p = first; p < last; ++p) {
            page(block, p, TEST_VOLUME, 0, LBM_PAGE_VALID & ~LBM_PAGE_LIVE_BIT, 1);
        }
    }
    // A commit's discard record of volume listing blocks, with the given page status.
    void discard_record(u32 block, u32 page, u32 volume, std::initializer_list<u32> blocks,
                        u8 page_status) {
        u8 *p = at(block, lbm_page_offset(page));
        lbm_page_header_make(p, volume, LBM_DISCARD_RECORD, page_status);
        std::fill(p + LBM_PAGE_HEADER_BYTES, p + LBM_PAGE_BYTES, 0xFF);
        for (u32 b : blocks) {
            lbm_discard_record_add(p + LBM_PAGE_HEADER_BYTES, b);
        }
    }
    u8 *at(u32 block, u32 offset) { return bytes_.data() + block * LBM_ERASE_BLOCK_BYTES + offset; }
    u16 wear(u32 block) { return lbm_block_header_wear(at(block, 0)); }

    using WholePage = std::array<u8, LBM_PAGE_BYTES>;
    // The valid pages of a volume, header and data, as the image holds them now.
    std::vector<WholePage> valid_pages(u32 volume) {
        std::vector<WholePage> pages;
        for (u32 b = 0; b < LBM_ERASE_BLOCKS; ++b) {
            for (u32 p = 0; p < LBM_PAGES; ++p) {
                const u8 *h = at(b, lbm_page_offset(p));
                if (!lbm_page_header_erased(h) && lbm_page_header_volume(h) == volume &&
                    lbm_page_header_status(h) == LBM_PAGE_VALID) {
                    WholePage page;
                    std::copy(h, h + LBM_PAGE_BYTES, page.begin());
                    pages.push_back(page);
                }
            }
        }
        return pages;
    }
    // Puts whole pages into a block from page `first` on.
    void put_pages(u32 block, u32 first, const std::vector<WholePage> &pages) {
        for (u32 i = 0; i < pages.size(); ++i) {
            std::copy(pages[i].begin(), pages[i].end(), at(block, lbm_page_offset(first + i)));
        }
    }

  private:
    std::span<u8> bytes_;
};

// ---- in the booted child ------------------------------------------------------------------------

inline LbmStats stats() {
    LbmStats s{};
    lbm_stats(&s);
    return s;
}

// Waits until the start-up is over and the block manager has nothing left to do: mounted, no
// write-back, no space work, background erase on and done. A start that reports a crash record
// stops before the user interface and never turns the background erase on: there the empty
// blocks stay until an allocation erases them.
inline void settle() {
    task_sleep_ms(500);
    const bool erasing = !errdump_report_pending();
    for (;;) {
        const LbmStats s = stats();
        if (s.state == 2 && s.space_state == 0 && s.writeback_in_flight == 0 &&
            (!erasing || (s.background_erase && !s.erase_busy && s.erasable_blocks == 0))) {
            return;
        }
        task_sleep_ms(100);
    }
}

// Waits until the DATABASE task's init hook has mounted the block manager.
inline void wait_mounted() {
    while (stats().state != 2) {
        task_sleep_ms(20);
    }
}

// Flash program and erase steps of the model in this boot so far (what cut_power_at_step counts).
inline u32 flash_steps() { return cfi_flash_model_programs() + cfi_flash_model_erases(); }

// Runs function(argument) in the DATABASE task and waits for it.
struct DbCall {
    void (*function)(void *);
    void *argument;
    KSem done;
};
inline void db_call_run(void *payload) {
    DbCall *c;
    std::memcpy(&c, payload, sizeof c);
    c->function(c->argument);
    ksem_post(&c->done);
}
inline void call_in_database(void (*function)(void *), void *argument) {
    DbCall c{function, argument, {}};
    ksem_init(&c.done, 0);
    DbCall *p = &c;
    void *m = msg_alloc_call(TASK_DATABASE, db_call_run, sizeof p);
    std::memcpy(m, &p, sizeof p);
    msg_post(TASK_DATABASE);
    ksem_wait(&c.done);
}

// A transaction on one volume, run in the DATABASE task as the block manager's users run them.
struct TxnWrite {
    u32 block;
    u32 gen;
};
struct TxnSpec {
    u32 volume = TEST_VOLUME;
    std::vector<TxnWrite> writes;   // in this order, each through its own buffer request
    std::vector<u32> discards;
    bool abort = false;
    bool wait_on_flash = true;      // wait for the commit callback (else only for the close)
};

struct TxnRun {
    const TxnSpec *spec;
    LbmRequest request;
    LbmVersion *version;
    size_t next;
    int status;
    KSem done;
};

inline void txn_finish(TxnRun *run, int status) {
    run->status = status;
    ksem_post(&run->done);
}
inline void txn_committed(void *argument) { txn_finish(static_cast<TxnRun *>(argument), 0); }
inline void txn_step(TxnRun *run);
inline void txn_buffer(int status, LbmBuffer *buffer, void *argument) {
    TxnRun *run = static_cast<TxnRun *>(argument);
    if (status != LBM_OK) {
        lbm_abort(&run->version);
        txn_finish(run, 100 + status);
        return;
    }
    const TxnWrite &w = run->spec->writes[run->next++];
    u8 data[LBM_BLOCK_BYTES];
    pattern(run->spec->volume, w.block, w.gen, data);
    lbm_buffer_write(buffer, 0, LBM_BLOCK_BYTES, data);
    lbm_buffer_release(&buffer);
    txn_step(run);
}
inline void txn_step(TxnRun *run) {
    const TxnSpec &spec = *run->spec;
    if (run->next < spec.writes.size()) {
        lbm_get_buffer(run->version, spec.writes[run->next].block, run, txn_buffer);
        return;
    }
    for (u32 d : spec.discards) {
        lbm_discard_block(run->version, d);
    }
    if (spec.abort) {
        lbm_abort(&run->version);
        txn_finish(run, 0);
        return;
    }
    lbm_commit(run->version, spec.wait_on_flash ? txn_committed : nullptr, run);
    lbm_handle_release(&run->version);
    if (!spec.wait_on_flash) {
        txn_finish(run, 0);
    }
}
inline void txn_granted(LbmRequest *request, int status, LbmVersion *version) {
    TxnRun *run = static_cast<TxnRun *>(request->argument);
    if (status != LBM_OK) {
        txn_finish(run, 200 + status);
        return;
    }
    run->version = version;
    txn_step(run);
}
inline void txn_submit(void *argument) {
    lbm_submit_request(&static_cast<TxnRun *>(argument)->request);
}

// Runs spec and waits; 0 when it was granted, written and (unless aborted) closed, and with
// wait_on_flash committed to flash; else 100 + a buffer status or 200 + a request status.
inline int run_txn(const TxnSpec &spec) {
    TxnRun run{};
    run.spec = &spec;
    ksem_init(&run.done, 0);
    run.request.volume = spec.volume;
    run.request.argument = &run;
    run.request.callback = txn_granted;
    call_in_database(txn_submit, &run);
    ksem_wait(&run.done);
    return run.status;
}

// Reads block of the version into data.
inline void read_block(LbmVersion *v, u32 block, u8 *data) {
    lbm_read(v, block, 0, LBM_BLOCK_BYTES, data);
}

// The generation of every block of volume in its current version (-1: none of 0..max_gen).
inline std::vector<int> generations(u32 volume, u32 max_gen) {
    LbmVersion *v = lbm_open_volume(volume);
    std::vector<int> gens;
    u8 data[LBM_BLOCK_BYTES];
    for (u32 b = 0; b < lbm_volume_blocks(volume); ++b) {
        read_block(v, b, data);
        gens.push_back(generation_of(volume, b, data, max_gen));
    }
    lbm_handle_release(&v);
    return gens;
}

// ---- a flash without free pages ----------------------------------------------------------------

// A transaction that rewrites blocks of its volume from block 0 on and is held open, its pages
// written but not committed, so that they take flash pages from everybody else.
struct SpaceHog {
    LbmRequest request;
    LbmVersion *version;
    u32 next;
    u32 end;        // it stops before this block
    bool refused;   // a buffer was refused for lack of free pages
    KSem ready;
};

inline void hog_buffer(int status, LbmBuffer *buffer, void *argument) {
    SpaceHog *h = static_cast<SpaceHog *>(argument);
    if (status != LBM_OK) {
        h->refused = true;  // the transaction stays open
        ksem_post(&h->ready);
        return;
    }
    u8 data[LBM_BLOCK_BYTES];
    pattern(h->request.volume, h->next, 2, data);
    lbm_buffer_write(buffer, 0, LBM_BLOCK_BYTES, data);
    lbm_buffer_release(&buffer);
    if (++h->next == h->end) {
        ksem_post(&h->ready);
        return;
    }
    lbm_get_buffer(h->version, h->next, h, hog_buffer);
}
inline void hog_granted(LbmRequest *request, int status, LbmVersion *version) {
    SpaceHog *h = static_cast<SpaceHog *>(request->argument);
    h->version = version;
    if (status != LBM_OK) {
        ksem_post(&h->ready);
        return;
    }
    lbm_get_buffer(version, 0, h, hog_buffer);
}
inline void hog_submit(void *argument) { lbm_submit_request(&static_cast<SpaceHog *>(argument)->request); }
inline void hog_more(void *argument) {
    SpaceHog *h = static_cast<SpaceHog *>(argument);
    lbm_get_buffer(h->version, h->next, h, hog_buffer);
}
inline void hog_abort(void *argument) { lbm_abort(&static_cast<SpaceHog *>(argument)->version); }

// Starts h on volume and waits until it has written blocks blocks (or was refused a buffer).
inline void hog_start(SpaceHog *h, u32 volume, u32 blocks) {
    *h = SpaceHog{};
    h->request.volume = volume;
    h->request.argument = h;
    h->request.callback = hog_granted;
    h->end = blocks;
    ksem_init(&h->ready, 0);
    call_in_database(hog_submit, h);
    ksem_wait(&h->ready);
}
// Aborts the held transaction: its pages are free again.
inline void hog_release(SpaceHog *h) { call_in_database(hog_abort, h); }

// Volume 6 filled with committed blocks (short contents), then a hog on it that rewrites them
// until a buffer is refused: from then on every other buffer request is refused too, until
// hog_release. true once that holds. The file system must not be in use meanwhile.
inline SpaceHog g_hog;
inline bool use_up_the_space() {
    const u32 keep = g_pattern_bytes;
    g_pattern_bytes = 8;  // short contents: fewer flash steps per page
    const u32 blocks = lbm_volume_blocks(LBM_VOLUME_FS);
    for (u32 first = 0; first < blocks; first += 400) {
        TxnSpec t;
        t.volume = LBM_VOLUME_FS;
        for (u32 b = first; b < blocks && b < first + 400; ++b) {
            t.writes.push_back({b, 1});
        }
        if (run_txn(t) != 0) {
            g_pattern_bytes = keep;
            return false;
        }
    }
    hog_start(&g_hog, LBM_VOLUME_FS, blocks);
    // The buffers being written when the refusal came free one page more than they take: ask
    // again until, with no write-back in flight, the buffers in use cover every free page.
    while (g_hog.refused) {
        while (stats().writeback_in_flight != 0) {
            task_sleep_ms(10);
        }
        const LbmStats s = stats();
        if (LBM_BUFFER_COUNT - s.buffers_free >= s.free_pages) {
            break;
        }
        g_hog.refused = false;
        call_in_database(hog_more, &g_hog);
        ksem_wait(&g_hog.ready);
    }
    g_pattern_bytes = keep;
    return g_hog.refused;
}
inline void release_the_space() { hog_release(&g_hog); }

}  // namespace lbmtest
