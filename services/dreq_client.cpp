// services/dreq_client.cpp
#include "services/dreq_client.h"

#include <cstring>

#include "callctl/chan_ctx.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "services/chan_notify.h"
#include "services/dreq_machine.h"
#include "services/home_sel.h"
#include "services/scan_state.h"
#include "services/sreq.h"
#include "services/p25app_data.h"
#include "services/svc_glue.h"
#include "storage/config_get.h"

namespace {

struct PendingAccess {
    u8 pending;
    u8 answer_on_scan;
    u16 channel;
    DreqAccessFn callback;
};

struct PendingRelease {
    u8 pending;
    u32 word1;
    u32 word2;
    DreqReleaseFn callback;
    void *argument;
};

u16 g_current_target = DREQ_NO_TARGET;
u16 g_last_client_target;
PendingAccess g_access;
PendingRelease g_release[DREQ_SLOTS];
const DreqListLock *g_list_lock;

constexpr u32 LIST_LOCK_PRIORITY = 5;

int submit_filled(DataRequest *record, u32 *out) { return dreq_submit(record, out); }

void run_pending_release_call(void *) { dreq_run_pending_release(); }

void store_access(DreqAccessFn callback, u16 asked, u8 answer_on_scan) {
    g_access = {1, answer_on_scan, asked, callback};
}

}  // namespace

// ---- builders ---------------------------------------------------------------------------------

int sreq_queue_data_request(u32 priority, u32 word1, u32 word2, u32 no_wait, u32 *out,
                            const DataRequestOps *ops, u16 target, u8 channel_option,
                            u8 client_byte) {
    g_last_client_target = target;
    DataRequest *r = dreq_alloc_record();
    r->type = DREQ_TYPE_CHANNEL;
    r->priority = priority;
    r->target = target;
    r->no_wait = no_wait;
    r->word1 = word1;
    r->word2 = word2;
    r->ops = ops;
    r->channel_option = channel_option;
    r->client_byte = client_byte;
    return submit_filled(r, out);
}

int sreq_queue_data_request_any(u32 priority, u32 word1, u32 word2, u32 no_wait, u32 *out,
                                const DataRequestOps *ops) {
    DataRequestStatus status{};
    const u16 target = sreq_get_data_status(&status) != 0 && status.target_state == 0
                           ? status.target
                           : DREQ_NO_TARGET;
    return sreq_queue_data_request(priority, word1, word2, no_wait, out, ops, target, 0, 0);
}

int dreq_request_home_list(u32 word1, u32 word2, u16 list, u16 second, u32 list_mode,
                           u32 list_extra, u32 *out, const DataRequestOps *ops) {
    sreqc_cancel_all_user_work();
    DataRequest *r = dreq_alloc_record();
    r->type = DREQ_TYPE_LIST;
    r->priority = 3;
    r->base = 1;
    r->target = list;
    r->target2 = second;
    r->list_mode = list_mode;
    r->list_extra = list_extra;
    r->word1 = word1;
    r->word2 = word2;
    r->ops = ops;
    return submit_filled(r, out);
}

int dreq_queue_follow_request(u32 priority, u32 word1, u32 word2, u32 no_wait, u32 *out,
                              const DataRequestOps *ops) {
    if (out != nullptr) {
        *out = DREQ_NONE;
    }
    if (!dreq_head_present()) {
        return DREQ_REFUSED;  // nothing to follow
    }
    DataRequest *r = dreq_alloc_record();
    r->type = DREQ_TYPE_FOLLOW;
    r->priority = priority;
    r->word1 = word1;
    r->word2 = word2;
    r->no_wait = no_wait;
    r->ops = ops;
    const u32 returning = dreq_get_return_index();
    if (returning != DREQ_NONE) {
        r->target = dreq_get_target(returning);
    } else if (dreq_head_type() == DREQ_TYPE_LIST && !scanst_list_usable(dreq_head_target())) {
        r->target = DREQ_NO_TARGET;
    } else {
        r->target = dreq_head_target();
    }
    return submit_filled(r, out);
}

const DataRequestOps dreq_home_entry_ops = {
    sreq_home_started, sreq_home_failed, nullptr, sreq_home_resumed, nullptr,
};

