// services/p25app_hold.cpp
#include "services/p25app_hold.h"

#include <cstring>

#include "callctl/chan_act.h"
#include "callctl/chan_seq.h"
#include "callctl/cp_task.h"
#include "callctl/feat_rxgate.h"
#include "callctl/p25sig_ops.h"
#include "callctl/scan_list.h"
#include "callctl/sess_mode.h"
#include "features/feat_status.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/services/scanp25.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/dreq_client.h"
#include "services/mfra.h"
#include "services/p25app_data.h"
#include "services/p25app_ready.h"
#include "services/p25app_regroup.h"
#include "services/scan_state.h"
#include "services/sreq_dmode.h"

namespace {

constexpr u32 kFieldHangOwn = 0x11004;
constexpr u32 kFieldHangReceived = 0x11005;
constexpr u32 kOverrideClass = 8;

struct Hold {
    u32 state = P25APP_HOLD_IDLE;
    u32 delay_ms = 0;
};
Hold h;

struct Access {
    const DataAccessClientOps *first = nullptr;
    const DataAccessClientOps *second = nullptr;
    u32 state = P25APP_DACCESS_IDLE;
    u32 token = P25APP_DACCESS_TOKEN_NONE;
    u16 channel = 0xFFFF;
};
Access a;

const DataAccessClientOps *current(void) { return a.second != nullptr ? a.second : a.first; }
void user_result(u32 busy, u32 code) {
    const DataAccessClientOps *u = current();
    if (u != nullptr && u->on_result != nullptr) {
        u->on_result(busy, code);
    }
}
void user_released(void) {
    const DataAccessClientOps *u = current();
    if (u != nullptr && u->on_released != nullptr) {
        u->on_released();
    }
}
void user_ended(u32 x, u32 y) {
    const DataAccessClientOps *u = current();
    if (u != nullptr && u->on_ended != nullptr) {
        u->on_ended(x, y);
    }
}
void access_idle(void) {
    a.state = P25APP_DACCESS_IDLE;
    a.token = P25APP_DACCESS_TOKEN_NONE;
}

bool in_states(u32 lo, u32 hi) {
    const u32 s = p25app_data_state().state;
    return s >= lo && s <= hi;
}
bool confirmed(void) { return sreq_get_confirmed_flag() != 0; }

// ---- the manager's answers (the data request ops) -------------------------------------------------

u32 code_of(u32 result) {
    switch (result) {
    case 2: return 1;
    case 3: case 4: return 0;
    case 5: case 7: return 2;
    default: return 3;
    }
}

void op_start(u32 token, u32, u32) {
    if (token != a.token) {
        evlog_record(P25APP_DACCESS_EVLOG_START_TOKEN, SYS_HERE(), token, a.token);
    }
    if (a.state == P25APP_DACCESS_REQUESTED) {
        a.state = P25APP_DACCESS_STARTED;
    } else {
        evlog_record(P25APP_DACCESS_EVLOG_STATE, SYS_HERE(), a.state, 1);
    }
    user_result(1, 0);
}

void op_complete(u32 token, u32 result, u32, u32) {
    if (token != a.token) {
        evlog_record(P25APP_DACCESS_EVLOG_COMPLETE_TOKEN, SYS_HERE(), token, a.token);
    }
    if (a.state == P25APP_DACCESS_REQUESTED) {
        access_idle();
    } else {
        evlog_record(P25APP_DACCESS_EVLOG_STATE, SYS_HERE(), a.state, 2);
    }
    user_result(0, code_of(result));
}

void op_end(u32 token, u32, u32, u32 x, u32 y) {
    if (token != a.token) {
        evlog_record(P25APP_DACCESS_EVLOG_END_TOKEN, SYS_HERE(), token, a.token);
    }
    if (a.state != P25APP_DACCESS_IDLE) {
        access_idle();
    } else {
        evlog_record(P25APP_DACCESS_EVLOG_STATE, SYS_HERE(), a.state, 3);
    }
    user_ended(x, y);
}

// start, complete, two empty entries, end.
const DataRequestOps kAccessOps = {op_start, op_complete, nullptr, nullptr, op_end};

void release_done(u32 token, u32, u32, void *) {
    if (token != a.token) {
        evlog_record(P25APP_DACCESS_EVLOG_RELEASE_TOKEN, SYS_HERE(), token, a.token);
    }
    if (a.state == P25APP_DACCESS_RELEASING) {
        access_idle();
    } else {
        evlog_record(P25APP_DACCESS_EVLOG_STATE, SYS_HERE(), a.state, 4);
    }
    user_released();
}

void access_done(u32 answer) {
    if (answer == DREQ_ACCESS_ON_CHANNEL) {
        a.state = P25APP_DACCESS_STARTED;
        user_result(1, 0);
    } else {
        a.state = P25APP_DACCESS_IDLE;
        user_result(0, 0);
    }
}

// ---- the data mode's own user (each answer posted to the PERS task) ----------------------------

struct ResultArgs {
    u32 busy;
    u32 code;
};
void own_result_run(void *payload) {
    ResultArgs r;
    std::memcpy(&r, payload, sizeof r);
    if (r.busy != 0) {
        p25app_data_hold_ending();
    } else {
        p25app_data_access_result(r.code);
    }
}
void own_result(u32 busy, u32 code) {
    const ResultArgs r{busy, code};
    void *p = msg_alloc_call(TASK_PERS, own_result_run, sizeof r);
    std::memcpy(p, &r, sizeof r);
    msg_post(TASK_PERS);
}
void own_released(void) {
    msg_post_call(TASK_PERS, [](void *) { p25app_hold_finish(); });
}
void own_ended(u32, u32) {
    msg_post_call(TASK_PERS, [](void *) { p25app_daccess_release(); });
}
const DataAccessClientOps kOwnUser = {own_result, own_released, own_ended};
bool g_own_registered = false;

// ---- the scan callback ----------------------------------------------------------------------------

void scan_callback_run(void *payload) {
    u8 value;
    std::memcpy(&value, payload, sizeof value);
    p25app_hold_scan_callback(value);
}
void scan_callback(const u8 *value) {
    void *p = msg_alloc_call(TASK_PERS, scan_callback_run, sizeof *value);
    std::memcpy(p, value, sizeof *value);
    msg_post(TASK_PERS);
}

}  // namespace

