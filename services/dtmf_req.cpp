// services/dtmf_req.cpp
#include "services/dtmf_req.h"

#include <cstring>

#include "features/feat_appf.h"
#include "features/feat_emerg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "services/sreq.h"
#include "services/svcg.h"

namespace {

constexpr u8 kNoSlot = 6;
constexpr u16 kNoChannel = 0xFFFF;
constexpr u32 kNoEvent = 7;
constexpr u32 kLog = 7;
constexpr u32 kLogBusy = 8;
constexpr u32 kCodeEmpty = 0x800;
constexpr u32 kCodeEmptySource = 0x80000;
constexpr u32 kRequestValue = 7;
constexpr u8 kTalkaroundBit = 1u << 5;

constexpr u32 kNext[5][6] = {
    {1, kLog, kLog, kLog, kLog, kLog},
    {kLogBusy, 2, kLogBusy, 4, 4, kLog},
    {kLogBusy, kLogBusy, 3, 4, kLog, kLog},
    {kLogBusy, kLogBusy, kLogBusy, kLogBusy, kLogBusy, 0},
    {kLogBusy, kLogBusy, kLogBusy, kLog, kLog, 0},
};

struct Machine {
    bool initialised;
    u32 state;
    u32 last_event;
    u32 result;
    u8 slot;
    u16 channel;
    u8 active;
    // The client.
    u32 source, selector, mode;
    bool has_text;
    char text[DTMF_REQ_TEXT_MAX + 1];
    const DtmfReqOps *ops;
    DtmfReqContext *context;
};
Machine g{};

void on_started(u32, u32) {
    g.active = 1;
    dtmf_req_event(DTMF_REQ_EV_STARTED);
}

void on_completed(u32, u32, u32 *code) {
    g.active = 0;
    if (*code == kCodeEmpty || *code == kCodeEmptySource) {
        g.result = DTMF_REQ_RESULT_EMPTY;
        dtmf_req_event(DTMF_REQ_EV_COMPLETED);
    } else {
        g.result = DTMF_REQ_RESULT_FAILED;
        dtmf_req_event(DTMF_REQ_EV_FAILED);
    }
}

void on_ended(u32, u32) {
    g.active = 0;
    g.result = DTMF_REQ_RESULT_NORMAL;
    dtmf_req_event(DTMF_REQ_EV_ENDED);
}

void on_failed(u32, u32) {
    g.active = 0;
    g.result = DTMF_REQ_RESULT_FAILED;
    dtmf_req_event(DTMF_REQ_EV_FAILED);
}

void on_stopped(u32 slot, u32 owner, u32 *) { on_failed(slot, owner); }

// The registry frees the slot after each of these but the acceptance. A request call control
// reports as failed (0x0C0E) ends the client too: otherwise the machine would wait in
// "requesting" for good and refuse every later request.
constexpr CpOpOps kRegistryOps = {on_started, on_completed, on_ended, on_stopped, on_failed};

void post_request(void) {
    u8 payload[FEAT_CP_OP_180B_DATA] = {};
    u32 mode = g.mode;
    if (mode == 0) {
        mode = g.source == 1 ? 0 : 2;
    }
    const u32 text = mode == 0 && g.has_text ? DTMF_REQ_TEXT_HANDLE : 0;
    std::memcpy(payload, &mode, 4);
    std::memcpy(payload + 4, &g.source, 4);
    std::memcpy(payload + 8, &g.selector, 4);
    std::memcpy(payload + 12, &text, 4);
    payload[16] = svcg_active_on_channel(g.channel) != 0 ? kTalkaroundBit : 0;
    const u32 slot = feat_post_cp_op_180b(0, &kRegistryOps, 0, payload, kRequestValue,
                                          feat_emerg_is_active() != 0 ? 1 : 0);
    g.slot = static_cast<u8>(slot);
    if (slot == FEAT_OPREG_NONE) {
        // The registry refused it (all slots in use): the request fails at once.
        g.slot = kNoSlot;
        g.result = DTMF_REQ_RESULT_FAILED;
        dtmf_req_event(DTMF_REQ_EV_FAILED);
    }
}

void enter(u32 state) {
    switch (state) {
    case DTMF_REQ_IDLE:
        g.result = DTMF_REQ_RESULT_NORMAL;
        g.slot = kNoSlot;
        g.channel = kNoChannel;
        g.has_text = false;
        break;
    case DTMF_REQ_REQUESTING:
        post_request();
        break;
    case DTMF_REQ_ACTIVE:
        if (g.ops != nullptr && g.ops->started != nullptr) {
            g.ops->started(g.context);
        }
        break;
    default: {  // ending
        g.active = 0;
        if (g.ops != nullptr && g.ops->ended != nullptr) {
            g.ops->ended(g.context, g.result);
        }
        g.result = DTMF_REQ_RESULT_NORMAL;
        dtmf_req_event(DTMF_REQ_EV_DONE);
        break;
    }
    }
}

}  // namespace

void dtmf_req_init(void) {
    if (g.initialised) {
        return;
    }
    g = Machine{};
    g.initialised = true;
    g.state = DTMF_REQ_IDLE;
    g.last_event = kNoEvent;
    enter(DTMF_REQ_IDLE);
}

u32 dtmf_req_start(u32 source, u32 selector, u32 mode, const char *text, const DtmfReqOps *ops,
                   DtmfReqContext *context) {
    if (!g.initialised) {
        return 0;
    }
    if (g.state != DTMF_REQ_IDLE) {
        // The running request keeps its client: its outcome reaches the client that asked.
        evlog_record(DTMF_REQ_EVLOG_BUSY, SYS_HERE(), g.state, 0);
        return 0;
    }
    const size_t length = text != nullptr ? strnlen(text, DTMF_REQ_TEXT_MAX + 1) : 0;
    if (length > DTMF_REQ_TEXT_MAX) {
        evlog_record_input(DTMF_REQ_EVLOG_TEXT_LONG, SYS_HERE(), static_cast<u32>(length), 0);
        return 0;
    }
    g.source = source;
    g.selector = selector;
    g.mode = mode;
    g.has_text = text != nullptr;
    std::memset(g.text, 0, sizeof g.text);
    if (text != nullptr) {
        std::memcpy(g.text, text, length);
    }
    g.ops = ops;
    g.context = context;
    g.channel = context != nullptr && context->channel != kNoChannel ? context->channel
                                                                     : sreq_get_active_network();
    dtmf_req_event(DTMF_REQ_EV_START);
    return 1;
}

void dtmf_req_event(u32 event) {
    if (!g.initialised || event > DTMF_REQ_EV_DONE) {
        return;
    }
    g.last_event = event;
    const u32 next = kNext[g.state][event];
    if (next == kLog || next == kLogBusy) {
        dtmf_req_log_unexpected(g.state, event);
    } else {
        g.state = next;
        enter(next);
    }
    g.last_event = kNoEvent;
}

void dtmf_req_log_unexpected(u32 state, u32 event) {
    evlog_record(DTMF_REQ_EVLOG_UNEXPECTED, SYS_HERE(), state, event);
}

void dtmf_set_active(u8 active) { g.active = active != 0 ? 1 : 0; }
u8 dtmf_is_active(void) { return g.active; }

const char *dtmf_req_text(u32 handle) {
    return handle == DTMF_REQ_TEXT_HANDLE && g.has_text ? g.text : nullptr;
}

DtmfReqView dtmf_req_view(void) { return {g.state, g.result, g.slot, g.channel}; }

void dtmf_req_reset_for_tests(void) { g = Machine{}; }
