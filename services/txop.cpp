// services/txop.cpp
#include "services/txop.h"

#include <cstring>

#include "BaseLibrary/random.h"
#include "callctl/chan_ctx.h"
#include "features/feat_cpreq.h"
#include "features/feat_emerg.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/dseq.h"
#include "services/sproc.h"
#include "services/sreq.h"
#include "services/sreq_toggle.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_send.h"

namespace {

// The fields of the call request (876 bytes, big-endian) a transmit operation writes.
enum : u32 {
    AT_SOURCE = 4,
    AT_RECORD_FORM = 8,
    AT_OPTION_BITS = 12,
    AT_CALL_CLASS = 16,
    AT_FEATURE_BITS = 28,
    AT_LOCK_BYTE = 36,
    AT_CHANNEL = 860,
    AT_ORIGIN_CODE = 872,
};
static_assert(u32{AT_CHANNEL} == u32{UI_CALL_AT_CHANNEL} && u32{AT_ORIGIN_CODE} == u32{UI_CALL_AT_KIND});

constexpr u8 LOCK_ID = 0;

struct State {
    u32 state;
    u32 report_first;
    TxOpRequest request;
    u32 slot = FEAT_OPREG_NONE;
    const TxOpClientOps *client;
    Timer *retry_timer;
    Timer *silence_timer;
    u32 backoff_ms;
};
State g;

void late(u32 what) { evlog_record(TXOP_EVLOG_LATE, SYS_HERE(), g.state, what); }

void call(void (*fn)(void)) {
    if (fn != nullptr) {
        fn();
    }
}

// ---- outcome notices to the sequencers (posted)

void started_run(void *) { dseq_on_txop_started(); }
void aborted_run(void *) { dseq_on_txop_aborted(); }
void result_run(void *payload) {
    u32 code = 0;
    std::memcpy(&code, payload, sizeof code);
    dseq_on_txop_result(code);
}
void post_result(u32 code) {
    void *p = msg_alloc_call(TASK_PERS, result_run, sizeof code);
    std::memcpy(p, &code, sizeof code);
    msg_post(TASK_PERS);
}

// ---- the UI call request

u32 origin_code(u16 network, bool have) {
    if (!have || !db_initialised() || !db_is_open(1)) {
        return 0;
    }
    switch (cfg_network_system_kind(network)) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 6;
    case 5: return 4;
    default: return 0;
    }
}

void post_call_request(u8 lock_byte) {
    u8 r[UI_CALL_RECORD_BYTES] = {};
    be32_put(r + AT_SOURCE, 4);
    be32_put(r + AT_RECORD_FORM, 1);
    be32_put(r + AT_OPTION_BITS, 0x08);
    be32_put(r + AT_CALL_CLASS, 1);
    be16_put(r + AT_FEATURE_BITS, g.request.call_type == 5 ? 0x08 : 0);
    r[AT_LOCK_BYTE] = lock_byte;
    be16_put(r + AT_CHANNEL, sreq_get_active_network());
    u16 network = 0;
    const bool have = feat_get_current_network(&network) != 0;
    be32_put(r + AT_ORIGIN_CODE, origin_code(network, have));
    u8 node = 0;
    u8 sub = 0;
    if (sproc_slot1_context(&node, &sub)) {
        uimsg_send_call_request_to(r, node, sub);
    } else {
        uimsg_send_call_request(r);
    }
}

// ---- the machine

void finish(void) {
    g.state = TXOP_IDLE;
    if (g.request.call_type == 1) {
        sreq_call_type1_toggle();
    }
    if (g.retry_timer != nullptr) {
        tmr_delete(&g.retry_timer);
    }
    if (g.silence_timer != nullptr) {
        tmr_delete(&g.silence_timer);
    }
    const TxOpClientOps *client = g.client;
    g.slot = FEAT_OPREG_NONE;
    g.client = nullptr;
    if (client != nullptr) {
        call(client->on_done);
    }
}

void abort_op(void) {
    g.state = TXOP_ABORTING;
    if (g.retry_timer != nullptr) {
        tmr_stop(g.retry_timer);
    }
    msg_post_call(TASK_PERS, aborted_run);
    finish();
}

void on_accepted(u32, u32);
void on_progress(u32, u32, u32 *value);
void on_started(u32, u32);
void on_result(u32, u32, u32 *value);
void on_failed(u32, u32);
constexpr CpOpOps kOps{on_accepted, on_progress, on_started, on_result, on_failed};

void issue(void) {
    u8 lock_byte = 0xFF;
    if (uimsg_call_lock_claim(LOCK_ID, &lock_byte) == 0) {
        evlog_record(TXOP_EVLOG_LOCK, SYS_HERE(), g.state, 0);
    }
    g.state = TXOP_ISSUED;
    if (g.client != nullptr) {
        call(g.client->on_issue);
    }
    const u32 type = txop_request_type(g.request.call_type);
    const u8 emergency = feat_emerg_is_active() != 0 ? 1 : 0;
    if (g.request.call_type == 1) {
        sreq_call_type1_toggle();
    }
    // The block call control gets: the request without its text pointer.
    u8 block[CPREQ_BLOCK_BYTES] = {};
    std::memcpy(block + 0, &g.request.call_type, 4);
    std::memcpy(block + 4, &g.request.entry, 2);
    std::memcpy(block + 8, &g.request.value, 4);
    block[16] = g.request.level;
    block[17] = g.request.count;
    block[18] = g.request.options;
    std::memcpy(block + 20, &g.request.word, 4);
    g.slot = cpreq_submit(0, &kOps, g.report_first == 0 ? 1 : 0, block, type, emergency);
    if (type != 11 && g.request.call_type != 12) {
        post_call_request(lock_byte);
    }
}

