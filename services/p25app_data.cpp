// services/p25app_data.cpp
#include "services/p25app_data.h"

#include <cstring>

#include "BaseLibrary/random.h"
#include "callctl/chan_ctx.h"
#include "callctl/cp_job.h"
#include "callctl/scan_list.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/services/scanp25.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/home_sel.h"
#include "services/ids_group.h"
#include "services/mfra.h"
#include "services/p25app.h"
#include "services/p25app_hold.h"
#include "services/p25app_ready.h"
#include "services/p25app_reg.h"
#include "services/p25app_regroup.h"
#include "services/p25app_slots.h"
#include "services/scan_state.h"
#include "services/sreq_dmode.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kFieldFixedMember = 0x11009;
constexpr u32 kFieldSelectionMode = 0x1100A;
constexpr u32 kFieldClassOneOk = 0x1101A;
constexpr u32 kFieldClassTwoOk = 0x1101B;
constexpr u32 kFieldReturn = 0x1101C;
constexpr u32 kFieldDwell = 0x11105;
constexpr u32 kFieldPendingOnly = 0x1C814;
constexpr u32 kFieldRxFrequency = 0x10510;
constexpr u32 kFieldChannelType = 0x10511;
constexpr u32 kFieldChannelKind = 0x10513;
constexpr s16 kTakeLevel = -469;  // a level at least this takes a member whatever its result
constexpr u32 kSelectDelayBelowMs = 250;
constexpr u32 kFailNoList = 10;
constexpr u32 kReportKind = 4;

DataModeState g;
u32 g_call_service = P25APP_CALL_SERVICE_NONE;

void radio_granted_posted(void) { p25app_data_radio_granted(); }
void radio_withdrawn_posted(void) { p25app_data_radio_withdrawn(); }
void radio_refused_posted(void) { p25app_data_radio_refused(); }
DsvcClient g_radio{radio_granted_posted, radio_withdrawn_posted, radio_refused_posted, 0, 0xFF};

u32 cfg(u32 field, u16 instance, u8 bits) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, bits, false, false);
}

void clear_record(void) {
    const u32 dwell = g.dwell_ms;
    g = DataModeState{};
    g.member_under_test = P25APP_DATA_NONE;
    g.selected = P25APP_DATA_NONE;
    g.candidate = P25APP_DATA_NONE;
    g.requested = P25APP_DATA_NONE;
    g.dwell_ms = dwell;
}

bool in_states(u32 lo, u32 hi) { return g.state >= lo && g.state <= hi; }
bool trunked(u16 member) { return member != P25APP_DATA_NONE && cfg_entry_is_type_3(member); }
bool confirmed(void) { return sreq_get_confirmed_flag() != 0; }

u32 class_of_bits(u32 bits) {
    if ((bits & 1) != 0) {
        return 15;
    }
    return (bits & 2) != 0 ? 14 : 12;
}

void release_radio(void) { dsvc_post_client_release(&g_radio); }

// Listening again. timed: the next check after the dwell time (the machine found nothing to do
// now); else as soon as the system is idle (after entry and after a hold).
void listen(bool timed);

// ---- the periodic check ---------------------------------------------------------------------------

void check_posted(void *) { p25app_data_check(); }
void check_expired(void) { msg_post_call(TASK_PERS, check_posted); }

void check_cancel(void) {
    if (g.check_timer != nullptr) {
        tmr_delete(&g.check_timer);
    }
}

// timed: on the timer with the dwell time; else as soon as the system is idle.
void check_schedule(bool timed) {
    if (!timed) {
        task_call_when_idle(check_posted, nullptr);
        return;
    }
    if (g.check_timer == nullptr) {
        g.check_timer = tmr_create_callback(check_expired);
    }
    tmr_start(g.check_timer, g.dwell_ms);
}

// ---- hooks of the application ---------------------------------------------------------------------

void hook_change(void) { p25app_data_on_change(); }
void hook_member(void) { p25app_data_on_member_change(scan_get_current_channel()); }
void hook_enter(void) {
    g.entered_by_hook = 1;
    p25app_data_wake_handler();
}
void hook_exit(void) {
    g.entered_by_hook = 0;
    p25app_hold_stop_if_active();
}

