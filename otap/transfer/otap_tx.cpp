// otap/transfer/otap_tx.cpp
#include "otap/transfer/otap_tx.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/transfer/otap_bearer.h"
#include "otap/transfer/otap_entity_record.h"
#include "otap/transfer/otap_file_header.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_holemap.h"
#include "otap/transfer/otap_pdu.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/fs_volume.h"

enum : u32 {
    kSending = 0,
    kDone = 1,
    kFailed = 2,
};

struct OtapTxTransfer {
    OtapTransferDesc *desc;  // its map: set = sent since the last HoleList
    u32 state;
    u16 aborts;
    u64 last_offer_ms;       // 0: no offer yet
    u32 result;
    Timer *response_timer;
    Timer *pacing_timer;
    FileHandle *file;
    u32 size;
    u8 manifest;
    OtapTxTransfer *next;
};

namespace {

constexpr u32 kEvlogTimerLeft = 3731;
constexpr u32 kEvlogState = 3732;

OtapTxTransfer *g_head;
u16 g_count;
u32 g_next_sufi = OTAP_SUFI_NONE;

OtapTxTransfer *find(u32 sufi) {
    for (OtapTxTransfer *t = g_head; t != nullptr; t = t->next) {
        if (otap_xfer_desc_sufi(t->desc) == sufi) {
            return t;
        }
    }
    return nullptr;
}

u32 sufi_of(const OtapTxTransfer *t) { return otap_xfer_desc_sufi(t->desc); }

void service_call(void *) { otap_tx_service(); }
void post_service(void) { msg_post_call(TASK_FS_CLIENT, service_call); }
void pacing_fired(void) { post_service(); }
void block_sent(u32) { post_service(); }

void response_expired_call(void *payload) {
    OtapTxTransfer *t = find(*static_cast<const u32 *>(payload));
    if (t != nullptr && t->state == kSending) {
        t->result = OTAP_TX_ABORT_TIMEOUT;
        t->state = kFailed;
        t->aborts = 0;
        post_service();
    }
}

void response_fired(uintptr_t *arg) {
    auto *p = static_cast<u32 *>(msg_alloc_call(TASK_FS_CLIENT, response_expired_call, sizeof(u32)));
    *p = static_cast<u32>(*arg);
    msg_post(TASK_FS_CLIENT);
}

// The exponent whose window 2^e - 1 covers w seconds, at most 15.
u32 exponent_for(u32 w) {
    u32 e = 0;
    while (e < OTAP_REPLY_WINDOW_EXP_MAX && ((1u << e) - 1) < w) {
        ++e;
    }
    return e;
}

u32 response_time_ms(const OtapTxTransfer *t) {
    return otap_tx_window(t) * 1000 + otap_bearer_min_timeout_ms() + 2000;
}

void destroy(OtapTxTransfer *t) {
    if (t->response_timer != nullptr) {
        tmr_delete(&t->response_timer);
    }
    if (t->pacing_timer != nullptr) {
        tmr_delete(&t->pacing_timer);
    }
    if (t->response_timer != nullptr || t->pacing_timer != nullptr) {
        evlog_record(kEvlogTimerLeft, SYS_HERE(), sufi_of(t), 0);
    }
    fs_close(&t->file);
    OtapTxTransfer **link = &g_head;
    while (*link != nullptr && *link != t) {
        link = &(*link)->next;
    }
    if (*link == t) {
        *link = t->next;
        --g_count;
    }
    otap_xfer_event(t->desc, t->state == kDone ? OTAP_EV_TX_DESTROYED_DONE : OTAP_EV_TX_DESTROYED_FAILED);
    otap_xfer_desc_free(t->desc);
    mem_free(t);
}

void send_offer(OtapTxTransfer *t, const OtapAddress *to) {
    OtapPdu *pdu = otap_pdu_new(OTAP_PUT_FILE_COMMAND);
    if (pdu == nullptr) {
        tmr_start(t->pacing_timer, OTAP_TX_RETRY_MS);
        return;
    }
    const u32 holes = otap_xfer_desc_holes(t->desc);
    const u32 e = exponent_for(otap_tx_window(t));
    otap_pdu_set_seq(pdu, otap_next_seq());
    otap_pdu_set_target(pdu, otap_xfer_desc_peer_id(t->desc));
    otap_pdu_set_sufi(pdu, sufi_of(t));
    otap_put_set_manifest(pdu, t->manifest != 0);
    otap_put_set_block_count(pdu, otap_xfer_desc_block_count(t->desc));
    otap_put_set_block_size(pdu, otap_xfer_desc_block_size(t->desc));
    otap_pdu_set_reply_window(pdu, (1u << e) - 1);
    bool reply = true;
    if (otap_bearer_link_kind() != 0 && holes != 0) {
        reply = false;
        tmr_stop(t->response_timer);
    }
    otap_pdu_set_reply_requested(pdu, reply);
    otap_pdu_set_check_kind(pdu, OTAP_CHECK_CRC16);
    otap_pdu_seal(pdu);
    const bool queued = to != nullptr && otap_txq_put(to, otap_pdu_buffer(pdu), nullptr) != 0;
    otap_pdu_free(pdu);
    if (!queued) {
        tmr_start(t->pacing_timer, OTAP_TX_RETRY_MS);
        return;
    }
    otap_xfer_event(t->desc, OTAP_EV_TX_OFFER);
    t->last_offer_ms = sys_time_ms();
    if (t->last_offer_ms == 0) {
        t->last_offer_ms = 1;
    }
    if (otap_bearer_link_kind() != 0 && reply && tmr_is_running(t->response_timer) == 0) {
        tmr_start(t->response_timer, ((1u << e) - 1) * 1000 + otap_bearer_min_timeout_ms() + 2000);
    }
    u32 pace = OTAP_TX_RETRY_MS;
    if (holes == 0 && otap_bearer_reoffer_ms() > pace) {
        pace = otap_bearer_reoffer_ms();
    }
    tmr_start(t->pacing_timer, pace);
}

// One visit; true when a data block was queued (the pass ends).
bool visit(OtapTxTransfer *t) {
    const OtapAddress *to = otap_peer_second_address(otap_xfer_desc_peer_id(t->desc));
    if (t->state == kDone) {
        destroy(t);
        return false;
    }
    if (t->state == kFailed) {
        if (to != nullptr &&
            otap_send_abort(to, sufi_of(t), t->result, otap_xfer_desc_target(t->desc), nullptr) != 0) {
            otap_xfer_event(t->desc, OTAP_EV_TX_ABORT);
            ++t->aborts;
        }
        tmr_start(t->pacing_timer, OTAP_TX_RETRY_MS);
        if (t->aborts > OTAP_TX_MAX_ABORTS) {
            destroy(t);
        }
        return false;
    }
    if (t->state != kSending) {
        evlog_record(kEvlogState, SYS_HERE(), t->state, sufi_of(t));
        return false;
    }
    const u64 now = sys_time_ms();
    const u32 reoffer = otap_bearer_reoffer_ms();
    if (t->last_offer_ms == 0 || otap_xfer_desc_holes(t->desc) == 0 ||
        (reoffer != 0 && reoffer < now - t->last_offer_ms)) {
        send_offer(t, to);
        return false;
    }
    u32 block = 0;
    if (otap_xfer_desc_first_hole(t->desc, &block) == 0 || t->file == nullptr) {
        return false;
    }
    const u32 size = otap_xfer_desc_block_size(t->desc);
    const u32 offset = block * size;
    const u32 length = offset + size > t->size ? t->size - offset : size;
    OtapBroadcastPdu *pdu = otap_bpdu_new_data();
    if (pdu == nullptr || offset >= t->size) {
        otap_bpdu_free(pdu);
        tmr_start(t->pacing_timer, OTAP_TX_RETRY_MS);
        return false;
    }
    otap_bpdu_set_block(pdu, block);
    otap_bpdu_set_data_sufi(pdu, sufi_of(t));
    otap_bpdu_set_data_len(pdu, length);
    bool queued = false;
    if (fs_read(t->file, offset, length, otap_bpdu_data(pdu)) == 0 && to != nullptr) {
        queued = otap_txq_put(to, otap_bpdu_buffer(pdu), block_sent) != 0;
    }
    otap_bpdu_free(pdu);
    if (!queued) {
        tmr_start(t->pacing_timer, OTAP_TX_RETRY_MS);
        return false;
    }
    otap_xfer_desc_set_block(t->desc, block);
    otap_xfer_event(t->desc, OTAP_EV_TX_BLOCK);
    if (otap_bearer_link_kind() != 0) {
        tmr_stop(t->response_timer);
    }
    return true;
}

void get_file(const OtapAddress *source, const OtapPdu *pdu) {
    const u32 sufi = otap_pdu_sufi(pdu);
    const u32 target = otap_pdu_target(pdu);
    const u32 peer = otap_peer_id_of(source);
    OtapTxTransfer *running = find(sufi);
    if (running != nullptr) {
        if (otap_xfer_desc_peer_id(running->desc) != peer) {
            otap_xfer_desc_set_peer_id(running->desc, peer);
        }
        running->last_offer_ms = 0;
        post_service();
        return;
    }
    if (g_head != nullptr) {
        otap_send_abort(source, sufi, OTAP_TX_ABORT_BUSY, target, nullptr);
        return;
    }
    char name[OTAP_PATH_BYTES];
    otap_transfer_path(sufi, name, sizeof name);
    FileHandle *file = nullptr;
    if (fs_open(&file, name) != 0 || file == nullptr) {
        otap_send_abort(source, sufi, OTAP_TX_ABORT_MISSING, target, nullptr);
        return;
    }
    const u32 size = fs_size(file);
    const u32 block_size = otap_bpdu_max_data();
    // An empty file is sent as one empty block; a bearer too small for data sends no blocks.
    u32 count = block_size != 0 ? (size + block_size - 1) / block_size : 0;
    if (count == 0) {
        count = 1;
    }
    if (block_size == 0 || count > OTAP_BLOCK_NUMBER_MAX) {
        fs_close(&file);
        otap_send_abort(source, sufi, OTAP_TX_ABORT_BAD_FILE, target, nullptr);
        return;
    }
    auto *t = static_cast<OtapTxTransfer *>(mem_alloc(sizeof(OtapTxTransfer)));
    *t = OtapTxTransfer{};
    t->desc = otap_xfer_desc_new(sufi, peer, target, static_cast<u16>(block_size), count);
    t->state = kSending;
    t->file = file;
    t->size = size;
    t->response_timer = tmr_create_callback_arg(response_fired, sufi);
    t->pacing_timer = tmr_create_callback(pacing_fired);
    t->next = g_head;
    g_head = t;
    ++g_count;
    otap_xfer_event(t->desc, OTAP_EV_TX_CREATED);
    fs_seek(file, 0);
    OtapFileHeader *header = otap_parse_file_header(file);
    if (header == nullptr) {
        t->state = kFailed;
        t->result = OTAP_TX_ABORT_BAD_FILE;
    } else {
        t->manifest = otap_hdr_format(header) == 2 ? 1 : 0;
        otap_hdr_free(header);
    }
    tmr_start(t->response_timer, response_time_ms(t));
    post_service();
}

void controls(const OtapAddress *source, OtapBroadcastPdu *pdu) {
    const u32 type = otap_bpdu_control_type(pdu);
    const u32 sufi = otap_bpdu_sufi(pdu);
    const u32 peer = otap_peer_id_of(source);
    for (OtapTxTransfer *t = g_head; t != nullptr; t = t->next) {
        if (sufi_of(t) != sufi || otap_xfer_desc_peer_id(t->desc) != peer) {
            continue;
        }
        if (type == OTAP_CTRL_HOLE_LIST) {
            t->state = kSending;
            if (otap_xfer_desc_holes(t->desc) == 0) {
                post_service();
            }
            OtapHoleRange *ranges = otap_bpdu_holes(pdu);
            if (ranges != nullptr) {
                otap_xfer_desc_fill(t->desc);
                otap_xfer_desc_clear_ranges(t->desc, ranges);
                otap_hole_range_free_list(ranges);
            }
            otap_xfer_event(t->desc, OTAP_EV_TX_HOLELIST);
            if (tmr_is_running(t->response_timer) != 0) {
                tmr_start(t->response_timer, response_time_ms(t));
            }
        } else if (type == OTAP_CTRL_DONE && otap_bpdu_done_entity(pdu) == peer) {
            otap_xfer_event(t->desc, OTAP_EV_TX_PEER_DONE);
            t->state = kDone;
            post_service();
        } else if (type == OTAP_CTRL_ABORT && otap_bpdu_abort_entity(pdu) == peer) {
            otap_xfer_event(t->desc, OTAP_EV_TX_PEER_ABORT);
            t->state = kDone;
            post_service();
        }
    }
}

}  // namespace