u32 p25app_selection_class(u16 channel) {
    const u16 talkgroup = mfra_group_address_of(channel).talkgroup;
    u32 cls;
    if (p25app_override() != 0 && talkgroup == p25app_override()) {
        cls = kOverrideClass;
    } else if (talkgroup != 0 && p25app_regroup_is_key(talkgroup) != 0) {
        cls = p25app_regroup_flags_of(talkgroup);
    } else {
        cls = scan_channel_priority(channel);
    }
    if ((cls & 1) != 0) {
        return 1;
    }
    if ((cls & 2) != 0) {
        return 2;
    }
    return (cls & 4) != 0 ? 3 : 0;
}

namespace {

// ---- measuring jobs (CP task) ---------------------------------------------------------------------

void submit_run(void *payload) {
    CpJobDescriptor job;
    std::memcpy(&job, payload, sizeof job);
    if (chan_is_change_active() != 0 || sess_mode_is_busy() != 0 || cp_p25sig_ops().hunt_searching() != 0) {
        // Call control is busy: the data mode hears at once that nothing was measured.
        if (job.callback != nullptr) {
            job.callback(job.context, job.threshold_value, 0, P25APP_DATA_BUSY_LEVEL);
        }
        return;
    }
    cp_job_submit(&job);
}

void rxgate_run(void *payload) {
    u8 value;
    std::memcpy(&value, payload, sizeof value);
    if (value != 0) {
        feat_rxgate_update(15);
        feat_rxgate_update(17);
    } else {
        feat_rxgate_update(18);
    }
}

}  // namespace

// ---- the scan hold --------------------------------------------------------------------------------

void p25app_hold_start(void) {
    if (h.state != P25APP_HOLD_IDLE) {
        fatal(P25APP_HOLD_FATAL_START, h.state, SYS_HERE());
    }
    h.state = P25APP_HOLD_HOLDING;
    p25app_post_rxgate(0);
    if (p25app_hold_channel_known() != 0) {
        p25app_data_select_channel(a.channel, 0);
    } else {
        chan_act_listener_set(scan_callback, 1);
        const ScanTuneBlock suspend{1, 1, 2, 1, 0, 1, 0, 0};
        chan_set_scan_state(suspend);
        chan_act_post_start();
    }
    h.delay_ms = P25APP_HOLD_FIRST_DELAY_MS;
    p25app_hold_arm();
}

void p25app_hold_arm(void) {
    h.state = P25APP_HOLD_RESUME_PENDING;
    if (p25app_delay_call(p25app_hold_check, h.delay_ms) == 2) {
        p25app_hold_resume();  // the delay timer serves another function
    }
}

void p25app_hold_check(void) {
    if (h.state != P25APP_HOLD_RESUME_PENDING || p25app_data_requested_set() != 0) {
        return;
    }
    if (feat_status_check() != 0 || (confirmed() && p25app_data_wake() != 0)) {
        if (p25app_delay_call(p25app_hold_check, p25app_hang_time(kFieldHangOwn)) != 2) {
            return;
        }
    }
    p25app_hold_resume();
}