int dreq_request_home_entry(u8 base_byte, u32 word1, u32 word2, u32 no_wait, u32 *out,
                            const DataRequestOps *ops, u16 entry, u8 scan_path, u8 with_list,
                            u16 list) {
    if (out != nullptr) {
        *out = DREQ_NONE;
    }
    if (ops == nullptr) {
        ops = &dreq_home_entry_ops;
    }
    if (entry == DREQ_NO_TARGET) {  // a selection of no entry: refused, the home kept
        evlog_record(DREQ_CLIENT_EVLOG_NO_ENTRY, SYS_HERE(), word1, word2);
        return DREQ_REFUSED;
    }
    sreq_cancel_user_requests();
    sreqc_drop_user_work(1);
    pmod_reset_selection();
    const bool scan_on = sreq_notified_state_on() != 0;
    if (scan_on && scanst_get_list_field2() == 0 && scan_get_list_mode() == 1 &&
        cfg_entry_is_type_3(entry)) {
        scan_path = 0;
    }
    if (scan_get_call_conflict()) {
        return DREQ_REFUSED;
    }
    if (scan_on && scanst_get_list_field2() == 0 && scan_get_list_mode() != 0) {
        if (!dreq_head_present() || dreq_channel_busy()) {
            return DREQ_REFUSED;
        }
        if (no_wait == 1 && dreq_head_type() != DREQ_TYPE_LIST) {
            return DREQ_REFUSED;
        }
        if (scan_path) {
            if (scan_request_entry(static_cast<u8>(word1), static_cast<u8>(word2), entry,
                                   with_list, list) == 0) {
                return 3;
            }
            g_current_target = entry;
            return DREQ_QUEUED_HEAD;
        }
    }
    DataRequest *r = dreq_alloc_record();
    r->type = DREQ_TYPE_CHANNEL;
    r->priority = 3;
    r->base = 1;
    r->base_byte = base_byte;
    r->target = entry;
    r->no_wait = no_wait;
    r->word1 = word1;
    r->word2 = word2;
    r->ops = ops;
    u32 slot = DREQ_NONE;
    const int answer = submit_filled(r, &slot);
    if (answer != DREQ_REFUSED) {
        g_current_target = entry;
    }
    if (out != nullptr) {
        *out = slot;
    }
    return answer;
}

int dreq_request_home_entry_plain(u8 base_byte, u32 word1, u32 word2, u32 no_wait, u32 *out,
                                  const DataRequestOps *ops, u16 entry) {
    return dreq_request_home_entry(base_byte, word1, word2, no_wait, out, ops, entry, 0, 0,
                                   DREQ_NO_TARGET);
}

// ---- ending a request -------------------------------------------------------------------------

int sreq_release_data_request(u32 slot, u32 word1, u32 word2, DreqReleaseFn callback) {
    return dreq_post_release(slot, word1, word2, callback, nullptr);
}

int dreq_post_release(u32 slot, u32 word1, u32 word2, DreqReleaseFn callback, void *argument) {
    if (slot >= DREQ_SLOTS || !dreq_is_valid(slot) || dreq_is_base(slot)) {
        return 0;
    }
    g_release[slot] = {1, word1, word2, callback, argument};
    msg_post_call(TASK_PERS, run_pending_release_call);
    return 1;
}

void dreq_run_pending_release(void) {
    for (u32 slot = 0; slot < DREQ_SLOTS; ++slot) {
        PendingRelease &p = g_release[slot];
        if (!p.pending) {
            continue;
        }
        if (dreq_is_valid(slot)) {
            if (dreq_get_head() == slot && dreq_channel_busy()) {
                continue;  // a later run ends it
            }
            if (dreq_get_priority(slot) == LIST_LOCK_PRIORITY && g_list_lock != nullptr &&
                g_list_lock->active()) {
                g_list_lock->set_hook(dreq_run_pending_release);
                continue;
            }
            // Ending the request takes the release over; otherwise it stays for the next run,
            // which finds the slot empty.
            dreq_release(slot);
            continue;
        }
        const PendingRelease done = p;
        p = {};
        if (done.callback != nullptr) {
            done.callback(slot, done.word1, done.word2, done.argument);
        }
    }
}

int dreq_release_pending_for(u32 slot) {
    return slot < DREQ_SLOTS && g_release[slot].pending ? 1 : 0;
}

void dreq_take_pending_release(u32 slot, u32 *word1, u32 *word2, DreqReleaseFn *callback,
                               void **argument) {
    if (slot >= DREQ_SLOTS) {
        return;
    }
    PendingRelease &p = g_release[slot];
    if (p.callback != nullptr) {
        *word1 = p.word1;
        *word2 = p.word2;
        *callback = p.callback;
        *argument = p.argument;
    }
    p = {};
}