// ---- the measuring walk ---------------------------------------------------------------------------

struct JobResult {
    u16 member;
    u8 result;
    s16 level;
};
void job_result_posted(void *payload) {
    JobResult r;
    std::memcpy(&r, payload, sizeof r);
    p25app_data_measurement_result(r.member, r.result, r.level);
}
// Call control's answer (CP task).
void job_done(u32 context, u32, u8 result, s16 level) {
    const JobResult r{static_cast<u16>(context), result, level};
    void *p = msg_alloc_call(TASK_PERS, job_result_posted, sizeof r);
    std::memcpy(p, &r, sizeof r);
    msg_post(TASK_PERS);
}

void request_access(void) {
    g.state = P25APP_DATA_ACCESS_REQUESTED;
    release_radio();
    check_cancel();
    ++g.attempts;
    p25app_daccess_request(1, g.candidate != P25APP_DATA_NONE ? g.candidate : g.member_under_test);
}

void candidate_step(void) {
    if (g.state != P25APP_DATA_MEASURING) {
        return;
    }
    g.member_under_test = P25APP_DATA_NONE;
    if (g.candidate == P25APP_DATA_NONE || trunked(g.candidate)) {
        listen(true);
        return;
    }
    request_access();
}

void take_member(void) {
    if (!in_states(P25APP_DATA_LISTENING, P25APP_DATA_MEASURING)) {
        return;
    }
    if (g.candidate != P25APP_DATA_NONE) {
        g.member_under_test = P25APP_DATA_NONE;
        if (trunked(g.candidate)) {
            listen(true);
            return;
        }
    }
    if (g.wake != 0) {
        const u32 cls = scan_channel_priority(g.member_under_test);
        const u16 chosen = sreq_get_selected_value();
        const bool confirmed_first =
            confirmed() && chosen != 0xFFFF && (scan_channel_priority(chosen) & 1) != 0;
        if ((cls & 1) == 0 && !((cls & 2) != 0 && confirmed_first)) {
            listen(true);
            return;
        }
    }
    request_access();
}

// The next conventional member from the cursor (wrapping once), the scan's current channel at
// most once per walk; 0xFFFF when the list has none.
u16 next_member(void) {
    const u16 count = scan_entry_count();
    const u16 current = scan_get_current_channel();
    bool current_seen = false;
    for (u16 step = 0; step < count; ++step) {
        u16 position = static_cast<u16>(g.cursor_position + step);
        if (position >= count) {
            position = static_cast<u16>(position - count);
            g.cursor_wrapped = 1;
        }
        u16 cursor = 0;
        u16 member = scan_first_entry_channel(&cursor);
        for (u16 i = 0; i < position && member != 0xFFFF; ++i) {
            member = scan_next_entry_channel(&cursor);
        }
        if (member == 0xFFFF || trunked(member)) {
            continue;
        }
        if (member == current) {
            if (current_seen) {
                continue;
            }
            current_seen = true;
        }
        g.cursor_position = static_cast<u16>(position + 1 >= count ? 0 : position + 1);
        return member;
    }
    return 0xFFFF;
}

void walk(void) {
    const u16 member = next_member();
    if (member == 0xFFFF) {
        g.member_under_test = P25APP_DATA_NONE;
        candidate_step();
        return;
    }
    g.member_under_test = member;
    CpJobDescriptor job{};
    job.frequency = cfg(kFieldRxFrequency, member, 32);
    job.channel_type = cfg(kFieldChannelType, member, 16);
    job.threshold_value = cfg(kFieldChannelKind, member, 16);
    job.callback = job_done;
    job.threshold_flag = 0;  // the level of the tuning, no threshold measurement
    job.dsp_flag = 1;
    job.threshold_kind = 2;
    job.context = member;
    p25app_submit_when_idle(job);
}

// ---- selections -----------------------------------------------------------------------------------

// The scan member of a talkgroup's group address; 0xFFFF when none.
u16 member_of(u16 talkgroup) {
    if (talkgroup == 0) {
        return 0xFFFF;
    }
    return p25app_recent_group_lookup(p25app_group_address_for(talkgroup));
}

void clear_fixed_wish(void) {
    g.requested = P25APP_DATA_NONE;
    g.fixed_flag = 0;
}

