// otap/transfer/otap_rx.cpp
#include "otap/transfer/otap_rx.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "BaseLibrary/random.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/transfer/otap_bearer.h"
#include "otap/transfer/otap_entity_record.h"
#include "otap/transfer/otap_file_header.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_holemap.h"
#include "otap/transfer/otap_log.h"
#include "otap/transfer/otap_pdu.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"

namespace {

// The largest file an offer may announce: the application image area and the largest header.
constexpr u64 kMaxFileBytes = 0x540000ull + OTAP_HDR_FIXED_BYTES + 0xFFFFull;

enum : u32 {
    kReceiving = 0,
    kComplete = 1,
    kFinished = 2,
};

struct RxTransfer;

struct WriteRequest {
    FsRequest fs;
    RxTransfer *transfer;  // null once the transfer is gone
    FileHandle *orphan;    // the file handle a destroyed transfer left to close
    u32 block;
    u8 *data;
};

struct PendingBlock {
    bool used;
    u32 block;
    u8 *data;
    u32 length;
};

struct RxTransfer {
    u8 last_ns;
    u32 state;
    OtapTransferDesc *desc;
    OtapAddress source;  // the offer's sender: data is taken from it alone
    Timer *report_timer;
    Timer *inactivity_timer;
    u32 window;
    u32 result;
    FileHandle *partial;
    FileHandle *progress;
    OtapHoleMap *inflight;
    PendingBlock slots[OTAP_RX_PENDING_SLOTS];
    WriteRequest *block_write;
    WriteRequest *progress_write;
    u8 dirty;
    u8 manifest;
    OtapCrcCheck check;
    RxTransfer *next;
};

struct Refusal {
    Timer *timer;
    OtapTransferDesc *desc;
    u8 reason;
};

RxTransfer *g_head;
u16 g_count;
Refusal g_refusal;
volatile u8 g_paused;
OtapRxCounters g_counters;

// ---------------------------------------------------------------------------------------------

RxTransfer *find(u32 sufi) {
    for (RxTransfer *t = g_head; t != nullptr; t = t->next) {
        if (otap_xfer_desc_sufi(t->desc) == sufi) {
            return t;
        }
    }
    return nullptr;
}

u32 sufi_of(const RxTransfer *t) { return otap_xfer_desc_sufi(t->desc); }

void raise(const OtapTransferDesc *desc, u32 event) { otap_xfer_event(desc, event); }

bool exists(int (*path)(u32, char *, u32), u32 sufi) {
    char name[OTAP_PATH_BYTES];
    path(sufi, name, sizeof name);
    return fs_exists(name) != 0;
}

void delete_file(int (*path)(u32, char *, u32), u32 sufi) {
    char name[OTAP_PATH_BYTES];
    path(sufi, name, sizeof name);
    otap_file_delete_async(name);
}

u32 random_delay(u32 window_s) { return 1 + sys_random_below(window_s * 1000); }

bool complete(const RxTransfer *t) {
    return otap_xfer_desc_holes(t->desc) == 0 && t->block_write == nullptr &&
           t->progress_write == nullptr && t->dirty == 0;
}

// ---- deferred calls carrying a SUFI
using SufiFn = void (*)(u32 sufi);
struct SufiCall {
    SufiFn fn;
    u32 sufi;
};
void sufi_call(void *payload) {
    const auto *p = static_cast<const SufiCall *>(payload);
    p->fn(p->sufi);
}
void post_sufi(SufiFn fn, u32 sufi) {
    auto *p = static_cast<SufiCall *>(msg_alloc_call(TASK_FS_CLIENT, sufi_call, sizeof(SufiCall)));
    *p = {fn, sufi};
    msg_post(TASK_FS_CLIENT);
}

void report(u32 sufi);
void inactive(u32 sufi);
void check_file(u32 sufi);
void refusal_expired(u32 sufi);

void report_timer_fired(uintptr_t *arg) { post_sufi(report, static_cast<u32>(*arg)); }
void inactivity_timer_fired(uintptr_t *arg) { post_sufi(inactive, static_cast<u32>(*arg)); }
void refusal_timer_fired(uintptr_t *arg) { post_sufi(refusal_expired, static_cast<u32>(*arg)); }

// ---------------------------------------------------------------------------------------------
// Reports.

void schedule_report(RxTransfer *t) {
    if (t->window == 0) {
        tmr_stop(t->report_timer);
        post_sufi(report, sufi_of(t));
        return;
    }
    const u32 window_ms = t->window * 1000;
    if (tmr_is_running(t->report_timer) == 0) {
        tmr_start(t->report_timer, random_delay(t->window));
    } else if (tmr_remaining_ms(t->report_timer) > window_ms) {
        tmr_start(t->report_timer, random_delay(t->window));
    }
}

void finish(RxTransfer *t, u32 reason) {
    if (t->state == kFinished) {
        return;
    }
    t->result = reason;
    t->state = kFinished;
    schedule_report(t);
}

void destroy(RxTransfer *t) {
    if (t->block_write != nullptr) {
        t->block_write->orphan = t->partial;
        t->block_write->transfer = nullptr;
        t->partial = nullptr;
    }
    fs_close(&t->partial);
    if (t->progress_write != nullptr) {
        t->progress_write->orphan = t->progress;
        t->progress_write->transfer = nullptr;
        t->progress = nullptr;
    }
    fs_close(&t->progress);
    for (PendingBlock &s : t->slots) {
        mem_free(s.data);
        s = PendingBlock{};
    }
    if (t->report_timer != nullptr) {
        tmr_delete(&t->report_timer);
    }
    if (t->inactivity_timer != nullptr) {
        tmr_delete(&t->inactivity_timer);
    }
    otap_holemap_free(t->inflight);
    RxTransfer **link = &g_head;
    while (*link != nullptr && *link != t) {
        link = &(*link)->next;
    }
    if (*link == t) {
        *link = t->next;
        --g_count;
    }
    raise(t->desc, t->state == kComplete ? OTAP_EV_RX_DESTROYED_DONE : OTAP_EV_RX_DESTROYED_FAILED);
    otap_xfer_desc_free(t->desc);
    mem_free(t);
}

// ---- progress record
void progress_written(u32 result, FsRequest *request, void *context);
void progress_done_call(void *payload);

struct WriteDone {
    WriteRequest *request;
    u32 result;
};

void post_write_done(MsgCallFn fn, WriteRequest *request, u32 result) {
    auto *p = static_cast<WriteDone *>(msg_alloc_call(TASK_FS_CLIENT, fn, sizeof(WriteDone)));
    *p = {request, result};
    msg_post(TASK_FS_CLIENT);
}

void progress_written(u32 result, FsRequest *, void *context) {
    post_write_done(progress_done_call, static_cast<WriteRequest *>(context), result);
}

void save_progress(RxTransfer *t) {
    const u32 sufi = sufi_of(t);
    if (t->progress == nullptr) {
        char name[OTAP_PATH_BYTES];
        otap_hole_map_path(sufi, name, sizeof name);
        if (otap_file_open_or_create(&t->progress, name) != FS_DONE) {
            t->state = kFinished;
            t->result = OTAP_RX_ABORT_FILE;
            return;
        }
    }
    BufferSegment *chain = nullptr;
    if (otap_xfer_desc_serialize(t->desc, &chain) == 0 || chain == nullptr) {
        bbuf_chain_free(chain);
        finish(t, OTAP_RX_ABORT_FILE);
        return;
    }
    const u16 length = bbuf_chain_length(chain);
    auto *bytes = static_cast<u8 *>(mem_alloc(length));
    bbuf_chain_read_at(chain, bytes, length, 0);
    bbuf_chain_free(chain);
    auto *request = static_cast<WriteRequest *>(mem_alloc(sizeof(WriteRequest)));
    *request = WriteRequest{};
    request->transfer = t;
    request->data = bytes;
    request->fs.file = t->progress;
    request->fs.offset = 0;
    request->fs.length = length;
    request->fs.data = bytes;
    request->fs.context = request;
    request->fs.callback.finished = progress_written;
    t->progress_write = request;
    t->dirty = 0;
    ++g_counters.progress_writes;
    fs_write_async(&request->fs);
}

void progress_done_call(void *payload) {
    const auto *p = static_cast<const WriteDone *>(payload);
    WriteRequest *request = p->request;
    RxTransfer *t = request->transfer;
    mem_free(request->data);
    if (t == nullptr) {
        fs_close(&request->orphan);
        mem_free(request);
        return;
    }
    t->progress_write = nullptr;
    mem_free(request);
    if (p->result != FS_DONE) {
        t->dirty = 1;
        finish(t, OTAP_RX_ABORT_FILE);
        return;
    }
    if (t->state == kReceiving && complete(t)) {
        post_sufi(check_file, sufi_of(t));
    }
}

void report(u32 sufi) {
    RxTransfer *t = find(sufi);
    if (t == nullptr) {
        return;
    }
    const OtapAddress *to = otap_peer_first_address(otap_xfer_desc_peer_id(t->desc));
    const u32 target = otap_xfer_desc_target(t->desc);
    if (t->state == kReceiving) {
        if (t->dirty != 0 && t->progress_write == nullptr) {
            save_progress(t);
            if (t->state == kFinished) {
                post_sufi(report, sufi);
                return;
            }
        }
        bool queued = false;
        OtapBroadcastPdu *pdu = to != nullptr ? otap_bpdu_new_control() : nullptr;
        if (pdu != nullptr) {
            otap_bpdu_set_control_type(pdu, OTAP_CTRL_HOLE_LIST);
            otap_bpdu_set_sufi(pdu, sufi);
            OtapHoleRange *ranges = otap_holemap_to_ranges(t->inflight, otap_bpdu_max_holes());
            otap_bpdu_set_holes(pdu, ranges);
            otap_hole_range_free_list(ranges);
            queued = otap_txq_put(to, otap_bpdu_buffer(pdu), nullptr) != 0;
            otap_bpdu_free(pdu);
        }
        if (queued) {
            raise(t->desc, OTAP_EV_RX_HOLELIST);
        } else {
            tmr_start(t->report_timer, OTAP_RX_RETRY_MS);
        }
        return;
    }
    if (t->state == kComplete) {
        if (otap_send_done(to, sufi, target, nullptr) != 0) {
            raise(t->desc, OTAP_EV_RX_DONE);
            destroy(t);
        } else {
            tmr_start(t->report_timer, OTAP_RX_RETRY_MS);
        }
        return;
    }
    if (otap_send_abort(to, sufi, t->result, target, nullptr) != 0) {
        raise(t->desc, OTAP_EV_RX_ABORT);
        destroy(t);
    } else {
        tmr_start(t->report_timer, OTAP_RX_RETRY_MS);
    }
}

void inactive(u32 sufi) {
    RxTransfer *t = find(sufi);
    if (t != nullptr && t->state == kReceiving) {
        finish(t, OTAP_RX_ABORT_INACTIVE);
    }
}

// ---- refusals
void refuse(OtapTransferDesc *desc, u8 reason, u32 window) {
    const u32 delay = window == 0 ? OTAP_RX_RETRY_MS : random_delay(window);
    if (g_refusal.desc != nullptr) {
        if (otap_xfer_desc_sufi(g_refusal.desc) == otap_xfer_desc_sufi(desc) &&
            otap_xfer_desc_peer_id(g_refusal.desc) == otap_xfer_desc_peer_id(desc)) {
            g_refusal.reason = reason;
            if (tmr_remaining_ms(g_refusal.timer) > window * 1000) {
                tmr_start(g_refusal.timer, delay);
            }
        }
        otap_xfer_desc_free(desc);
        return;
    }
    g_refusal.desc = desc;
    g_refusal.reason = reason;
    g_refusal.timer = tmr_create_callback_arg(refusal_timer_fired, otap_xfer_desc_sufi(desc));
    tmr_start(g_refusal.timer, delay);
}

void refusal_expired(u32 sufi) {
    if (g_refusal.desc == nullptr || otap_xfer_desc_sufi(g_refusal.desc) != sufi) {
        return;
    }
    const OtapAddress *to = otap_peer_first_address(otap_xfer_desc_peer_id(g_refusal.desc));
    if (otap_send_abort(to, sufi, g_refusal.reason, otap_xfer_desc_target(g_refusal.desc), nullptr) == 0) {
        tmr_start(g_refusal.timer, OTAP_RX_RETRY_MS);
        return;
    }
    raise(g_refusal.desc, OTAP_EV_RX_ABORT);
    otap_xfer_desc_free(g_refusal.desc);
    g_refusal.desc = nullptr;
    if (g_refusal.timer != nullptr) {
        tmr_delete(&g_refusal.timer);
    }
}

// ---- block writes
void block_written(u32 result, FsRequest *, void *context);
void block_done_call(void *payload);

void block_written(u32 result, FsRequest *, void *context) {
    post_write_done(block_done_call, static_cast<WriteRequest *>(context), result);
}

void write_block(RxTransfer *t, WriteRequest *request, u32 block, u8 *data, u32 length) {
    request->transfer = t;
    request->block = block;
    request->data = data;
    request->fs = FsRequest{};
    request->fs.file = t->partial;
    request->fs.offset = block * otap_xfer_desc_block_size(t->desc);
    request->fs.length = length;
    request->fs.data = data;
    request->fs.context = request;
    request->fs.callback.finished = block_written;
    t->block_write = request;
    ++g_counters.block_writes;
    fs_write_async(&request->fs);
}

void block_done_call(void *payload) {
    const auto *p = static_cast<const WriteDone *>(payload);
    WriteRequest *request = p->request;
    RxTransfer *t = request->transfer;
    mem_free(request->data);
    request->data = nullptr;
    if (t == nullptr) {
        fs_close(&request->orphan);
        mem_free(request);
        return;
    }
    if (p->result != FS_DONE) {
        otap_holemap_clear(t->inflight, request->block);
        t->block_write = nullptr;
        mem_free(request);
        finish(t, OTAP_RX_ABORT_FILE);
        return;
    }
    otap_xfer_desc_set_block(t->desc, request->block);
    t->dirty = 1;
    for (PendingBlock &s : t->slots) {
        if (s.used) {
            const PendingBlock next = s;
            s = PendingBlock{};
            write_block(t, request, next.block, next.data, next.length);
            return;
        }
    }
    t->block_write = nullptr;
    mem_free(request);
    if (t->state == kReceiving && complete(t)) {
        post_sufi(check_file, sufi_of(t));
    }
}

// ---- the file check
void renamed(u32 result, void *context) {
    RxTransfer *t = find(static_cast<u32>(reinterpret_cast<uintptr_t>(context)));
    if (t == nullptr || t->state != kReceiving) {
        return;
    }
    if (result != FS_DONE) {
        finish(t, OTAP_RX_ABORT_FILE);
        return;
    }
    raise(t->desc, OTAP_EV_RX_RECEIVED);
    t->state = kComplete;
    schedule_report(t);
}

void check_file(u32 sufi) {
    RxTransfer *t = find(sufi);
    if (t == nullptr || t->state != kReceiving) {
        return;
    }
    if (t->partial == nullptr) {
        finish(t, OTAP_RX_ABORT_FILE);
        return;
    }
    bool failed = false;
    if (t->check.phase == 0 && t->check.position == 0) {
        fs_seek(t->partial, 0);
        OtapFileHeader *header = otap_parse_file_header(t->partial);
        if (header == nullptr) {
            otap_log_print(OTAP_LOG_LEVEL_ALL, "Abort: Header was NULL");
            otap_log_print(OTAP_LOG_LEVEL_ALL, "Abort: rejected File Header");
            failed = true;
        } else {
            const u32 is_manifest = otap_hdr_format(header) == 2 ? 1 : 0;
            if (otap_hdr_sufi(header) != sufi || is_manifest != t->manifest) {
                otap_log_print(OTAP_LOG_LEVEL_ALL, "Abort: File Header Sufi (file transfer sufi)  %u (%u)",
                               otap_hdr_sufi(header), sufi);
                otap_log_print(OTAP_LOG_LEVEL_ALL,
                               "Abort: IsManifest file format (transfer manifest bit set) %d (%d)",
                               static_cast<int>(is_manifest), static_cast<int>(t->manifest));
                otap_log_print(OTAP_LOG_LEVEL_ALL, "Abort: rejected File Header");
                failed = true;
            }
            otap_hdr_free(header);
            fs_seek(t->partial, 0);
        }
    }
    if (!failed) {
        if (otap_data_crc_step(t->partial, &t->check)) {
            post_sufi(check_file, sufi);
            return;
        }
        if (t->check.phase == 2 && t->check.crc != t->check.expected) {
            otap_log_print(OTAP_LOG_LEVEL_ALL, "Abort: Crc didn't match, expected: %X, Calc'd: %X",
                           t->check.expected, t->check.crc);
            failed = true;
        } else if (t->check.phase != 2) {
            otap_log_print(OTAP_LOG_LEVEL_ALL, "Abort: CRC Incomplete");
            failed = true;
        }
    }
    fs_close(&t->partial);
    fs_close(&t->progress);
    delete_file(otap_hole_map_path, sufi);
    if (failed) {
        delete_file(otap_partial_path, sufi);
        finish(t, OTAP_RX_ABORT_BAD_FILE);
        return;
    }
    char from[OTAP_PATH_BYTES];
    char to[OTAP_PATH_BYTES];
    otap_partial_path(sufi, from, sizeof from);
    otap_transfer_path(sufi, to, sizeof to);
    otap_file_rename_async(from, to, renamed, reinterpret_cast<void *>(static_cast<uintptr_t>(sufi)));
}

// ---------------------------------------------------------------------------------------------
// Offers.

void restart_inactivity(RxTransfer *t) {
    u32 ms = t->window * 1000;
    if (ms < otap_bearer_min_timeout_ms()) {
        ms = otap_bearer_min_timeout_ms();
    }
    tmr_start(t->inactivity_timer, ms);
}

void common_tail(RxTransfer *t, const OtapPdu *pdu) {
    restart_inactivity(t);
    const u8 ns = static_cast<u8>(otap_pdu_seq(pdu));
    if (otap_pdu_reply_requested(pdu) && ns != t->last_ns) {
        schedule_report(t);
    }
    t->manifest = otap_put_manifest(pdu) ? 1 : 0;
    t->last_ns = ns;
}

void offer_running(RxTransfer *t, const OtapAddress *source, const OtapPdu *pdu) {
    raise(t->desc, OTAP_EV_RX_OFFER);
    if (t->state != kReceiving) {
        return;
    }
    if (otap_put_block_count(pdu) != otap_xfer_desc_block_count(t->desc) ||
        otap_put_block_size(pdu) != otap_xfer_desc_block_size(t->desc)) {
        finish(t, OTAP_RX_ABORT_BUSY);
        return;
    }
    t->window = otap_pdu_reply_window(pdu);
    const u32 peer = otap_peer_id_of(source);
    if (peer != otap_xfer_desc_peer_id(t->desc)) {
        otap_xfer_desc_set_peer_id(t->desc, peer);
    }
    t->source = *source;
    common_tail(t, pdu);
}

OtapTransferDesc *resume_descriptor(RxTransfer *t, u32 sufi, u32 size, u32 count, u32 peer) {
    char name[OTAP_PATH_BYTES];
    otap_hole_map_path(sufi, name, sizeof name);
    if (otap_file_open_or_create(&t->progress, name) != FS_DONE || fs_size(t->progress) == 0) {
        return nullptr;
    }
    fs_seek(t->progress, 0);
    OtapTransferDesc *stored = otap_xfer_desc_read(t->progress);
    if (stored == nullptr) {
        return nullptr;
    }
    if (otap_xfer_desc_block_size(stored) != size || otap_xfer_desc_block_count(stored) != count ||
        otap_xfer_desc_sufi(stored) != sufi) {
        otap_xfer_desc_free(stored);
        return nullptr;
    }
    if (otap_xfer_desc_peer_id(stored) != peer) {
        otap_xfer_desc_set_peer_id(stored, peer);
    }
    return stored;
}

void offer(const OtapAddress *source, const OtapPdu *pdu, u32 accepted) {
    const u32 sufi = otap_pdu_sufi(pdu);
    const u32 size = otap_put_block_size(pdu);
    const u32 count = otap_put_block_count(pdu);
    const u32 window = otap_pdu_reply_window(pdu);
    const u32 target = otap_pdu_target(pdu);
    RxTransfer *running = find(sufi);
    if (running != nullptr) {
        offer_running(running, source, pdu);
        return;
    }
    const u32 peer = otap_peer_id_of(source);
    // The temporary descriptor names the offer in its events and in a refusal.
    OtapTransferDesc *temp = otap_xfer_desc_new(sufi, peer, target, static_cast<u16>(size), count);
    raise(temp, OTAP_EV_RX_OFFER);
    const u64 bytes = u64{size} * count;
    if (accepted == 0) {
        refuse(temp, OTAP_RX_ABORT_NOT_ACCEPTED, window);
        return;
    }
    if (exists(otap_transfer_path, sufi) || exists(otap_committed_path, sufi)) {
        refuse(temp, OTAP_RX_ABORT_PRESENT, window);
        return;
    }
    if (bytes < OTAP_RX_MIN_FILE_BYTES) {
        otap_log_print(OTAP_LOG_LEVEL_ALL, "Sending an abort because %u < %u", static_cast<u32>(bytes),
                       OTAP_RX_MIN_FILE_BYTES);
        refuse(temp, OTAP_RX_ABORT_BAD_FILE, window);
        return;
    }
    if (count > OTAP_RX_MAX_BLOCKS || bytes > kMaxFileBytes) {
        // More than a progress record can keep, or more than any image area holds.
        otap_log_print(OTAP_LOG_LEVEL_ALL, "Sending an abort because %u x %u is too large", size, count);
        refuse(temp, OTAP_RX_ABORT_BAD_FILE, window);
        return;
    }
    if (g_count >= OTAP_RX_MAX_TRANSFERS) {
        refuse(temp, OTAP_RX_ABORT_BUSY, window);
        return;
    }
    auto *t = static_cast<RxTransfer *>(mem_alloc(sizeof(RxTransfer)));
    *t = RxTransfer{};
    OtapTransferDesc *desc = nullptr;
    if (exists(otap_partial_path, sufi)) {
        desc = resume_descriptor(t, sufi, size, count, peer);
    }
    if (desc == nullptr) {
        desc = otap_xfer_desc_new(sufi, peer, target, static_cast<u16>(size), count);
    }
    t->desc = desc;
    t->state = kReceiving;
    t->last_ns = 0xFF;
    t->source = *source;
    t->inflight = otap_holemap_clone(otap_xfer_desc_map(desc));
    t->report_timer = tmr_create_callback_arg(report_timer_fired, sufi);
    t->inactivity_timer = tmr_create_callback_arg(inactivity_timer_fired, sufi);
    t->next = g_head;
    g_head = t;
    ++g_count;
    tmr_start(t->inactivity_timer, otap_bearer_min_timeout_ms());
    raise(t->desc, OTAP_EV_RX_CREATED);
    char name[OTAP_PATH_BYTES];
    otap_partial_path(sufi, name, sizeof name);
    if (otap_file_open_or_create(&t->partial, name) != FS_DONE) {
        destroy(t);
        refuse(temp, OTAP_RX_ABORT_FILE, window);
        return;
    }
    otap_xfer_desc_free(temp);
    t->window = window;
    if (complete(t)) {
        otap_log_print(OTAP_LOG_LEVEL_ALL,
                       "Found partial file at 100%% for PUTFILE (sufi=%u) - moving to finalise", sufi);
        post_sufi(check_file, sufi);
    }
    common_tail(t, pdu);
}

// ---------------------------------------------------------------------------------------------
// Broadcast PDUs.

void data_block(const OtapAddress *source, OtapBroadcastPdu *pdu) {
    RxTransfer *t = find(otap_bpdu_data_sufi(pdu));
    if (t == nullptr || t->state != kReceiving || t->partial == nullptr) {
        return;
    }
    if (!otap_addr_equal(source, &t->source)) {
        ++g_counters.foreign_data;
        return;
    }
    restart_inactivity(t);
    const u32 block = otap_bpdu_block(pdu);
    const u32 length = otap_bpdu_data_len(pdu);
    const u32 count = otap_xfer_desc_block_count(t->desc);
    const u32 size = otap_xfer_desc_block_size(t->desc);
    const bool good = (block + 1 < count && length == size) || (block + 1 == count && length <= size);
    if (!good || g_paused != 0 || otap_holemap_test(t->inflight, block) != 0) {
        ++g_counters.blocks_dropped;
        return;
    }
    PendingBlock *slot = nullptr;
    if (t->block_write != nullptr) {
        for (PendingBlock &s : t->slots) {
            if (!s.used) {
                slot = &s;
                break;
            }
        }
        if (slot == nullptr) {
            ++g_counters.blocks_dropped;
            return;
        }
    }
    auto *copy = static_cast<u8 *>(mem_alloc(length != 0 ? length : 1));
    std::memcpy(copy, otap_bpdu_data(pdu), length);
    if (slot != nullptr) {
        *slot = {true, block, copy, length};
    } else {
        auto *request = static_cast<WriteRequest *>(mem_alloc(sizeof(WriteRequest)));
        *request = WriteRequest{};
        write_block(t, request, block, copy, length);
    }
    otap_holemap_set(t->inflight, block);
    ++g_counters.blocks_accepted;
    raise(t->desc, OTAP_EV_RX_BLOCK);
}

void control(const OtapAddress *source, const OtapBroadcastPdu *pdu) {
    if (otap_bpdu_control_type(pdu) != OTAP_CTRL_ABORT) {
        return;
    }
    RxTransfer *t = find(otap_bpdu_sufi(pdu));
    if (t == nullptr || t->state != kReceiving) {
        return;
    }
    if (otap_peer_id_of(source) == otap_xfer_desc_peer_id(t->desc) && t->block_write == nullptr &&
        t->progress_write == nullptr) {
        destroy(t);
    }
}

}  // namespace