void dreq_set_list_lock(const DreqListLock *lock) { g_list_lock = lock; }

// ---- queries ----------------------------------------------------------------------------------

int sreq_get_data_status(DataRequestStatus *status) {
    if (!dreq_head_present()) {
        return 0;
    }
    const u32 head = dreq_get_head();
    DataRequestStatus s{};
    const bool list = dreq_get_type(head) == DREQ_TYPE_LIST;
    s.list = list ? 1 : 0;
    s.option = list && dreq_list_mode_is_1(head) ? scanst_list_member_flag() : 0;
    if (list) {
        const bool confirmed = sreq_get_confirmed_flag() != 0;
        s.target_state = confirmed ? 0 : 2;
        s.target = confirmed ? scan_get_second_list() : DREQ_NO_TARGET;
        s.list_index = dreq_get_target(head);
    } else {
        s.target_state = dreq_get_target(head) == DREQ_NO_TARGET ? 1 : 0;
        s.target = dreq_get_target(head);
        s.list_index = 0;
    }
    s.word1 = dreq_get_word1(head);
    s.word2 = dreq_get_word2(head);
    s.priority = static_cast<u8>(dreq_get_priority(head));
    std::memcpy(status, &s, sizeof s);
    return 1;
}

u16 sreq_get_current_target(void) { return g_current_target; }
void dreq_set_current_target(u16 target) { g_current_target = target; }
u16 dreq_get_last_client_target(void) { return g_last_client_target; }

int dreq_head_active_on_target(void) {
    return dreq_head_present() && dreq_head_target() != DREQ_NO_TARGET &&
                   dreq_get_state(dreq_get_head()) == DREQ_ACTIVE
               ? 1
               : 0;
}

int dreq_head_is_client_channel_or_list(void) {
    return dreq_head_present() && dreq_head_is_client() &&
                   (dreq_head_type() == DREQ_TYPE_CHANNEL || dreq_head_type() == DREQ_TYPE_LIST)
               ? 1
               : 0;
}

int dreq_channel_busy(void) {
    return feat_busy() == 1 || (txstat_is_transmitting() && !chan_is_net_mode_one()) ? 1 : 0;
}

// ---- channel access ---------------------------------------------------------------------------

u32 dreq_request_access(u16 channel, DreqAccessFn callback, u8 answer_on_scan) {
    u16 asked = DREQ_NO_TARGET;
    if (channel != DREQ_NO_TARGET && !cfg_channel_index_valid(channel, &asked)) {
        asked = DREQ_NO_TARGET;
    }
    if (scan_get_call_conflict() || !dreq_head_present() ||
        dreq_head_target() == DREQ_NO_TARGET || (g_access.pending && g_access.callback != nullptr)) {
        return DREQ_ACCESS_REFUSED;
    }
    const u32 head = dreq_get_head();
    const bool head_list = dreq_head_type() == DREQ_TYPE_LIST;
    const bool group = sreq_group_or_link_usable() != 0;
    switch (dreq_get_state(head)) {
    case DREQ_RELEASE_PENDING:
    case DREQ_START_ABANDONED:
    case DREQ_LEAVING:
    case DREQ_RETURNING:
    case DREQ_FINISHED:
    case DREQ_FAILED:
        if (group || dreq_failed_for_good(head)) {
            return DREQ_ACCESS_REFUSED;  // a base that failed for good waits for no event
        }
        store_access(callback, asked, answer_on_scan);
        return DREQ_ACCESS_PENDING;
    case DREQ_QUEUED:
    case DREQ_STARTING:
    case DREQ_LOADED:  // waiting for its registration: the access waits as while starting
    case DREQ_SUSPENDED:
        if (group) {
            return DREQ_ACCESS_REFUSED;
        }
        store_access(callback, asked, answer_on_scan);
        if (head_list) {
            scan_post_access_channel(asked);
        }
        return DREQ_ACCESS_PENDING;
    case DREQ_ACTIVE:
        if (group) {
            if (!p25app_target_set()) {
                store_access(callback, asked, answer_on_scan);
                return DREQ_ACCESS_PENDING;
            }
        } else if (head_list) {
            store_access(callback, asked, answer_on_scan);
            scan_post_access_channel(asked);
            return DREQ_ACCESS_PENDING;
        }
        break;
    default:
        fatal(dreq_get_state(head), head, SYS_HERE());
    }
    if (asked == DREQ_NO_TARGET) {
        return DREQ_ACCESS_ON_CHANNEL;
    }
    return dreq_head_target() != asked ? DREQ_ACCESS_OTHER_CHANNEL : DREQ_ACCESS_ON_CHANNEL;
}

