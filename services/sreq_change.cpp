// services/sreq_change.cpp
#include "services/sreq_change.h"

#include "features/feat_appf.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/dreq_client.h"
#include "services/sreq.h"
#include "services/svc_glue.h"
#include "storage/config_db.h"
#include "storage/config_get.h"

namespace {

constexpr u16 NONE = 0xFFFF;
constexpr u32 EVENT_SELECTION_ENDED = 23;

// The client record, owned by the manager once submitted (freed by it).
struct SelectionRequest {
    u32 word1;
    u32 word2;
    u8 base_byte;
    u32 no_wait;
    u32 *out;
    SreqSelectionResult result;
    SreqChangeDone done;
    uintptr_t done_arg;
    const DataRequestOps *ops;
    u16 entry;
    u8 scan_path;
    u8 with_list;
    u16 list;
    u32 tag;
    u8 started;
};

void report(SelectionRequest *r, u32 code) {
    const u32 status = r->out != nullptr ? *r->out : DREQ_NONE;
    if (r->result != nullptr) {
        r->result(code, status, r->word1, r->word2, r->tag);
    }
    if (r->done != nullptr) {
        r->done(code, r->done_arg);
    }
}

void start(void *client, u32) {
    auto *r = static_cast<SelectionRequest *>(client);
    r->started = 1;
    const int answer = dreq_request_home_entry(r->base_byte, r->word1, r->word2, r->no_wait,
                                               r->out, r->ops, r->entry, r->scan_path,
                                               r->with_list, r->list);
    const u32 code = static_cast<u32>(answer);
    report(r, code);
    // Queued below another request or refused: the request has nothing to wait for. (A
    // completion or refusal comes from the manager, which is ending the request already.)
    if (code == 1 || code == 2) {
        sreq_end_active_on_event(EVENT_SELECTION_ENDED);
    }
}

void complete(u32, u32, void *client, u32) { report(static_cast<SelectionRequest *>(client), 2); }
void refused(u32, u32, void *client) { report(static_cast<SelectionRequest *>(client), 2); }

u32 filter_event(u32 event, void *) { return event >= 23 && event <= 26 ? 1 : 0; }

bool sub_type_kind(u32 kind) { return (kind >= 36 && kind <= 42) || kind == 47; }

u32 consult(u32, u32 newcomer_kind, void *client) {
    const auto *r = static_cast<const SelectionRequest *>(client);
    if (sub_type_kind(newcomer_kind)) {
        const u16 head = sreq_get_head_network();
        return cfg_channel_index_valid(head, nullptr) && head == r->entry ? SREQ_ANSWER_WAIT
                                                                          : SREQ_ANSWER_REFUSE;
    }
    return sreq_active_call_lock_held() != 0 ? SREQ_ANSWER_WAIT : SREQ_ANSWER_END_ME;
}

u32 select_query(void *client, u16 *value) {
    const auto *r = static_cast<const SelectionRequest *>(client);
    if (r == nullptr) {
        return 0;
    }
    *value = static_cast<u16>(cfg_map_index_passthrough(r->entry));
    return 1;
}

const ServiceOps kSelectionOps = {start,   complete, filter_event, consult,
                                  refused, nullptr,  nullptr,      select_query};

u8 submit(const SelectionRequest &fields) {
    if (fields.out != nullptr) {
        *fields.out = DREQ_NONE;
    }
    sreq_cancel_user_requests();
    svcc_end_all(1);
    feat_appc_stop();
    auto *r = static_cast<SelectionRequest *>(mem_alloc(sizeof(SelectionRequest)));
    *r = fields;
    r->started = 0;
    return sreq_submit(SREQ_NO_CHANNEL, SREQ_SELECTION_KIND, r->word1, r->word2, r, &kSelectionOps);
}

constexpr u32 FIELD_ENTRY_CHANNEL = 0x10701;

}  // namespace