void otap_rx_handle_pdu(const OtapAddress *source, const OtapBuffer *datagram, u32 accepted) {
    if (source == nullptr || datagram == nullptr || otap_buf_len(datagram) == 0) {
        return;
    }
    if (otap_buf_is_addressed(datagram)) {
        OtapPdu *pdu = otap_pdu_parse(datagram);
        if (pdu != nullptr && otap_pdu_type(pdu) == OTAP_PUT_FILE_COMMAND) {
            offer(source, pdu, accepted);
        }
        otap_pdu_free(pdu);
        return;
    }
    OtapBroadcastPdu *pdu = otap_bpdu_parse(datagram);
    if (pdu == nullptr) {
        return;
    }
    if (otap_bpdu_is_data(pdu)) {
        data_block(source, pdu);
    } else {
        control(source, pdu);
    }
    otap_bpdu_free(pdu);
}

void otap_rx_abort_all(void) {
    if (g_refusal.desc != nullptr || g_refusal.timer != nullptr) {
        if (g_refusal.timer != nullptr) {
            tmr_delete(&g_refusal.timer);
        }
        otap_xfer_desc_free(g_refusal.desc);
        g_refusal.desc = nullptr;
    }
    while (g_head != nullptr) {
        destroy(g_head);
    }
}

void otap_rx_set_paused(u8 paused) { g_paused = paused; }
u8 otap_rx_paused(void) { return g_paused; }
int otap_rx_exists(u32 sufi) { return find(sufi) != nullptr ? 1 : 0; }
u32 otap_rx_count(void) { return g_count; }
OtapRxCounters otap_rx_counters(void) { return g_counters; }