void select_data_group_later(void) {
    ids_select_group_address(p25app_data_group_address(), sys_random_below(kSelectDelayBelowMs));
}

void post_again(void) {
    g.selection_held = 0;
    if (g.requested != P25APP_DATA_NONE) {
        if (trunked(g.requested)) {
            g.selected = P25APP_DATA_NONE;
        }
        g.requested = P25APP_DATA_NONE;
    }
    bool override_cleared = false;
    const u16 override_tg = p25app_override();
    if (override_tg != 0) {
        if (g.selected != P25APP_DATA_NONE &&
            mfra_group_address_of(g.selected).talkgroup != override_tg) {
            g.selected = P25APP_DATA_NONE;
        }
        p25app_set_override(0);
        override_cleared = true;
        select_data_group_later();
    }
    if (scanp25_count() != 0 && g.wake == 0) {
        p25rx_set_monitored_group(0);
        if (in_states(P25APP_DATA_LISTENING, P25APP_DATA_MEASURING) && !override_cleared &&
            g.fixed_flag == 0 && !p25app_link_status_set() &&
            ids_get_pending_talkgroup() != p25app_data_group_address().talkgroup) {
            select_data_group_later();
        }
    }
    clear_fixed_wish();
}

}  // namespace

DataModeState &p25app_data_state(void) { return g; }
bool p25app_data_active(void) { return g.active != 0; }
const DsvcClient &p25app_data_radio_client(void) { return g_radio; }

// ---- entry and leave ------------------------------------------------------------------------------

void p25app_data_mode_enter(u16 record, u16 option, u8 wake, u32, u32) {
    if (g.state != P25APP_DATA_IDLE) {
        return;
    }
    clear_record();
    g.state = P25APP_DATA_ENTERING;
    g.active = 1;
    p25app_data_register_access();
    scanp25_build(record, option);
    const u16 members = scan_entry_count();
    if (members <= 1) {
        sreq_data_mode_failed(record, kFailNoList);
        evlog_record(P25APP_DATA_EVLOG_NO_LIST, SYS_HERE(), record, members);
        p25app_data_mode_leave_mode();
        return;
    }
    g.record_index = record;
    g.wake = wake != 0 ? 1 : 0;
    g.fixed_member = cfg(kFieldFixedMember, record, 16);
    g.selection_mode = cfg(kFieldSelectionMode, record, 16);
    g.return_flag = cfg(kFieldReturn, record, 8) != 0 ? 1 : 0;
    if (g.dwell_ms == 0) {
        g.dwell_ms = cfg(kFieldDwell, record, 32);
        if (g.dwell_ms == 0) {
            g.dwell_ms = P25APP_DATA_DEFAULT_DWELL_MS;  // a check every tick would hold the task
        }
    }
    p25app_add_hook(1, hook_member);
    p25app_add_hook(0, hook_change);
    p25app_add_hook(2, hook_enter);
    p25app_add_hook(3, hook_exit);
    sreq_data_mode_active(record, option);
    p25app_refresh_selection();
    if (g.wake != 0) {
        msg_post_call(TASK_PERS, [](void *) { p25app_data_wake_handler(); });
    }
    if (p25app_data_channel_usable() == 0) {
        p25app_post_rxgate(1);
    }
    p25app_data_listen();
}

void p25app_start_trunked_list(u16 list, u16 second, u32 flag) {
    p25app_data_mode_enter(list, second, flag != 0 ? 1 : 0, 0, 0);
}

int p25app_target_set(void) {
    p25app_refresh_selection();
    return p25app_data_talkgroup() != P25APP_DATA_NONE ? 1 : 0;
}

void p25app_data_mode_leave_mode(void) {
    const u16 record = g.record_index;
    g.state = P25APP_DATA_LEAVING;
    g.active = 0;
    p25rx_set_monitored_group(0);
    g.selected = P25APP_DATA_NONE;
    g.candidate = P25APP_DATA_NONE;
    // The hooks were added by posted calls: their removal is posted behind them.
    msg_post_call(TASK_PERS, [](void *) {
        p25app_remove_hook(hook_member);
        p25app_remove_hook(hook_change);
        p25app_remove_hook(hook_enter);
        p25app_remove_hook(hook_exit);
    });
    release_radio();
    if (confirmed()) {
        clear_fixed_wish();
    }
    sreq_data_mode_left(record, 0);
    g.call_pending = 0;
    scanp25_destroy();
    check_cancel();
    p25app_delay_stop();
    p25app_data_mode_leave();
    g.state = P25APP_DATA_IDLE;
    p25app_post_rxgate(0);
    p25app_regroup_reevaluate();
}

