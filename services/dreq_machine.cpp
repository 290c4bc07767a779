// services/dreq_machine.cpp
#include "services/dreq_machine.h"

#include "board/platform_table.h"
#include "callctl/chan_change.h"
#include "callctl/chan_ctx.h"
#include "features/feat_selection.h"
#include "features/signalling/systab.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/chan_notify.h"
#include "services/dreq_client.h"
#include "services/dreq_queue.h"
#include "services/scan_state.h"
#include "services/sreq.h"
#include "services/svc_glue.h"
#include "services/svcg.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

// The state of a slot, 0 for none (index 5) as for an empty slot.
u32 state_of(u32 index) { return index < DREQ_SLOTS ? dreq_get_state(index) : DREQ_NONE_STATE; }

void wrong_state(u32 index, const void *pc) {
    evlog_record(DREQ_EVLOG_WRONG_STATE, pc, index, state_of(index));
}

// The channel of a channel-list entry; reading it with database 1 closed is an impossible state.
u16 entry_channel(u16 entry) {
    if (entry == DREQ_NO_TARGET) {
        return DREQ_NO_TARGET;
    }
    if (!db_is_open(1)) {
        fatal(1, entry, SYS_HERE());
    }
    return cfg_entry_channel(entry);
}

// The first usable member of a list, or second when it has none.
u16 list_first_member(u16 list, u16 second) {
    u16 member = second;
    if (!cfg_list_first_usable_member(list, &member)) {
        member = second;
    }
    return member;
}

void send_byte_to_cp(MessageId id) { msg_send_byte(TASK_CP, id, 0); }

// Channel changes, one at a time. The channel context carries out one change and takes a second
// ordinary one only as a fault of ours, while the chain can move on before a change completes (a
// request pushed down is released at once, a newcomer arrives): a change asked for while another
// runs waits here and is asked for when the running one completes, in the order they came.
struct ChangeAsk {
    u32 kind;
    ChanChangeDoneFn done;
    u32 flag;
    u16 channel;
};
constexpr u32 CHANGES_WAITING_MAX = DREQ_SLOTS;
struct ChangeGate {
    bool running = false;
    u32 leaving = DREQ_NONE;  // the request whose change away runs
    ChangeAsk waiting[CHANGES_WAITING_MAX]{};
    u32 count = 0;
};
ChangeGate g_changes;

void ask_change(u32 kind, ChanChangeDoneFn done, u32 flag, u16 channel) {
    if (g_changes.running) {
        if (g_changes.count == CHANGES_WAITING_MAX) {
            fatal(g_changes.count, kind, SYS_HERE());  // more changes than requests: ours
        }
        g_changes.waiting[g_changes.count++] = ChangeAsk{kind, done, flag, channel};
        return;
    }
    g_changes.running = true;
    chan_change_request(kind, done, flag, channel);
}

void after_return_step(void);

// A change completed: the next waiting one is asked for.
void change_completed(void) {
    g_changes.running = false;
    if (g_changes.count == 0) {
        return;
    }
    const ChangeAsk next = g_changes.waiting[0];
    for (u32 i = 1; i < g_changes.count; ++i) {
        g_changes.waiting[i - 1] = g_changes.waiting[i];
    }
    --g_changes.count;
    ask_change(next.kind, next.done, next.flag, next.channel);
}

// The channel a type 0 request loads: flag 1 when client word 2 is 0.
void load_entry_channel(u32 index, u16 channel) {
    dreq_send_load_channel(channel, dreq_get_word2(index) == 0 ? 1 : 0,
                           dreq_get_channel_option(index));
}

void clear_active_if(u32 index) {
    if (dreq_get_active() == index) {
        dreq_set_active(DREQ_NONE);
    }
}

// Removes a request that has ended and forgets the indexes that named it.
void remove_request(u32 index) {
    clear_active_if(index);
    if (dreq_get_return_index() == index) {
        dreq_set_return_index(DREQ_NONE);
    }
    if (dreq_get_starting() == index) {
        dreq_set_starting(DREQ_NONE);
    }
    dreq_remove(index);
}