void p25app_hold_resume(void) {
    h.state = P25APP_HOLD_RESUMED;
    if (p25app_data_channel_usable() == 0) {
        p25app_post_rxgate(1);
    }
    p25app_delay_stop();
    msg_send_byte(TASK_CP, CP_MSG_TX_ABORT, 0);
    p25app_daccess_release();
}

void p25app_hold_finish(void) {
    if (h.state != P25APP_HOLD_RESUMED) {
        evlog_record(P25APP_HOLD_EVLOG_FINISH, SYS_HERE(), h.state, 0);
        return;
    }
    p25app_hold_set_channel_known(0);
    h.state = P25APP_HOLD_IDLE;
    chan_set_scan_state(ScanTuneBlock{});
    chan_act_listener_remove(scan_callback);
    chan_act_post_start();
    p25app_data_hold_finished();
}

void p25app_hold_after_own(void) {
    if (h.state != P25APP_HOLD_RESUME_AFTER_RECEIVED && h.state != P25APP_HOLD_RESUME_PENDING) {
        return;
    }
    h.state = P25APP_HOLD_RESUME_AFTER_OWN;
    p25app_delay_stop();
    p25app_data_select_channel(a.channel, 0);
    h.delay_ms = p25app_hang_time(kFieldHangOwn);
}

void p25app_hold_after_received(void) {
    if (h.state != P25APP_HOLD_RESUME_AFTER_OWN && h.state != P25APP_HOLD_RESUME_PENDING) {
        return;
    }
    h.state = P25APP_HOLD_RESUME_AFTER_RECEIVED;
    p25app_delay_stop();
    p25app_data_select_channel(a.channel, 1);
    h.delay_ms = p25app_hang_time(kFieldHangReceived);
}

void p25app_hold_rearm(void) {
    if (h.state == P25APP_HOLD_RESUME_AFTER_RECEIVED) {
        p25app_hold_arm();
    } else if (h.state == P25APP_HOLD_RESUME_PENDING && p25app_hold_channel_known() == 0) {
        evlog_record(P25APP_HOLD_EVLOG_REARM, SYS_HERE(), h.state, 0);
    }
}

void p25app_hold_continue(void) {
    if (h.state == P25APP_HOLD_RESUME_AFTER_OWN) {
        p25app_hold_arm();
        sreq_scan_continue();
    }
}

void p25app_hold_stop_if_active(void) {
    if (h.state <= P25APP_HOLD_RESUME_PENDING) {
        p25app_hold_resume();
    }
}

void p25app_hold_scan_callback(u8 value) {
    if (value == 0) {
        p25app_hold_stop_if_active();
        return;
    }
    if (p25app_data_active()) {
        p25app_data_select_channel(a.channel, 1);
    }
}

void p25app_data_select_channel(u16 channel, u8 flag) {
    if (!p25app_data_active()) {
        return;
    }
    DataModeState &d = p25app_data_state();
    d.selected = channel;
    sreq_post_selection(channel, p25app_selection_class(channel), flag, d.requested == P25APP_DATA_NONE ? 1 : 0);
    p25app_hold_set_used(1);
}

u32 p25app_hold_state(void) { return h.state; }
u32 p25app_hold_delay_ms(void) { return h.delay_ms; }

// ---- the data-mode access client ------------------------------------------------------------------

void p25app_daccess_register(const DataAccessClientOps *ops) {
    if (ops == a.first || ops == a.second || (a.first != nullptr && a.second != nullptr)) {
        evlog_record(P25APP_DACCESS_EVLOG_USER, SYS_HERE(), ops == a.first ? 1 : 2, 0);
        return;
    }
    if (a.first == nullptr) {
        a.first = ops;
    } else {
        a.second = ops;
    }
}

void p25app_daccess_unregister(const DataAccessClientOps *ops) {
    if (ops == a.second) {
        a.second = nullptr;
    } else if (ops == a.first) {
        a.first = a.second;
        a.second = nullptr;
    }
}

void p25app_daccess_reset(void) {
    a.first = nullptr;
    a.second = nullptr;
    a.token = P25APP_DACCESS_TOKEN_NONE;
}