void p25app_data_call_ended(void) {
    switch (g.state) {
    case P25APP_DATA_ACCESS_REQUESTED:
        g.call_pending = 1;
        return;
    case P25APP_DATA_HOLD_ENDING:
        g.state = P25APP_DATA_CALL_ENDING;
        g.call_pending = 1;
        p25app_hold_stop_if_active();
        return;
    default:
        p25app_data_mode_leave_mode();
        return;
    }
}

void p25app_data_wake_handler(void) {
    if (g.active != 0) {
        g.wake = 1;
        p25app_data_reselect();
    }
}

// ---- listening, the radio and the measurements ------------------------------------------------------

namespace {
void listen(bool timed) {
    if (g.active == 0) {
        return;
    }
    g.state = P25APP_DATA_LISTENING;
    release_radio();
    if (g.call_pending != 0) {
        g.call_pending = 0;
        p25app_data_mode_leave_mode();
        return;
    }
    const u16 current = scan_get_current_channel();
    const u16 notified = sreq_get_notified_value();
    if (current == 0xFFFF) {
        // The scan lost its list under us: nothing to hand over.
        evlog_record(P25APP_DATA_EVLOG_NO_CURRENT, SYS_HERE(), g.state, notified);
    } else if (notified != 0xFFFF && current != notified) {
        sreq_note_member(current);
    }
    if (g.candidate != P25APP_DATA_NONE && g.attempts == 0) {
        p25app_data_reselect();
        if (g.state != P25APP_DATA_LISTENING) {
            return;
        }
    }
    check_schedule(timed || p25app_data_channel_usable() != 0);
}
}  // namespace

void p25app_data_listen(void) { listen(false); }

void p25app_data_check(void) {
    if (g.state != P25APP_DATA_LISTENING) {
        return;
    }
    if (p25app_data_idle() != 0) {
        g.state = P25APP_DATA_REQUESTING_RADIO;
        dsvc_post_client_request(&g_radio, P25APP_DATA_RADIO_PRIORITY);
        return;
    }
    listen(true);  // busy: look again after the dwell time
}

void p25app_data_radio_granted(void) {
    if (g.state != P25APP_DATA_REQUESTING_RADIO) {
        if (g.state != P25APP_DATA_MEASURING) {
            release_radio();
        }
        return;
    }
    g.state = P25APP_DATA_MEASURING;
    if (p25app_data_idle() == 0 || (!ids_on_control_channel() && !p25app_link_status_set() &&
                                    p25app_data_channel_usable() != 0)) {
        candidate_step();
        return;
    }
    walk();
}

void p25app_data_radio_withdrawn(void) {
    if (g.state != P25APP_DATA_MEASURING) {
        release_radio();
    }
}

void p25app_data_radio_refused(void) {
    release_radio();
    if (g.state == P25APP_DATA_REQUESTING_RADIO) {
        listen(true);
    }
}

void p25app_data_measurement_result(u16 member, u8 result, s16 level) {
    if (member != g.member_under_test) {
        evlog_record(P25APP_DATA_EVLOG_OTHER_MEMBER, SYS_HERE(), member, g.member_under_test);
    }
    if (g.state != P25APP_DATA_MEASURING) {
        return;  // left the walk meanwhile
    }
    const s16 threshold = cfg_entry_level(member);
    if ((result != 0 && level > threshold) || (result != 1 && level >= kTakeLevel)) {
        take_member();
        return;
    }
    candidate_step();
}

void p25app_data_activity(u16 channel, s16 level) {
    if (g.state != P25APP_DATA_LISTENING && g.state != P25APP_DATA_REQUESTING_RADIO) {
        return;
    }
    if (p25app_data_idle() == 0) {
        return;
    }
    g.member_under_test = channel;
    if (level > cfg_entry_level(channel)) {
        take_member();
    }
}