// The first request with the base marker from the head down; DREQ_NONE when the chain holds none.
u32 base_or_none(void) {
    u32 i = dreq_get_head();
    for (u32 steps = 0; steps < DREQ_SLOTS && i < DREQ_SLOTS; ++steps) {
        if (dreq_is_base(i)) {
            return i;
        }
        i = dreq_get_next(i);
    }
    return DREQ_NONE;
}

bool base_present(void) { return base_or_none() != DREQ_NONE; }

// The base request, which a request leaving the chain goes back to: fatal when there is none.
u32 find_base(void) {
    const u32 base = base_or_none();
    if (base == DREQ_NONE) {
        fatal(0, 0, SYS_HERE());
    }
    return base;
}

// The channel the radio goes back to: the base request's.
u16 base_channel(u32 base) {
    const u16 target = dreq_get_target(base);
    if (dreq_get_type(base) == DREQ_TYPE_LIST) {
        return scanst_list_usable(target) ? list_first_member(target, dreq_get_target2(base))
                                          : dreq_get_target2(base);
    }
    return entry_channel(target);
}

bool list_usable(u32 index) { return scanst_list_usable(dreq_get_target(index)) != 0; }

// A type 1 request that goes back through call control's list commands.
bool list_leaves_by_command(u32 index) {
    return dreq_get_type(index) == DREQ_TYPE_LIST &&
           (dreq_list_mode_is_1(index) || (dreq_list_mode_is_0(index) && !list_usable(index)));
}

void request_return(u32 index, u16 channel, u32 flag) {
    dreq_set_return_index(index);
    ask_change(CHAN_CHANGE_ORDINARY, dreq_returned_completion, flag, channel);
}

}  // namespace

// ---- submit -----------------------------------------------------------------------------------

int dreq_submit(DataRequest *record, u32 *out) {
    if (out != nullptr) {
        *out = DREQ_NONE;
    }
    if (record == nullptr) {
        return DREQ_REFUSED;
    }
    record->started_reported = 0;
    if (record->base == 0 && !base_present()) {
        evlog_record_input(DREQ_EVLOG_NO_BASE, SYS_HERE(), record->priority, record->type);
        mem_free(record);
        return DREQ_REFUSED;
    }
    int result;
    if (dreq_head_present() && record->priority < dreq_head_priority()) {
        if (record->no_wait == 1) {
            mem_free(record);
            return DREQ_REFUSED;
        }
        result = DREQ_QUEUED_BELOW;
    } else {
        if (dreq_channel_busy()) {
            mem_free(record);
            return DREQ_REFUSED;
        }
        result = DREQ_QUEUED_HEAD;
    }
    const bool was_empty = !dreq_head_present();
    const u32 index = dreq_insert(record);
    if (index == DREQ_NONE) {  // all five slots taken: the chain is as it was
        mem_free(record);
        return DREQ_REFUSED;
    }
    dreq_set_state(index, DREQ_QUEUED);
    if (out != nullptr) {
        *out = index;
    }
    const bool is_head = dreq_get_head() == index;
    const u32 n = dreq_get_next(index);
    if (n == DREQ_NONE) {
        if (is_head && was_empty) {
            if (dreq_get_active() != DREQ_NONE) {
                fatal(0, dreq_get_active(), SYS_HERE());
            }
            dreq_try_start_head();
        }
        return result;
    }
    if ((dreq_is_base(index) && dreq_is_base(n)) || (dreq_is_no_wait(n) && dreq_is_client(n))) {
        dreq_set_linked(n, index);
        if (dreq_get_state(n) == DREQ_LEAVING) {
            dreq_on_left(n);
        }
        dreq_release(n);
        return result;
    }
    u16 channel = 0;
    u32 list_flag = 0;
    switch (dreq_get_type(index)) {
    case DREQ_TYPE_LIST:
        if (list_usable(index)) {
            channel = dreq_get_target2(index);
        } else {
            list_flag = 1;
        }
        break;
    case DREQ_TYPE_CHANNEL: {
        const u16 target = dreq_get_target(index);
        channel = target == DREQ_NO_TARGET ? 0 : entry_channel(target);
        break;
    }
    default:
        break;
    }
    if (dreq_get_type(n) == DREQ_TYPE_LIST && list_usable(n) &&
        chan_change_needed(CHAN_CHANGE_ORDINARY, channel, list_flag)) {
        const u32 network_type = chan_get_network_type();
        const bool trunked = network_type == 3 &&
                             chan_trunked_change_ok(CHAN_CHANGE_ORDINARY, channel, list_flag);
        const bool conventional = (network_type <= 2 || network_type == 6) && list_flag == 1;
        if (trunked || conventional) {
            scan_call_conflict_current(board_local_platform(), board_local_sub_id());
            return result;
        }
    }
    if (is_head) {
        dreq_preempt(n);
    }
    return result;
}