void reissue_run(void *) {
    if (g.state != TXOP_REISSUE) {
        late(0x100);
        return;
    }
    issue();
}
void retry_expired(void) { msg_post_call(TASK_PERS, reissue_run); }

void silence_run(void *) {
    if (g.state == TXOP_TRANSMITTING || g.state == TXOP_REISSUE) {
        abort_op();
    }
    if (g.silence_timer != nullptr) {
        tmr_delete(&g.silence_timer);
    }
}
void silence_expired(void) { msg_post_call(TASK_PERS, silence_run); }

void handle_result(u32 value) {
    if (g.state != TXOP_ISSUED && g.state != TXOP_TRANSMITTING && g.state != TXOP_CANCEL) {
        late(0x200 | (value & 0xFF));
        return;
    }
    g.state = TXOP_RESULT;
    post_result(txop_result_code(value));
    finish();
}

void on_accepted(u32, u32) {
    sproc_slot1_progress();
    if (g.client != nullptr) {
        call(g.client->on_accepted);
    }
}

void on_progress(u32, u32, u32 *value) {
    if (g.state != TXOP_ISSUED) {
        late(0x300);
        return;
    }
    g.state = TXOP_TRANSMITTING;
    if ((*value & 0xB0) != 0 && g.report_first == 0) {
        u16 network = 0;
        if (feat_get_current_network(&network) != 0 && db_initialised() && db_is_open(1) &&
            db_has_instance(nullptr, 0x11542, network)) {
            const u32 s = db_read_field(nullptr, 0x11542, network, 0, 32, false, false);
            if (s != 0) {
                if (g.silence_timer == nullptr) {
                    g.silence_timer = tmr_create_callback(silence_expired);
                }
                tmr_start(g.silence_timer, txop_no_response_ms(s));
            }
        }
        const UiCallEvent e{1, 17, 0};
        uimsg_report_call_event(&e, 0, 0);
        *value |= FEAT_OPREG_RESULT_AGAIN;  // the operation stays registered for its outcome
        return;
    }
    handle_result(*value);
}

void on_started(u32, u32) {
    if (g.state == TXOP_ISSUED) {
        g.state = TXOP_STARTED;
        msg_post_call(TASK_PERS, started_run);
        finish();
    } else if (g.state == TXOP_CANCEL) {
        abort_op();
    } else {
        late(0x400);
    }
}

void on_result(u32, u32, u32 *value) { handle_result(*value); }

void on_failed(u32, u32) { txop_retry(1); }

}  // namespace

u32 txop_request_type(u32 call_type) {
    switch (call_type) {
    case 0: case 2: case 3: case 4: case 6: case 8: case 9: case 10: case 11: case 12: case 15:
        return 7;
    case 1: return 11;
    case 5: return 10;
    default: return 17;
    }
}

u32 txop_no_response_ms(u32 seconds) {
    constexpr u64 kTimerMaxMs = 0xFFFF'FFFF;
    const u64 ms = u64{seconds} * 1000;
    return static_cast<u32>(ms < kTimerMaxMs ? ms : kTimerMaxMs);
}

u32 txop_result_code(u32 value) {
    switch (value) {
    case 0x1: return 4;
    case 0x2: return 5;
    case 0x4: return 12;
    case 0x10: return 8;
    case 0x20: return 7;
    case 0x40: return 11;
    case 0x80: return 6;
    case 0x100: return 11;
    case 0x200: return 9;
    case 0x400: case 0x800: case 0x80000: return 10;
    case 0x1000: return 6;
    default: return 13;
    }
}

u32 txop_start(const TxOpRequest *request, u32 report_first, const TxOpClientOps *client) {
    if (g.state != TXOP_IDLE) {
        return 0;
    }
    g.request = *request;
    g.report_first = report_first;
    g.client = client;
    g.state = TXOP_STARTING;
    issue();
    return 1;
}

u32 txop_cancel(void) {
    switch (g.state) {
    case TXOP_IDLE:
        return 0;
    case TXOP_ISSUED:
        g.state = TXOP_CANCEL;
        if (g.client != nullptr) {
            call(g.client->on_cancel);
        }
        if (g.slot != FEAT_OPREG_NONE) {
            feat_opreg_release(g.slot);
        }
        return 1;
    case TXOP_STARTING:
    case TXOP_TRANSMITTING:
    case TXOP_REISSUE:
        abort_op();
        return 1;
    default:
        return 1;
    }
}

u32 txop_is_busy(void) { return g.state != TXOP_IDLE ? 1 : 0; }

void txop_retry(u32 immediate) {
    // Only a transmission in progress is retried. The receive gate asks at the end of every
    // received call, also when nothing transmits or the request is still with call control.
    if (g.state != TXOP_TRANSMITTING) {
        return;
    }
    g.state = TXOP_REISSUE;
    if (immediate != 0) {
        issue();
        return;
    }
    u32 ms = sys_random_below(TXOP_BACKOFF_BELOW_MS);
    if (ms < TXOP_BACKOFF_MIN_MS) {
        ms = TXOP_BACKOFF_MIN_MS;
    }
    g.backoff_ms = ms;
    if (g.retry_timer == nullptr) {
        g.retry_timer = tmr_create_callback(retry_expired);
    }
    tmr_start(g.retry_timer, ms);
}

u32 txop_state(void) { return g.state; }
u32 txop_backoff_ms(void) { return g.backoff_ms; }

void txop_reset_for_tests(void) {
    if (g.retry_timer != nullptr) {
        tmr_delete(&g.retry_timer);
    }
    if (g.silence_timer != nullptr) {
        tmr_delete(&g.silence_timer);
    }
    g = State{};
}