void p25app_data_access_result(u32) {
    if (g.state == P25APP_DATA_ACCESS_REQUESTED) {
        listen(true);
    }
}

void p25app_data_hold_ending(void) {
    if (g.state != P25APP_DATA_ACCESS_REQUESTED) {
        p25app_daccess_release();  // granted after the mode moved on
        return;
    }
    g.attempts = 0;
    g.state = P25APP_DATA_HOLD_ENDING;
    p25app_hold_start();
}

void p25app_data_hold_finished(void) {
    if (g.state != P25APP_DATA_HOLD_ENDING && g.state != P25APP_DATA_CALL_ENDING) {
        return;
    }
    g.state = P25APP_DATA_RESUMING;
    p25app_data_mode_leave();
    if (g.selection_held != 0) {
        p25app_data_finish_selection();
    }
    if (confirmed()) {
        clear_fixed_wish();
    } else {
        const u16 current = scan_get_current_channel();
        if (current != 0xFFFF) {
            chan_apply_channel(current, 1);
        }
    }
    p25app_data_listen();
}

// ---- re-evaluation and selection ------------------------------------------------------------------

void p25app_data_reselect(void) {
    p25app_hold_set_used(1);
    const u16 talkgroup = p25app_data_talkgroup();
    const bool on_trunked_network = chan_get_network_type() == 3;
    switch (g.state) {
    case P25APP_DATA_LISTENING:
        if (trunked(talkgroup)) {
            p25app_data_post_selection(talkgroup, 0);
            p25app_hold_set_used(0);
            g.candidate = on_trunked_network ? P25APP_DATA_NONE : talkgroup;
        } else if (talkgroup != P25APP_DATA_NONE) {
            g.candidate = talkgroup;
            request_access();
        }
        return;
    case P25APP_DATA_REQUESTING_RADIO:
        if (talkgroup == P25APP_DATA_NONE) {
            return;
        }
        if (!trunked(talkgroup)) {
            g.candidate = talkgroup;
            request_access();
        } else {
            p25app_data_post_selection(talkgroup, 0);
            p25app_hold_set_used(0);
            g.candidate = on_trunked_network ? P25APP_DATA_NONE : talkgroup;
            listen(true);
        }
        return;
    case P25APP_DATA_MEASURING:
    case P25APP_DATA_ACCESS_REQUESTED: g.candidate = talkgroup; return;
    case P25APP_DATA_HOLD_ENDING:
        if (p25app_daccess_channel() == talkgroup) {
            g.candidate = P25APP_DATA_NONE;
            if (p25app_hold_used() != 0) {
                p25app_data_post_selection(p25app_daccess_channel(), 1);
            } else if (p25app_hold_state() <= P25APP_HOLD_RESUME_PENDING) {
                p25app_hold_stop_if_active();
                msg_post_call(TASK_PERS, [](void *) { p25app_data_reselect(); });
            }
        } else {
            g.candidate = talkgroup;
            p25app_hold_stop_if_active();
        }
        return;
    default: return;
    }
}

u32 p25app_data_reselect_check(void) {
    p25app_data_reselect();
    return g.candidate == P25APP_DATA_NONE ? 1 : 0;
}

void p25app_data_post_selection(u16 member, u8 flag) {
    g.selection_held = 1;
    sreq_post_selection(member, p25app_selection_class(member), flag,
                        g.requested == P25APP_DATA_NONE ? 1 : 0);
}