// ---- start ------------------------------------------------------------------------------------

void dreq_start(u32 index) {
    dreq_set_state(index, DREQ_STARTING);
    dreq_count_attempt(index);
    dreq_set_starting(index);
    if (dreq_get_active() != DREQ_NONE) {
        fatal(0, dreq_get_active(), SYS_HERE());
    }
    dreq_set_active(index);
    const u16 target = dreq_get_target(index);
    switch (dreq_get_type(index)) {
    case DREQ_TYPE_CHANNEL:
        systab_post_tonesq_force_engage();
        if (target == DREQ_NO_TARGET) {
            dreq_send_load_none();
            dreq_run_starting();
        } else {
            load_entry_channel(index, entry_channel(target));
        }
        break;
    case DREQ_TYPE_LIST:
        dreq_set_list_wait(0);
        if (!dreq_was_interrupted(index)) {
            dreq_start_list(target, dreq_get_target2(index));
            systab_post_tonesq_force_engage();
        } else if (list_usable(index)) {
            const u16 channel = list_first_member(target, dreq_get_target2(index));
            systab_post_tonesq_force_engage();
            load_entry_channel(index, channel);
        } else {
            send_byte_to_cp(CP_MSG_STOP_LIST);
        }
        break;
    case DREQ_TYPE_FOLLOW:
        if (target != DREQ_NO_TARGET) {
            dreq_run_starting();
        } else if (dreq_get_list_wait() && scan_get_second_flag()) {
            dreq_run_starting();
        } else if (sreq_notified_state_on()) {
            if (!scanst_first_item_usable(scan_get_current_list()) || !scanst_home_list_usable()) {
                scan_post_list_select(DREQ_NO_TARGET);
            }
            dreq_set_list_wait(1);
        } else {
            dreq_on_start_failed(DREQ_FAIL_NO_SCAN);
        }
        break;
    default:
        break;
    }
}

void dreq_start_head(void) {
    if (!dreq_head_present()) {
        return;
    }
    const u32 head = dreq_get_head();
    switch (dreq_get_state(head)) {
    case DREQ_QUEUED:
    case DREQ_SUSPENDED:
    case DREQ_FAILED:
        dreq_start(head);
        break;
    case DREQ_LOADED:
    case DREQ_RELEASE_PENDING:
    case DREQ_START_ABANDONED:
    case DREQ_LEAVING:
    case DREQ_FINISHED:
        wrong_state(head, SYS_HERE());
        break;
    default:
        break;
    }
}

void dreq_try_start_head(void) {
    if (dreq_get_active() != DREQ_NONE || !dreq_head_present()) {
        return;
    }
    if (dreq_head_is_base() && dreq_get_return_index() != DREQ_NONE) {
        return;
    }
    dreq_start_head();
}

// ---- outcomes of a start ----------------------------------------------------------------------

void dreq_on_channel_loaded(u32 index) {
    switch (state_of(index)) {
    case DREQ_STARTING:
        dreq_set_state(index, DREQ_LOADED);
        break;
    case DREQ_NONE_STATE:
    case DREQ_ACTIVE:
        break;
    default:
        wrong_state(index, SYS_HERE());
        break;
    }
}

void dreq_on_start_confirmed(u32 index) {
    switch (state_of(index)) {
    case DREQ_LOADED:
        dreq_activate(index);
        break;
    case DREQ_NONE_STATE:
    case DREQ_ACTIVE:
        break;
    default:
        wrong_state(index, SYS_HERE());
        break;
    }
}

