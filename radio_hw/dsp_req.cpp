// radio_hw/dsp_req.cpp
#include "radio_hw/dsp_req.h"

#include <cstring>

#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/regs/dsp_crypto.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_link.h"
#include "runtime/bootargs.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct BlockSlot {
    DspReqBlockCallback callback;
    bool busy;
    u8 sent[DSP_REQ_BLOCK_BYTES];      // the block in flight, to tell a repeat
    bool pending;
    u8 pending_block[DSP_REQ_BLOCK_BYTES];
    DspReqBlockCallback pending_callback;
};

struct Service {
    BlockSlot low, high;
    DspReqWordCallback word_a, word_b;
    u16 status_value;
    Timer *status_timer;
    void (*shutdown)(void);
    u32 dropped_repeats;
    u32 stale_answers;
} g_req;

void wipe(u8 *p, u32 n) {
    volatile u8 *v = p;
    for (u32 i = 0; i < n; ++i) {
        v[i] = 0;
    }
}

BlockSlot *slot_of(u32 kind) {
    if (kind <= 1) return &g_req.low;
    if (kind <= 5) return &g_req.high;
    return nullptr;
}

void send_block(BlockSlot *s, const u8 *block, DspReqBlockCallback callback) {
    s->busy = true;
    s->callback = callback;
    std::memcpy(s->sent, block, DSP_REQ_BLOCK_BYTES);
    dsp_send_cmd105(block);
}

void status_expired_call(void *) {
    tmr_delete(&g_req.status_timer);
    fatal(g_req.status_value, 0, SYS_HERE());
}

void status_expired(void) { msg_post_call(TASK_CP, status_expired_call); }

}  // namespace

void dsp_req_reset(void) {
    wipe(g_req.low.sent, DSP_REQ_BLOCK_BYTES);
    wipe(g_req.high.sent, DSP_REQ_BLOCK_BYTES);
    wipe(g_req.low.pending_block, DSP_REQ_BLOCK_BYTES);
    wipe(g_req.high.pending_block, DSP_REQ_BLOCK_BYTES);
    g_req.low = {};
    g_req.high = {};
    g_req.word_a = nullptr;
    g_req.word_b = nullptr;
    dsp_send_cmd104();
}