void p25app_data_select(u16 talkgroup, u8 posted) {
    if (g.active == 0) {
        if (talkgroup != 0 && p25app_data_group_is_own_or_all(talkgroup) != 0) {
            p25app_set_override(talkgroup);
        }
        return;
    }
    if (talkgroup == 0) {
        g.requested = chan_get_profile();
    }
    if (!in_states(P25APP_DATA_LISTENING, P25APP_DATA_ACCESS_REQUESTED)) {
        return;
    }
    if (posted == 0) {
        const u16 data_talkgroup = p25app_data_talkgroup();
        if (!trunked(data_talkgroup)) {
            g.selection_held = 1;
            p25app_data_reselect();
        } else {
            p25app_data_post_selection(data_talkgroup, 0);
        }
        return;
    }
    if (g.requested != P25APP_DATA_NONE) {
        if (!trunked(g.requested) && scan_contains(g.requested) == 0) {
            // A selection the record cannot carry: recorded and not posted.
            evlog_record(P25APP_DATA_EVLOG_NOT_LISTED, SYS_HERE(), g.requested, g.record_index);
            return;
        }
        p25app_data_post_selection(g.requested, posted);
        return;
    }
    if (p25app_data_group_is_own_or_all(talkgroup) != 0) {
        p25app_set_override(talkgroup);
    }
    u16 member = member_of(talkgroup);
    const bool key = p25app_regroup_is_key(talkgroup) != 0;
    if (member == 0xFFFF) {
        const u16 override_tg = p25app_override();
        if ((override_tg != 0 && (override_tg == talkgroup ||
                                  override_tg == p25app_regroup_effective_group(talkgroup))) ||
            (key && talkgroup == p25app_regroup_key_for_unit())) {
            member = p25app_recent_group_lookup(p25app_get_affiliated_group_address());
            if (member == 0xFFFF) {
                const u16 profile = chan_get_profile();
                member = trunked(profile) ? profile : 0xFFFF;
            }
        } else if (key) {
            const u16 data_key = p25app_regroup_key_of_member(mfra_group_address_of(p25app_data_talkgroup()).talkgroup);
            member = talkgroup == data_key ? g.selected : member_of(p25app_regroup_effective_group(talkgroup));
        }
    }
    if (member == 0xFFFF) {
        if (!key && !(talkgroup == p25app_get_affiliated_talkgroup() && p25app_registration_needed())) {
            p25app_data_mode_leave();
        }
        return;
    }
    p25app_data_post_selection(member, 1);
}

void p25app_data_finish_selection(void) {
    g.selected = P25APP_DATA_NONE;
    p25app_delay_stop();
    p25app_data_mode_leave();
    g.selection_finished = 1;
    if (in_states(P25APP_DATA_ACCESS_REQUESTED, P25APP_DATA_RESUMING)) {
        p25app_hold_stop_if_active();
        return;
    }
    post_again();
}

void p25app_data_report(void) {
    if (g.active == 0) {
        sreq_report_data_reason(kReportKind, 0, 0, 0);
        return;
    }
    for (;;) {
        u32 reason = 0;
        if (g.entered_by_hook != 0) {
            reason = 3;
        } else if (g.fixed_flag != 0) {
            reason = 7;
        } else if (g.requested != P25APP_DATA_NONE) {
            p25app_data_finish_selection();
            return;
        } else if (p25app_override() != 0) {
            reason = 9;
        } else {
            const u32 cls = g.selected != P25APP_DATA_NONE ? scan_channel_priority(g.selected) : 0;
            if ((cls & 4) != 0) {
                reason = 6;
            } else if (((cls & 1) != 0 && cfg(kFieldClassOneOk, g.record_index, 8) == 0) ||
                       ((cls & 2) != 0 && cfg(kFieldClassTwoOk, g.record_index, 8) == 0)) {
                reason = 5;
            } else if (scan_entry_count() <= 1) {
                reason = 4;
            } else if (trunked(g.selected) && cfg_list_usable_member_count(g.record_index) <= 1) {
                reason = 9;
            } else if (g.selection_mode == 0 && g.selected != P25APP_DATA_NONE &&
                       g.selected == p25app_data_fixed_talkgroup()) {
                reason = 9;
            }
        }
        if (reason != 0) {
            sreq_report_data_reason(kReportKind, reason, 0, 0);
            return;
        }
        const u16 data_tg = mfra_group_address_of(p25app_data_talkgroup()).talkgroup;
        u16 key = p25app_regroup_key_of_member(data_tg);
        if (key == 0 && p25app_regroup_is_key(data_tg) != 0) {
            key = data_tg;
        }
        if (key != 0) {
            p25app_regroup_set_data_mark(key);
            p25app_data_finish_selection();
            return;
        }
        if (g.selected == P25APP_DATA_NONE) {
            p25app_data_finish_selection();
            return;
        }
        const u16 removed = g.selected;
        if (scan_remove_entry(removed) == 0) {
            evlog_record(P25APP_DATA_EVLOG_REMOVE_FAILED, SYS_HERE(), removed, 0);
            p25app_data_finish_selection();
            return;
        }
        scanp25_remove(removed);
        g.selected = P25APP_DATA_NONE;
    }
}