void dreq_run_starting(void) {
    const u32 s = dreq_get_starting();
    switch (state_of(s)) {
    case DREQ_STARTING:
    case DREQ_LOADED:
        dreq_activate(s);
        break;
    case DREQ_RELEASE_PENDING:
        dreq_leave(s);
        break;
    case DREQ_START_ABANDONED:
        dreq_suspend(s);
        break;
    case DREQ_FAILED:
        // A retry (it is still the active request), or a failed base that was let go and starts
        // again on this channel event. Another request owning the channel leaves it failed.
        if (dreq_get_active() == s) {
            dreq_set_active(DREQ_NONE);
        }
        if (dreq_get_active() == DREQ_NONE) {
            dreq_start(s);
        } else {
            wrong_state(s, SYS_HERE());
        }
        break;
    case DREQ_NONE_STATE:
    case DREQ_ACTIVE:
        break;
    default:
        wrong_state(s, SYS_HERE());
        break;
    }
}

void dreq_on_start_rejected(u32 index) {
    switch (state_of(index)) {
    case DREQ_LOADED:
        dreq_fail(index, DREQ_FAIL_REJECTED);
        break;
    case DREQ_NONE_STATE:
    case DREQ_ACTIVE:
        break;
    default:
        wrong_state(index, SYS_HERE());
        break;
    }
}

void dreq_on_start_failed(u32 reason) {
    const u32 s = dreq_get_starting();
    switch (state_of(s)) {
    case DREQ_STARTING:
    case DREQ_LOADED:
        dreq_fail(s, reason);
        break;
    default:
        wrong_state(s, SYS_HERE());
        break;
    }
}

// ---- fail -------------------------------------------------------------------------------------

void dreq_fail(u32 index, u32 reason) {
    dreq_set_state(index, DREQ_FAILED);
    if (reason == DREQ_FAIL_LOAD_RETRY && !dreq_attempts_used_up(index)) {
        return;  // the next dreq_run_starting starts it again
    }
    const u32 word1 = dreq_get_word1(index);
    const u32 word2 = dreq_get_word2(index);
    const DreqFailedFn failed = dreq_get_failed_hook(index);
    if (dreq_get_head() == index && dreq_get_next(index) == DREQ_NONE) {
        // Only the base is left. It stays in the chain, failed: the home has no other selection
        // to fall back to, so its client is told and the next channel event starts it again.
        // Until then no channel access can be given: one waiting for it is refused now, and
        // one asked meanwhile is refused at once (dreq_request_access).
        clear_active_if(index);
        dreq_set_failed_for_good(index);
        if (reason != DREQ_FAIL_LOAD_ONLY) {
            evlog_record(DREQ_EVLOG_NO_FALLBACK, SYS_HERE(), index, reason);
            if (failed != nullptr) {
                failed(index, reason, word1, word2);
            }
        }
        dreq_complete_access(DREQ_ACCESS_REFUSED, DREQ_NO_TARGET);
    } else {
        remove_request(index);
        dreq_try_start_head();
        if (failed != nullptr) {
            failed(index, reason, word1, word2);
        }
        dreq_run_pending_release();  // a release that waited for the slot is done with it
    }
    sreq_end_active_on_event(DREQ_SREQ_EVENT_FAILED);
}

// ---- activate ---------------------------------------------------------------------------------

