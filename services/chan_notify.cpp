// services/chan_notify.cpp
#include "services/chan_notify.h"

#include <cstring>

#include "callctl/chan_ctx.h"
#include "features/feat_flags.h"
#include "features/feat_curnet.h"
#include "features/feat_rxmode.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/dreq_client.h"
#include "services/dreq_machine.h"
#include "services/dreq_queue.h"
#include "services/home_sel.h"
#include "services/ids_secure.h"
#include "services/mfra.h"
#include "services/p25app_data.h"
#include "services/p25app_reg.h"
#include "services/p25app_regroup.h"
#include "services/scan_state.h"
#include "services/svc_glue.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

// The registration wait. The timer lives from the start of a wait to its end; each wait has its
// own generation, so an expiry posted just before the wait ended is recognised as stale.
struct RegistrationWait {
    u32 listener_slot;
    Timer *timer;
    u32 request_slot;
    u32 generation;
};
RegistrationWait g_wait = {0, nullptr, DREQ_NONE, 0};

// The wait ends when the registration is done (also when the affiliation completes it) or
// refused.
const RegistrationListener kListener = {
    [](u32 event, u32) { dreq_on_registration_event(event); },
    [](u32 event) {
        if (event == P25APP_AFF_AFFILIATED) {
            dreq_on_registration_event(P25APP_REG_REGISTERED);
        }
    },
    nullptr};

constexpr u32 LIST_FLAG_FIELD = 0x11003;  // database 1, record 16 (lists), field 3: one bit
constexpr u32 LIST_RECORD = 0x110FF;

template <typename T>
T body_at(const TaskMessage *m, u32 offset) {
    T v{};
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, sizeof v);
    return v;
}

template <typename T>
void put_at(u8 *m, u32 offset, T v) {
    std::memcpy(m + offset, &v, sizeof v);
}

bool long_enough(const TaskMessage *m, u32 length) {
    if (m->length >= length) {
        return true;
    }
    evlog_record(CHAN_NOTIFY_EVLOG_SHORT, SYS_HERE(), m->id, m->length);
    return false;
}

// A message of length bytes to a task: head, then the body the caller wrote from byte 8.
void send_built(u32 task, u8 *m, u16 length, MessageId id) {
    const TaskMessage head{length, id, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    msg_send_copy(task, reinterpret_cast<const TaskMessage *>(m));
}

void send_list_start(MessageId id, u16 list, u16 second) {
    alignas(8) u8 m[12] = {};
    put_at<u16>(m, 8, list);
    put_at<u16>(m, 10, second);
    send_built(TASK_CP, m, sizeof m, id);
}

u16 starting_target(void) {
    const u32 s = dreq_get_starting();
    return s < DREQ_SLOTS ? dreq_get_target(s) : DREQ_NO_TARGET;
}

void timeout_call(void *payload) {
    u32 generation = 0;
    std::memcpy(&generation, payload, sizeof generation);
    if (generation == g_wait.generation) {
        dreq_on_registration_timeout();
    }
}

// In the timer's alarm: only a deferred call to PERS.
void timer_expired(uintptr_t *arg) {
    const u32 generation = static_cast<u32>(*arg);
    void *p = msg_alloc_call(TASK_PERS, timeout_call, sizeof generation);
    std::memcpy(p, &generation, sizeof generation);
    msg_post(TASK_PERS);
}

void start_registration_wait(u32 slot) {
    dreq_stop_registration_wait();  // one wait at a time: its listener is given back first
    ++g_wait.generation;
    g_wait.request_slot = slot;
    g_wait.listener_slot = p25app_add_reg_listener(&kListener);
    g_wait.timer = tmr_create_callback_arg(timer_expired, g_wait.generation);
    tmr_start(g_wait.timer, DREQ_REGISTRATION_WAIT_MS);
}

void run_starting_call(void *) { dreq_run_starting(); }
void head_left_call(void *) { dreq_on_head_left(); }
void after_return_call(void *) { dreq_after_return(); }

}  // namespace

// ---- commands ---------------------------------------------------------------------------------

void dreq_send_load_channel(u16 channel, u8 flag, u8 option) {
    alignas(8) u8 m[12] = {};
    put_at<u16>(m, 8, channel);
    m[10] = flag;
    m[11] = option;
    send_built(TASK_CP, m, sizeof m, CP_MSG_LOAD_CHANNEL);
}

void dreq_send_load_none(void) {
    alignas(8) u8 m[12] = {};
    send_built(TASK_CP, m, sizeof m, CP_MSG_LOAD_NONE);
}