// ---- the call service -----------------------------------------------------------------------------

u32 p25app_data_call_service(void) { return g_call_service; }
void p25app_data_set_call_service(u32 slot) { g_call_service = slot; }
void p25app_data_mode_leave(void) {
    if (g_call_service != P25APP_CALL_SERVICE_NONE) {
        const u32 slot = g_call_service;
        g_call_service = P25APP_CALL_SERVICE_NONE;
        p25app_slot_end(slot, 0);
    }
}

u32 p25app_data_requested_set(void) { return g.requested != P25APP_DATA_NONE ? 1 : 0; }
u32 p25app_data_wake(void) { return g.wake; }

u32 p25app_data_group_is_own(u16 talkgroup) {
    if (talkgroup == 0) {
        return 0;
    }
    return talkgroup == p25app_get_secondary_group() || talkgroup == p25app_get_group_hint() ? 1 : 0;
}

u32 p25app_data_group_is_own_or_all(u16 talkgroup) {
    return talkgroup == 0xFFFF || p25app_data_group_is_own(talkgroup) != 0 ? 1 : 0;
}

u32 p25app_data_group_is_local(u16 talkgroup) {
    if (talkgroup == 0) {
        return 0;
    }
    return p25app_data_group_is_own(talkgroup) != 0 || talkgroup == p25app_get_affiliated_talkgroup() ||
                   talkgroup == p25app_override()
               ? 1
               : 0;
}

u32 p25app_data_group_class(u16 talkgroup) {
    if (p25app_regroup_is_key(talkgroup) != 0) {
        return class_of_bits(p25app_regroup_flags_of(talkgroup));
    }
    if (p25app_data_group_is_own(talkgroup) != 0 ||
        (talkgroup != 0 && talkgroup == p25app_override())) {
        return 11;
    }
    if (talkgroup == 0xFFFF) {
        return 18;
    }
    if (g.active == 0 || scanp25_count() == 0) {
        return 12;
    }
    return class_of_bits(scanp25_member_priority(p25app_group_address_for(talkgroup)));
}

u32 p25app_data_accepts_group(u16 talkgroup) {
    if (talkgroup == 0) {
        return 0;
    }
    const u16 pending = ids_get_pending_talkgroup();
    if (g.active == 0) {
        if (p25app_use_assigned_id()) {
            return p25app_regroup_is_key(talkgroup) != 0 || p25app_data_group_is_local(talkgroup) != 0;
        }
        if (talkgroup == 0xFFFF) {
            return 1;
        }
        if (cfg(kFieldPendingOnly, chan_get_network_index(), 8) != 0) {
            return talkgroup == pending ? 1 : 0;
        }
        return talkgroup == pending || p25app_data_group_is_local(talkgroup) != 0 ? 1 : 0;
    }
    if (g.state == P25APP_DATA_MEASURING) {
        return 0;
    }
    if (g.state >= P25APP_DATA_ACCESS_REQUESTED && g.state <= P25APP_DATA_RESUMING) {
        return talkgroup == 0xFFFF || talkgroup == pending ? 1 : 0;
    }
    if (p25app_regroup_is_key(talkgroup) != 0 && p25app_regroup_data_mark(talkgroup) != 0) {
        return 0;
    }
    const u32 cls = p25app_data_group_class(talkgroup);
    return cls == 14 || cls == 15 || p25app_data_group_is_own_or_all(talkgroup) != 0 ||
                   p25app_regroup_is_key(talkgroup) != 0 || p25app_data_group_is_local(talkgroup) != 0
               ? 1
               : 0;
}

void p25app_data_post_monitored(u16 talkgroup) {
    p25rx_set_monitored_group(p25app_data_accepts_group(talkgroup) != 0 ? talkgroup : 0);
}

void p25app_data_reset_for_tests(void) {
    check_cancel();
    g.dwell_ms = 0;
    clear_record();
    g_call_service = P25APP_CALL_SERVICE_NONE;
    g_radio.slot = 0xFF;
}