void dreq_activate(u32 index) {
    dreq_set_state(index, DREQ_ACTIVE);
    dreq_clear_attempts(index);
    const DataRequestOps *ops = dreq_get_ops(index);
    const u32 word1 = dreq_get_word1(index);
    const u32 word2 = dreq_get_word2(index);
    const bool interrupted = dreq_was_interrupted(index) != 0;
    if (ops != nullptr) {
        if (!dreq_started_reported(index)) {
            scan_clear_call_conflict();
            dreq_set_started_reported(index);
            if (ops->started != nullptr) {
                ops->started(index, word1, word2);
            }
        }
        if (interrupted && ops->resumed != nullptr) {
            ops->resumed(index, word1, 5);
        }
    }
    const u32 type = dreq_get_type(index);
    const u16 target = dreq_get_target(index);
    if (interrupted) {
        dreq_clear_interrupted(index);
        if (dreq_is_base(index) && type == DREQ_TYPE_CHANNEL) {
            svcg_on_activation();
        }
    } else if (dreq_is_base(index)) {
        u32 activity = 0;
        if (type == DREQ_TYPE_LIST) {
            activity = 2;
        } else if (type == DREQ_TYPE_CHANNEL && target != DREQ_NO_TARGET) {
            activity = !cfg_entry_is_type_3(target) && cfg_channel_is_simplex(target) ? 1 : 0;
        }
        svcg_on_activity(activity);
    }
    if (type == DREQ_TYPE_LIST) {
        if (scanst_list_usable(target)) {
            dreq_complete_access(DREQ_ACCESS_REFUSED, DREQ_NO_TARGET);
        }
    } else if (type == DREQ_TYPE_CHANNEL) {
        svcc_data_channel_hook(target, dreq_is_client(index) ? 1 : 0);
        const u16 network = sreq_get_active_network();
        if (svcg_active_on_channel(network)) {
            svcg_start_on_channel(0, network);
        }
    }
    if (!dreq_get_first_activation()) {
        dreq_set_first_activation(1);
        scan_first_activation();
    }
    if (dreq_is_base(index)) {
        sreq_end_active_on_event(DREQ_SREQ_EVENT_BASE_ACTIVE);
    }
}

// ---- pushing down -----------------------------------------------------------------------------

void dreq_preempt(u32 index) {
    for (u32 steps = 0; steps < DREQ_SLOTS && index < DREQ_SLOTS; ++steps) {
        switch (dreq_get_state(index)) {
        case DREQ_QUEUED:
            index = dreq_get_next(index);
            continue;
        case DREQ_STARTING:
            dreq_set_state(index, DREQ_START_ABANDONED);
            dreq_clear_attempts(index);
            break;
        case DREQ_LOADED:
        case DREQ_ACTIVE:
        case DREQ_FAILED:
            dreq_suspend(index);
            break;
        case DREQ_SUSPENDED:
            // Already away from its channel: only the one still counted as active is let go.
            if (dreq_get_active() == index) {
                dreq_on_suspended(index);
            } else {
                dreq_try_start_head();
            }
            break;
        case DREQ_RETURNING:
            dreq_try_start_head();
            break;
        default:
            break;
        }
        return;
    }
}

void dreq_suspend(u32 index) {
    dreq_set_state(index, DREQ_LEAVING);
    dreq_mark_interrupted(index);
    const u16 head_target = dreq_head_target();
    if (dreq_get_type(index) == DREQ_TYPE_LIST) {
        if (list_usable(index)) {
            g_changes.leaving = index;
            ask_change(CHAN_CHANGE_SERVICE, dreq_left_completion, 0, head_target);
        } else {
            send_byte_to_cp(CP_MSG_LEAVE_LIST);
        }
        return;
    }
    if (chan_change_needed(CHAN_CHANGE_ORDINARY, head_target, 0)) {
        g_changes.leaving = index;
        ask_change(CHAN_CHANGE_ORDINARY, dreq_left_completion, 0, head_target);
    } else {
        dreq_on_left(index);
    }
}

void dreq_on_left(u32 index) {
    switch (state_of(index)) {
    case DREQ_LEAVING:
        dreq_on_suspended(index);
        break;
    case DREQ_NONE_STATE:
    case DREQ_FAILED:
        break;
    default:
        wrong_state(index, SYS_HERE());
        break;
    }
}

void dreq_on_head_left(void) {
    // The request that was pushed down, when it still waits for its change: the chain may have
    // moved while the change ran (the head released, the one below it another request).
    const u32 leaving = g_changes.leaving;
    g_changes.leaving = DREQ_NONE;
    if (leaving != DREQ_NONE && state_of(leaving) == DREQ_LEAVING) {
        dreq_on_left(leaving);
    } else if (leaving == DREQ_NONE && dreq_head_present()) {
        const u32 below = dreq_get_next(dreq_get_head());
        if (below != DREQ_NONE) {
            dreq_on_left(below);
        }
    }
    change_completed();
}