void dreq_send_home_report(u32 word1, u32 word2, u16 target, u8 flag) {
    alignas(8) u8 m[20] = {};
    put_at<u32>(m, 8, word1);
    put_at<u32>(m, 12, word2);
    put_at<u16>(m, 16, target);
    m[18] = flag;
    send_built(TASK_CP, m, sizeof m, CP_MSG_HOME_REPORT);
}

void dreq_start_list(u16 list, u16 second) {
    if (!db_is_open(1)) {
        fatal(1, list, SYS_HERE());
    }
    const bool flagged = list < db_record_count(nullptr, LIST_RECORD) &&
                         db_read_field(nullptr, LIST_FLAG_FIELD, list, 0, 1, false, false) != 0;
    const bool usable = scanst_list_usable(list) != 0;
    if (!usable && feat_rxmode_state() == 3) {
        feat_rxmode_release(0);
    }
    if (flagged || pmod_scan_override()) {
        if (usable) {
            dreq_set_current_target(second);
            p25app_start_trunked_list(list, second, 0);
        } else {
            send_list_start(CP_MSG_START_LIST_FLAGGED, list, second);
            if (dreq_access_waiting()) {
                scan_post_access_channel(dreq_access_channel());
            }
        }
    } else if (usable) {
        dreq_set_current_target(second);
        p25app_start_trunked_list(list, second, 1);
    } else {
        send_list_start(CP_MSG_START_LIST, list, second);
    }
}

// ---- notifications ----------------------------------------------------------------------------

void dreq_on_load_done(TaskMessage *) {
    // The P25 services follow the loaded channel: the regroup table's subscriptions and the
    // inhibit listener of the key erasure (once), the talkgroup assignment's network settings.
    p25app_regroup_subscribe();
    ids_selection_listen_inhibit();
    mfra_network_changed(chan_get_network_index());
    const u32 s = dreq_get_starting();
    // A request already active has had its channel applied: a later load it did not ask for
    // (call control moving to a channel of its own) leaves the channel context as call control
    // set it.
    if (s < DREQ_SLOTS && dreq_is_valid(s) && dreq_get_type(s) == DREQ_TYPE_CHANNEL &&
        dreq_get_state(s) != DREQ_ACTIVE) {
        const u16 target = dreq_get_target(s);
        chan_apply_and_select(target, target, dreq_is_base(s) ? 1 : 0,
                            sreq_notified_state_on() ? 1 : 0, sreq_get_confirmed_flag() ? 1 : 0,
                            1);
        if (p25app_registration_pending() && dreq_get_client_byte(s) != 0) {
            start_registration_wait(s);
            dreq_on_channel_loaded(s);
            return;
        }
    }
    const u16 target = starting_target();
    dreq_run_starting();
    dreq_complete_access(DREQ_ACCESS_ON_CHANNEL, target);
}

void dreq_on_load_failed(TaskMessage *message) {
    if (!long_enough(message, 12)) {
        return;
    }
    const u32 cause = body_at<u32>(message, 8);
    const u32 reason = cause == 0   ? DREQ_FAIL_LOAD_RETRY
                       : cause == 1 ? DREQ_FAIL_LOAD_ONLY
                                    : DREQ_FAIL_REJECTED;
    dreq_on_start_failed(reason);
    // A failed load with attempts left stays the active request: it is started again once this
    // message is done.
    const u32 s = dreq_get_starting();
    if (reason == DREQ_FAIL_LOAD_RETRY && s < DREQ_SLOTS && dreq_get_state(s) == DREQ_FAILED &&
        dreq_get_active() == s) {
        msg_post_call(TASK_PERS, run_starting_call);
    }
}

void dreq_on_list_started(TaskMessage *message) {
    if (!long_enough(message, 14)) {
        return;
    }
    const u16 list = body_at<u16>(message, 8);
    const u16 entry = body_at<u16>(message, 10);
    const u16 second = body_at<u16>(message, 12);
    sreq_set_selected_entry(entry);
    u16 type = 0xFFFF;
    const bool plain = cfg_list_type(list, &type) && type == 0;
    scan_set_notified_entry(second, plain ? 1 : 0);
    dreq_run_starting();
    if (feat_nv61_get()) {
        feat_nv61_set_on(0, 1, 0);
    }
    if (!scanst_list_usable(list)) {
        feat_rxmode_on_list(0);
    }
}

void dreq_on_list_failed(TaskMessage *message) {
    if (!long_enough(message, 16)) {
        return;
    }
    dreq_on_start_failed(body_at<u32>(message, 12));
}

void dreq_on_returned_home(TaskMessage *message) {
    const u32 s = scanst_current_slot();
    scanst_clear_on();
    if (s == DREQ_NONE) {
        evlog_record(CHAN_NOTIFY_EVLOG_NO_SLOT, SYS_HERE(), message->id, 0);
    } else {
        dreq_on_returned(s);
    }
    feat_rxmode_after_return();
}