void feat_dsp_send_block(const u8 *block, DspReqBlockCallback callback) {
    if (block == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const u32 kind = be16_get(block);
    BlockSlot *s = slot_of(kind);
    if (s == nullptr) {
        fatal(kind, 0, SYS_HERE());
    }
    if (!s->busy) {
        send_block(s, block, callback);
        return;
    }
    const bool repeat_of_sent = std::memcmp(s->sent, block, DSP_REQ_BLOCK_BYTES) == 0;
    const bool repeat_of_pending =
        s->pending && std::memcmp(s->pending_block, block, DSP_REQ_BLOCK_BYTES) == 0;
    if (repeat_of_sent || repeat_of_pending) {
        ++g_req.dropped_repeats;  // the same key is being loaded already
        return;
    }
    if (s->pending) {
        fatal(kind, 0, SYS_HERE());
    }
    s->pending = true;
    std::memcpy(s->pending_block, block, DSP_REQ_BLOCK_BYTES);
    s->pending_callback = callback;
}

void feat_dsp_cancel_block(u32 kind) {
    BlockSlot *s = slot_of(kind);
    if (s == nullptr || !s->busy || be16_get(s->sent) != kind) {
        return;
    }
    s->busy = false;
    s->callback = nullptr;
    wipe(s->sent, DSP_REQ_BLOCK_BYTES);
    if (s->pending) {
        s->pending = false;
        u8 block[DSP_REQ_BLOCK_BYTES];
        std::memcpy(block, s->pending_block, DSP_REQ_BLOCK_BYTES);
        wipe(s->pending_block, DSP_REQ_BLOCK_BYTES);
        send_block(s, block, s->pending_callback);
        wipe(block, DSP_REQ_BLOCK_BYTES);
    }
}

void feat_dsp_send_word(const u8 *word, DspReqWordCallback callback) {
    if (word == nullptr || callback == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    DspReqWordCallback &slot = word[2] != 0 ? g_req.word_b : g_req.word_a;
    if (slot != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    slot = callback;
    dsp_send_cmd141(word);
}

void dsp_req_on_block_done(const u8 *rec) {
    if (rec == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const u16 kind = be16_get(rec);
    const u16 status = be16_get(rec + 2);
    if (status != 0) {
        fatal(kind, status, SYS_HERE());
    }
    BlockSlot *s = slot_of(kind);
    if (s == nullptr) {
        fatal(kind, 0, SYS_HERE());
    }
    if (!s->busy || be16_get(s->sent) != kind) {
        ++g_req.stale_answers;  // the answer of an abandoned block: nothing waits for it
        return;
    }
    const DspReqBlockCallback callback = s->callback;
    s->callback = nullptr;
    s->busy = false;
    wipe(s->sent, DSP_REQ_BLOCK_BYTES);
    if (callback != nullptr) {
        callback(kind, 0);
    }
    if (s->pending && !s->busy) {
        s->pending = false;
        u8 block[DSP_REQ_BLOCK_BYTES];
        std::memcpy(block, s->pending_block, DSP_REQ_BLOCK_BYTES);
        wipe(s->pending_block, DSP_REQ_BLOCK_BYTES);
        send_block(s, block, s->pending_callback);
        wipe(block, DSP_REQ_BLOCK_BYTES);
    }
}

bool dsp_req_word_busy(u8 selector) {
    return (selector != 0 ? g_req.word_b : g_req.word_a) != nullptr;
}

void dsp_req_on_word_done(const u8 *rec) {
    if (rec == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const u16 status = be16_get(rec);
    const u8 selector = rec[2];
    if (status != 0) {
        fatal(selector, status, SYS_HERE());
    }
    DspReqWordCallback &slot = selector != 0 ? g_req.word_b : g_req.word_a;
    if (slot == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const DspReqWordCallback callback = slot;
    slot = nullptr;
    callback(rec + 4, 0);
}

void dsp_status_report(u16 value) {
    if (value == 1) {
        return;
    }
    if (value == 2 || value == 3) {
        sys_set_restart_reason(DSP_STATUS_RESTART_REASON);
        if (g_req.shutdown != nullptr) {
            g_req.shutdown();
        }
        return;
    }
    g_req.status_value = value;
    if (g_req.status_timer == nullptr) {
        g_req.status_timer = tmr_create_callback(status_expired);
    }
    tmr_start(g_req.status_timer, DSP_STATUS_TIMEOUT_MS);
}

void dsp_read_state_words(u8 *dst) { dsp_send_cmd140(dst); }

void dsp_get_version_text(char *buffer) {
    u8 words[DSP_VERSION_TEXT_BYTES - 1] = {};
    dsp_send_cmd140(words);
    std::memcpy(buffer, words, sizeof words);
    buffer[DSP_VERSION_TEXT_BYTES - 1] = '\0';
}

void dsp_get_random64(u64 *out) {
    u8 raw[8] = {};
    DspArg arg{sizeof raw, raw, DSP_ARG_OUT};
    if (dsp_call(DSP_CRYPTO_CMD_RANDOM64, 0, nullptr, 1, &arg) != 0) {
        fatal(0, DSP_CRYPTO_CMD_RANDOM64, SYS_HERE());
    }
    *out = be64_get(raw);
}

void dsp_req_set_shutdown_hook(void (*hook)(void)) { g_req.shutdown = hook; }

void dsp_req_clear(void) {
    g_req.low = {};
    g_req.high = {};
    g_req.word_a = nullptr;
    g_req.word_b = nullptr;
    g_req.status_timer = nullptr;
    g_req.dropped_repeats = 0;
    g_req.stale_answers = 0;
}

u32 dsp_req_dropped_repeats(void) { return g_req.dropped_repeats; }

u32 dsp_req_stale_answers(void) { return g_req.stale_answers; }