void dreq_on_suspended(u32 index) {
    dreq_set_state(index, DREQ_SUSPENDED);
    if (dreq_get_active() != index) {
        fatal(0, index, SYS_HERE());
    }
    dreq_set_active(DREQ_NONE);
    dreq_try_start_head();
}

// ---- ending -----------------------------------------------------------------------------------

void dreq_release(u32 index) {
    switch (state_of(index)) {
    case DREQ_QUEUED:
    case DREQ_LOADED:
        dreq_finish(index);
        break;
    case DREQ_STARTING:
    case DREQ_START_ABANDONED:
        dreq_set_state(index, DREQ_RELEASE_PENDING);
        break;
    case DREQ_ACTIVE:
    case DREQ_LEAVING:
    case DREQ_SUSPENDED:
    case DREQ_FAILED:
        dreq_leave(index);
        break;
    default:
        break;
    }
}

void dreq_leave(u32 index) {
    dreq_set_state(index, DREQ_RETURNING);
    const u32 base = find_base();
    const u16 home = base_channel(base);
    const u32 list_flag = dreq_get_type(base) == DREQ_TYPE_LIST && !list_usable(base) ? 1 : 0;
    if (list_leaves_by_command(index)) {
        request_return(index, home, list_flag);
        return;
    }
    clear_active_if(index);
    if (dreq_is_base(index)) {
        request_return(index, home, list_flag);
        return;
    }
    if (sreq_group_or_link_usable() || dreq_get_target(index) == DREQ_NO_TARGET ||
        dreq_get_type(index) != DREQ_TYPE_CHANNEL || !dreq_is_client(index)) {
        dreq_on_returned(index);
        return;
    }
    if (chan_change_needed(CHAN_CHANGE_ORDINARY, home, 0)) {
        request_return(index, home, 0);
    } else {
        dreq_on_returned(index);
    }
}

void dreq_after_return(void) {
    after_return_step();
    change_completed();
}

void dreq_changes_reset(void) { g_changes = ChangeGate{}; }

namespace {

void after_return_step(void) {
    const u32 r = dreq_get_return_index();
    if (r == DREQ_NONE) {
        return;
    }
    if (list_leaves_by_command(r)) {
        send_byte_to_cp(CP_MSG_RETURN_LIST);  // call control answers 0x0C19
    } else {
        // A list the scan engine keeps (or any other request) is back at once: the P25
        // application runs no list of its own to resume.
        dreq_on_returned(r);
    }
}

}  // namespace

void dreq_on_returned(u32 index) {
    switch (state_of(index)) {
    case DREQ_RETURNING:
        dreq_finish(index);
        break;
    case DREQ_NONE_STATE:
    case DREQ_FAILED:
        break;
    default:
        wrong_state(index, SYS_HERE());
        break;
    }
}

void dreq_finish(u32 index) {
    clear_active_if(index);
    if (dreq_get_return_index() == index) {
        dreq_set_return_index(DREQ_NONE);
    }
    dreq_stop_registration_wait();
    dreq_set_state(index, DREQ_FINISHED);
    u32 word1 = dreq_get_word1(index);
    u32 word2 = dreq_get_word2(index);
    DreqReleaseFn release = nullptr;
    void *argument = nullptr;
    DreqFinishedFn finished = nullptr;
    u32 x = word1;
    u32 y = 8;
    const bool pending = dreq_release_pending_for(index) != 0;
    if (pending) {
        dreq_take_pending_release(index, &word1, &word2, &release, &argument);
    } else {
        finished = dreq_get_finished_hook(index);
        const u32 linked = dreq_get_linked(index);
        if (linked != DREQ_NONE) {
            x = dreq_get_word1(linked);
            y = dreq_get_word2(linked);
        }
    }
    remove_request(index);
    dreq_try_start_head();
    if (pending) {
        if (release != nullptr) {
            release(index, word1, word2, argument);
        }
    } else if (finished != nullptr) {
        scan_clear_call_conflict();
        finished(index, word1, word2, x, y);
    }
}