u32 otap_tx_window(const OtapTxTransfer *t) {
    const u32 holes = otap_bearer_link_kind() != 0 ? otap_xfer_desc_holes(t->desc) : 0;
    const u64 w = (u64{holes} + 1) * otap_bearer_full_air_time_ms() * 300 /
                  (1000ull * otap_bearer_window_factor());
    return w < 1 ? 1 : (w > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(w));
}

void otap_tx_handle_pdu(const OtapAddress *source, const OtapBuffer *datagram) {
    if (source == nullptr || datagram == nullptr || otap_buf_len(datagram) == 0) {
        return;
    }
    if (otap_buf_is_addressed(datagram)) {
        OtapPdu *pdu = otap_pdu_parse(datagram);
        if (pdu != nullptr && otap_pdu_type(pdu) == OTAP_GET_FILE_COMMAND) {
            get_file(source, pdu);
        }
        otap_pdu_free(pdu);
        return;
    }
    OtapBroadcastPdu *pdu = otap_bpdu_parse(datagram);
    if (pdu != nullptr && !otap_bpdu_is_data(pdu)) {
        controls(source, pdu);
    }
    otap_bpdu_free(pdu);
}

void otap_tx_abort_all(void) {
    while (g_head != nullptr) {
        destroy(g_head);
    }
    g_next_sufi = OTAP_SUFI_NONE;
}

int otap_tx_exists(u32 sufi) { return find(sufi) != nullptr ? 1 : 0; }
u32 otap_tx_count(void) { return g_count; }

void otap_tx_service(void) {
    if (g_head == nullptr) {
        return;
    }
    if (g_next_sufi == OTAP_SUFI_NONE) {
        g_next_sufi = sufi_of(g_head);
    }
    OtapTxTransfer *t = find(g_next_sufi);
    if (t == nullptr) {
        g_next_sufi = OTAP_SUFI_NONE;
        return;
    }
    const u32 visits = g_count;
    for (u32 i = 0; i < visits && t != nullptr; ++i) {
        OtapTxTransfer *next = t->next != nullptr ? t->next : g_head;
        const u32 next_sufi = next != nullptr && next != t ? sufi_of(next) : OTAP_SUFI_NONE;
        const bool block = visit(t);  // may destroy t
        if (block) {
            g_next_sufi = next_sufi != OTAP_SUFI_NONE ? next_sufi : sufi_of(t);
            return;
        }
        t = next_sufi != OTAP_SUFI_NONE ? find(next_sufi) : nullptr;
    }
}