bool sreq_entry_configured(u16 entry) {
    return entry != NONE && db_initialised() && db_is_open(1) &&
           db_has_instance(nullptr, FIELD_ENTRY_CHANNEL, entry) &&
           cfg_channel_index_valid(cfg_entry_channel(entry), nullptr);
}

u8 sreq_submit_selection(u8 base_byte, u32 word1, u32 word2, u32 no_wait, u32 *out,
                         SreqSelectionResult result, const DataRequestOps *ops, u16 entry,
                         u8 scan_path, u8 with_list, u16 list, u32 tag) {
    return submit({word1, word2, base_byte, no_wait, out, result, nullptr, 0, ops, entry,
                   scan_path, with_list, list, tag, 0});
}

u32 sreq_request_channel_change(u32 base_byte, u32 word1, u32 word2, u32 no_wait,
                                SreqChangeDone done, uintptr_t done_arg, u16 entry, u32 scan_path,
                                u32 with_list, u16 list, u32 tag) {
    // The entry comes from the configuration or the air: one the radio cannot change to fails
    // here, before the data request layer would read a channel it does not have.
    if (!sreq_entry_configured(entry)) {
        evlog_record_input(SREQ_CHANGE_EVLOG_NO_ENTRY, SYS_HERE(), entry, 0);
        if (done != nullptr) {
            done(2, done_arg);
        }
        return 0;
    }
    return submit({word1, word2, static_cast<u8>(base_byte), no_wait, nullptr, nullptr, done,
                   done_arg, nullptr, entry, static_cast<u8>(scan_path),
                   static_cast<u8>(with_list), list, tag, 0});
}

// ---------------------------------------------------------------------------------------------
// The home hold: the home selection's entry as a selection request of the data service
// framework's own home table. A request the manager refuses or cannot queue (code 2 before any
// start was reported) is recorded and tried again a second later, a few times; the code 2 that
// follows a started request's end is its normal completion.

namespace {

struct Hold {
    u16 entry;
    u8 reported;  // the current request reported its start
    u8 retries;
    u32 generation;  // the tag of the current request: an older request's report is not its
    Timer *timer;
};
Hold g_hold{NONE, 0, 0, 0, nullptr};

void hold_retry_call(void *) {
    if (g_hold.entry != NONE) {
        sreq_hold_selection(g_hold.entry);
    }
}
void hold_retry_expired(void) { msg_post_call(TASK_PERS, hold_retry_call); }

void hold_result(u32 code, u32, u32, u32, u32 tag) {
    if (tag != g_hold.generation) {
        return;
    }
    if (code != 2 || g_hold.reported != 0) {
        g_hold.reported = 1;
        return;
    }
    g_hold.reported = 1;
    evlog_record(SREQ_CHANGE_EVLOG_HOLD_REFUSED, SYS_HERE(), g_hold.entry, g_hold.retries);
    if (g_hold.retries >= SREQ_HOLD_RETRIES) {
        return;
    }
    g_hold.retries += 1;
    if (g_hold.timer == nullptr || tmr_is_valid(g_hold.timer) == 0) {
        g_hold.timer = tmr_create_callback(hold_retry_expired);
    }
    tmr_start(g_hold.timer, SREQ_HOLD_RETRY_MS);
}

}  // namespace

void sreq_hold_selection(u16 entry) {
    if (entry == NONE) {
        return;
    }
    if (entry != g_hold.entry) {
        g_hold.retries = 0;
    }
    g_hold.entry = entry;
    g_hold.reported = 0;
    g_hold.generation += 1;
    sreq_submit_selection(1, 4, 2, 0, nullptr, hold_result, &dreq_home_entry_ops, entry, 0, 0, NONE,
                          g_hold.generation);
}

void sreq_hold_reset_for_tests(void) {
    if (g_hold.timer != nullptr && tmr_is_valid(g_hold.timer) != 0) {
        tmr_delete(&g_hold.timer);
    }
    g_hold = Hold{NONE, 0, 0, 0, nullptr};
}
