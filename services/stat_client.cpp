// services/stat_client.cpp
#include "services/stat_client.h"

#include <cstring>

#include "features/feat_cpreq.h"
#include "features/feat_status.h"
#include "net/dsvc_access.h"
#include "radio_hw/plat_sel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/ids_group.h"
#include "services/sreq_toggle.h"
#include "services/txop.h"
#include "ui/engine/uimsg_send.h"

namespace {

struct State {
    s16 pending = STAT_NONE;
    char text[STAT_TEXT_MAX + 1];
    u8 service_pending;
    u8 reports;
};
State g;

void ui_event(u32 kind, u32 code) {
    const UiCallEvent e{kind, code, 0};
    uimsg_report_call_event(&e, 0, 0);
}

void completion_run(void *payload) {
    DsvcServiceResult r{};
    std::memcpy(&r, payload, sizeof r);
    if (r.status == 5) {
        if (feat_status_check() != 0) {
            ui_event(7, 39);
        } else {
            ids_cp_hold_start(7);
            u8 slot = 0xFF;
            (void)stat_send(&slot, plat_get_active_sel_id());
        }
    } else if (r.status != 7 && g.pending != STAT_NONE) {
        ui_event(1, 27);
        g.pending = STAT_NONE;
        g.service_pending = 0;
    }
}
void completion(const DsvcServiceResult *result) {
    void *p = msg_alloc_call(TASK_PERS, completion_run, sizeof *result);
    std::memcpy(p, result, sizeof *result);
    msg_post(TASK_PERS);
}

void post_service(u32 argument) {
    const DsvcServiceRequest r{completion, 1, argument};
    dsvc_post_service_request(&r);
    g.service_pending = 1;
}

void end(u32 slot, bool success) {
    if (g.service_pending != 0) {
        ids_cp_hold_end();
    }
    if (g.reports != 0) {
        ui_event(success ? 4 : 7, 39);
    }
    feat_status_done(slot);
    g.service_pending = 0;
    g.pending = STAT_NONE;
}

void on_accepted(u32, u32) {
    if (g.reports != 0) {
        ui_event(3, 38);
    }
}
void on_progress(u32 slot, u32, u32 *) { end(slot, false); }
void on_started(u32 slot, u32) { end(slot, true); }
void on_result(u32 slot, u32, u32 *) { end(slot, false); }
void on_failed(u32, u32) {}
constexpr CpOpOps kOps{on_accepted, on_progress, on_started, on_result, on_failed};

}  // namespace

void stat_request(s16 value, u8 with_service) {
    g.pending = value;
    g.service_pending = 0;
    g.reports = 1;
    if (with_service == 1) {
        post_service(0);
    }
}

void stat_request_text(const char *text) {
    g.pending = STAT_TEXT;
    std::memset(g.text, 0, sizeof g.text);
    if (text != nullptr) {
        std::strncpy(g.text, text, STAT_TEXT_MAX);
    }
    post_service(0);
    g.reports = 0;
}

void stat_request_any(void) {
    g.pending = STAT_ANY;
    post_service(1);  // the any-request: byte 1 of the argument
    g.reports = 0;
}

u8 stat_service_pending(void) { return g.service_pending; }

u32 stat_send(u8 *slot, u16 channel) {
    *slot = 0xFF;
    if (g.pending == STAT_NONE) {
        return 0;
    }
    // The block call control gets (as the transmit operation client's, without a pointer).
    u8 block[CPREQ_BLOCK_BYTES] = {};
    const u32 call_type = 15;
    std::memcpy(block, &call_type, sizeof call_type);
    const u16 entry = static_cast<u16>(g.pending);
    std::memcpy(block + 4, &entry, sizeof entry);
    if (g.pending == STAT_TEXT) {
        // The text itself where the board's request holds its text pointer: no address of this
        // radio's memory leaves it.
        std::memcpy(block + 12, g.text, STAT_TEXT_MAX);
    }
    block[18] = sreq_channel_flagged(channel) != 0 ? 0x20 : 0;
    const u32 s = cpreq_submit(0, &kOps, 0, block, txop_request_type(call_type), 0);
    if (s == FEAT_OPREG_NONE) {
        return 0;
    }
    *slot = static_cast<u8>(s);
    g.pending = STAT_NONE;
    return 1;
}

s16 stat_pending(void) { return g.pending; }
const char *stat_text(void) { return g.text; }
void stat_reset_for_tests(void) { g = State{}; }