u32 sreq_request_data_access(DreqAccessFn callback) {
    return dreq_request_access(DREQ_NO_TARGET, callback, 1);
}

int dreq_complete_access(u32 answer, u16 channel) {
    if (!g_access.pending) {
        return 1;
    }
    if (answer == DREQ_ACCESS_SCAN_RESUMED && !g_access.answer_on_scan) {
        return 0;
    }
    g_access.pending = 0;
    const DreqAccessFn callback = g_access.callback;
    if (callback == nullptr) {
        return 1;
    }
    g_access.callback = nullptr;
    const bool matches = channel == g_access.channel || g_access.channel == DREQ_NO_TARGET;
    callback(matches ? answer : DREQ_ACCESS_OTHER_CHANNEL);
    return 1;
}

int dreq_access_waiting(void) { return g_access.pending; }
u16 dreq_access_channel(void) { return g_access.channel; }

void sreq_post_scan_request(void) {
    if (dreq_complete_access(DREQ_ACCESS_SCAN_RESUMED, DREQ_NO_TARGET) != 1) {
        return;
    }
    if (dreq_head_type() == DREQ_TYPE_LIST && !scanst_list_usable(dreq_head_target())) {
        alignas(8) u8 m[8] = {};
        const TaskMessage head{8, CP_MSG_RESUME_SCAN, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m));
    }
}

namespace {
// The completion a kind-4 event waits for, by slot; called once the slot is empty.
void (*g_event_done[DREQ_SLOTS])(void) = {};
}  // namespace

void dreq_client_reset(void) {
    g_current_target = DREQ_NO_TARGET;
    g_last_client_target = 0;
    g_access = {};
    for (PendingRelease &p : g_release) {
        p = {};
    }
    for (auto &done : g_event_done) {
        done = nullptr;
    }
}

// The serial data session of the serial command interface is a session of its own that no
// part of the radio services keeps: it is never established, so it is idle and takes no record
// (the serial command interface then ends its request itself).
u32 sreq_serial_session_ready(void) { return 0; }
u32 sreq_serial_session_idle(void) { return 1; }
u32 sreq_serial_session_start(u8, u32, u32, const u8 *, const ServiceOps *) { return 1; }

namespace {

void event_released(u32 slot, u32, u32, void *) {
    if (slot >= DREQ_SLOTS) {
        return;
    }
    void (*done)(void) = g_event_done[slot];
    g_event_done[slot] = nullptr;
    if (done != nullptr) {
        done();
    }
}
}  // namespace

// An event for the data request in slot id: a release on the owner's behalf (kind 3 without a
// completion, kind 4 with one, called once the request is gone). Kind 5 and any other kind are
// not taken, nor is an id that holds no client request.
u32 sreq_post_data_event(u32 id, u32 kind, u32 value, void (*done)(void)) {
    if (kind != DREQ_EVENT_RELEASE && kind != DREQ_EVENT_RELEASE_DONE) {
        return 0;
    }
    const bool with_done = kind == DREQ_EVENT_RELEASE_DONE;
    if (dreq_post_release(id, value, 0, with_done ? event_released : nullptr, nullptr) == 0) {
        return 0;
    }
    g_event_done[id] = with_done ? done : nullptr;
    return 1;
}

// No data-session hook is registered by any part of the radio, and the data state follows the
// data request machine's own changes: the update has nothing to do.
void sreq_data_session_update(void) {}

void sreq_data_selection(u32 *kind, u16 *value, u8 *flag) {
    DataRequestStatus s{};
    *kind = 0;
    *value = 0xFFFF;
    *flag = 0;
    if (sreq_get_data_status(&s) == 0) {
        return;
    }
    *kind = s.target_state;
    *value = s.target_state == 2 ? sreq_get_selected_value() : s.target;
    *flag = s.target_state == 2 && sreq_get_confirmed_flag() != 0 ? 1 : 0;
}

u32 sreq_data_access(u8 *access_flag, u8 *status_flag) {
    DataRequestStatus s{};
    if (sreq_get_data_status(&s) == 0) {
        return 0u;
    }
    *access_flag = s.option != 0 ? 1 : 0;
    *status_flag = s.list;
    return 1u;
}