u32 p25app_daccess_request(u8 use_channel, u16 channel) {
    if (current() == nullptr) {
        evlog_record(P25APP_DACCESS_EVLOG_NO_USER, SYS_HERE(), channel, 0);
        return 0;
    }
    switch (a.state) {
    case P25APP_DACCESS_STARTED: user_result(1, 0); return 1;
    case P25APP_DACCESS_REQUESTED: return 0;
    default: break;
    }
    a.state = P25APP_DACCESS_REQUESTED;
    if (use_channel != 0) {
        a.channel = channel;
        u32 token = P25APP_DACCESS_TOKEN_NONE;
        if (sreq_queue_data_request(4, 2, 1, 0, &token, &kAccessOps, channel, 0, 0) == 2) {
            access_idle();
            user_result(0, 0);
            a.channel = 0xFFFF;
            return 0;
        }
        a.token = token;
        return 0;
    }
    const u32 r = sreq_request_data_access(access_done);
    if (r != DREQ_ACCESS_PENDING) {
        access_done(r);
    }
    return 0;
}

void p25app_daccess_release(void) {
    if (current() == nullptr) {
        evlog_record(P25APP_DACCESS_EVLOG_NO_USER_RELEASE, SYS_HERE(), a.state, 0);
        return;
    }
    if (a.state == P25APP_DACCESS_IDLE) {
        user_released();
        return;
    }
    if (a.state == P25APP_DACCESS_RELEASING) {
        return;
    }
    a.state = P25APP_DACCESS_RELEASING;
    a.channel = 0xFFFF;
    if (a.token == P25APP_DACCESS_TOKEN_NONE) {
        sreq_post_scan_request();
        access_idle();
        user_released();
        return;
    }
    if (sreq_release_data_request(a.token, 0, 0, release_done) == 0) {
        // The manager holds no request of ours: the access is over.
        access_idle();
        user_released();
    }
}

u16 p25app_daccess_channel(void) { return a.channel; }
u32 p25app_daccess_state(void) { return a.state; }
u32 p25app_daccess_token(void) { return a.token; }

void p25app_data_register_access(void) {
    if (!g_own_registered) {
        g_own_registered = true;
        p25app_daccess_register(&kOwnUser);
    }
}

// ---- data-mode events -----------------------------------------------------------------------------

u32 p25app_data_idle(void) {
    const DataModeState &d = p25app_data_state();
    if (d.wake != 0 || d.candidate != P25APP_DATA_NONE || p25app_delay_running()) {
        return 0;
    }
    return d.selection_held != 0 ? 0 : 1;
}

void p25app_data_on_change(void) {
    DataModeState &d = p25app_data_state();
    d.wake = 0;
    const bool cond = (d.selection_held == 0 || d.return_flag != 0) && confirmed();
    if (!cond) {
        return;
    }
    if (in_states(P25APP_DATA_LISTENING, P25APP_DATA_MEASURING)) {
        p25app_data_clear_fixed();
    } else if (in_states(P25APP_DATA_ACCESS_REQUESTED, P25APP_DATA_HOLD_ENDING)) {
        p25app_hold_stop_if_active();
    }
}

void p25app_data_clear_fixed(void) {
    DataModeState &d = p25app_data_state();
    d.requested = P25APP_DATA_NONE;
    d.fixed_flag = 0;
    sreq_clear_selection();
    sreq_scan_marker_clear();
    p25app_refresh_selection();
}

void p25app_data_on_member_change(u16 member) {
    p25app_recent_clear();
    DataModeState &d = p25app_data_state();
    if (d.state > P25APP_DATA_LEAVING) {
        evlog_record(P25APP_DATA_EVLOG_BAD_STATE, SYS_HERE(), d.state, 0);
        return;
    }
    if (!in_states(P25APP_DATA_LISTENING, P25APP_DATA_HOLD_ENDING)) {
        return;
    }
    d.selected = P25APP_DATA_NONE;
    d.candidate = P25APP_DATA_NONE;
    d.requested = P25APP_DATA_NONE;
    p25app_set_override(0);
    scanp25_member_changed(member);
    p25app_refresh_selection();
    p25app_data_mode_leave();
    p25app_delay_stop();
    if (in_states(P25APP_DATA_ACCESS_REQUESTED, P25APP_DATA_RESUMING)) {
        p25app_hold_stop_if_active();
    } else {
        sreq_note_member(member);
        if (confirmed()) {
            p25app_data_clear_fixed();
        }
    }
    if (d.wake != 0) {
        msg_post_call(TASK_PERS, [](void *) { p25app_data_wake_handler(); });
    }
}

u32 p25app_submit_when_idle(const CpJobDescriptor &job) {
    void *p = msg_alloc_call(TASK_CP, submit_run, sizeof job);
    std::memcpy(p, &job, sizeof job);
    msg_post(TASK_CP);
    return 1;
}

void p25app_post_rxgate(u8 value) {
    void *p = msg_alloc_call(TASK_CP, rxgate_run, sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(TASK_CP);
}

void p25app_hold_reset_for_tests(void) {
    h = Hold{};
    a = Access{};
    g_own_registered = false;
}