void dreq_on_left_home(TaskMessage *message) {
    const u32 s = scanst_current_slot();
    if (s == DREQ_NONE) {
        evlog_record(CHAN_NOTIFY_EVLOG_NO_SLOT, SYS_HERE(), message->id, 0);
        return;
    }
    dreq_on_left(s);
}

void dreq_on_list_step(TaskMessage *) { dreq_run_starting(); }

void dreq_relay_link_report(TaskMessage *message) {
    if (!long_enough(message, 20)) {
        return;
    }
    const u32 node = body_at<u32>(message, 8);
    const u32 sub = body_at<u32>(message, 12);
    alignas(8) u8 m[20] = {};
    m[8] = static_cast<u8>(node);
    m[9] = static_cast<u8>(sub);
    put_at<u32>(m, 12, body_at<u16>(message, 16));
    m[16] = body_at<u8>(message, 18);
    m[17] = body_at<u8>(message, 19);
    m[18] = sub == 1 || sub == 5 ? 0 : 1;
    send_built(TASK_PERS, m, sizeof m, PERS_MSG_ENTRY_NAME_REPORT);
}

bool chan_notify_handle(TaskMessage *message) {
    switch (message->id) {
    case PERS_MSG_CHANNEL_LOADED:
        dreq_on_load_done(message);
        break;
    case PERS_MSG_LOAD_FAILED:
        dreq_on_load_failed(message);
        return true;
    case PERS_MSG_LIST_STARTED:
        dreq_on_list_started(message);
        break;
    case PERS_MSG_LIST_FAILED:
        dreq_on_list_failed(message);
        return true;
    case PERS_MSG_RETURNED:
        dreq_on_returned_home(message);
        break;
    case PERS_MSG_LEFT:
        dreq_on_left_home(message);
        break;
    case PERS_MSG_LIST_STEP:
        dreq_on_list_step(message);
        break;
    case PERS_MSG_LINK_REPORT:
        dreq_relay_link_report(message);
        return true;
    default:
        return false;
    }
    // A base left failed with nothing to fall back to starts again on the next channel event.
    dreq_finish_lone_base_start();
    return true;
}

// ---- the registration wait --------------------------------------------------------------------

void dreq_on_registration_event(u32 event) {
    if (!sreq_svc_link_ready()) {
        return;
    }
    const u32 s = dreq_get_starting();
    if (event == 0) {
        if (p25app_registration_pending()) {
            return;
        }
        const u16 target = dreq_get_target(s);
        dreq_stop_registration_wait();
        dreq_on_start_confirmed(s);
        dreq_complete_access(DREQ_ACCESS_ON_CHANNEL, target);
    } else if (event == 2) {
        dreq_stop_registration_wait();
        dreq_on_start_rejected(s);
    }
}

void dreq_on_registration_timeout(void) {
    if (!sreq_svc_link_ready()) {
        return;
    }
    dreq_stop_registration_wait();
    dreq_on_start_rejected(dreq_get_starting());
}

void dreq_stop_registration_wait(void) {
    if (g_wait.timer == nullptr) {
        return;
    }
    tmr_delete(&g_wait.timer);
    p25app_remove_reg_listener(g_wait.listener_slot);
    g_wait.request_slot = DREQ_NONE;
    ++g_wait.generation;
}

int sreq_svc_link_ready(void) {
    const u32 s = dreq_get_starting();
    return g_wait.timer != nullptr && g_wait.request_slot == s && s < DREQ_SLOTS &&
                   dreq_get_state(s) == DREQ_LOADED
               ? 1
               : 0;
}

void dreq_follow_announced_group(void) {
    const u16 second = scan_get_second_list();
    if (dreq_head_present() && dreq_head_type() == DREQ_TYPE_FOLLOW &&
        dreq_get_head() == dreq_get_starting()) {
        dreq_set_target(dreq_get_head(), second);
        dreq_run_starting();
    }
    dreq_complete_access(DREQ_ACCESS_ON_CHANNEL, second);
}

void dreq_finish_lone_base_start(void) {
    if (!dreq_head_present()) {
        return;
    }
    const u32 head = dreq_get_head();
    if (dreq_get_next(head) == DREQ_NONE && dreq_is_base(head) && dreq_get_starting() == head &&
        dreq_get_state(head) == DREQ_FAILED) {
        dreq_start_head();
    }
}

void dreq_left_completion(u32) { msg_post_call(TASK_PERS, head_left_call); }
void dreq_returned_completion(u32) { msg_post_call(TASK_PERS, after_return_call); }

void chan_notify_reset(void) { g_wait = {0, nullptr, DREQ_NONE, 0}; }
