// services/p25app_data.cpp
#include "services/p25app_data.h"

#include "callctl/chan_ctx.h"
#include "callctl/scan_list.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/services/scanp25.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "services/ids_group.h"
#include "services/p25app_ready.h"
#include "services/p25app_reg.h"
#include "services/p25app_regroup.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kFieldFixedMember = 0x11009;
constexpr u32 kFieldSelectionMode = 0x1100A;
constexpr u32 kFieldReturn = 0x1101C;
constexpr u32 kFieldDwell = 0x11105;
constexpr u32 kFieldPendingOnly = 0x1C814;
constexpr s16 kTakeLevel = -469;  // a level at least this takes a member whatever its result

DataModeState g;
u32 g_call_service = P25APP_CALL_SERVICE_NONE;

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

u32 class_of_bits(u32 bits) {
    if ((bits & 1) != 0) {
        return 15;
    }
    return (bits & 2) != 0 ? 14 : 12;
}

// The access request on the member (or the candidate): the scan hold takes over once the
// channel is granted.
void request_access(void) {
    g.state = P25APP_DATA_ACCESS_REQUESTED;
    ++g.attempts;
}

void candidate_step(void) {
    g.member_under_test = P25APP_DATA_NONE;
    if (g.candidate == P25APP_DATA_NONE || cfg_entry_is_type_3(g.candidate)) {
        p25app_data_listen();
        return;
    }
    request_access();
}

void take_member(void) {
    if (g.candidate != P25APP_DATA_NONE) {
        g.member_under_test = P25APP_DATA_NONE;
        if (cfg_entry_is_type_3(g.candidate)) {
            p25app_data_listen();
            return;
        }
    }
    if (g.wake != 0 && (scan_channel_priority(g.member_under_test) & 1) == 0) {
        p25app_data_listen();
        return;
    }
    request_access();
}

}  // namespace

DataModeState &p25app_data_state(void) { return g; }
bool p25app_data_active(void) { return g.active != 0; }

void p25app_data_mode_enter(u16 record, u16 option, u8 wake, u32, u32) {
    if (g.state != P25APP_DATA_IDLE) {
        return;
    }
    clear_record();
    g.state = P25APP_DATA_ENTERING;
    g.active = 1;
    scanp25_build(record, option);
    const u16 members = scan_entry_count();
    if (members <= 1) {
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
    }
    g.state = P25APP_DATA_LISTENING;
}

void p25app_data_mode_leave_mode(void) {
    g.state = P25APP_DATA_LEAVING;
    g.active = 0;
    p25rx_set_monitored_group(0);
    g.selected = P25APP_DATA_NONE;
    g.candidate = P25APP_DATA_NONE;
    g.call_pending = 0;
    scanp25_destroy();
    if (g.check_timer != nullptr) {
        tmr_delete(&g.check_timer);
    }
    p25app_delay_stop();
    p25app_data_mode_leave();
    g.state = P25APP_DATA_IDLE;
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
        return;
    default:
        p25app_data_mode_leave_mode();
        return;
    }
}

void p25app_data_wake_handler(void) {
    if (g.active != 0) {
        g.wake = 1;
    }
}

void p25app_data_listen(void) {
    if (g.active == 0) {
        return;
    }
    g.state = P25APP_DATA_LISTENING;
    if (g.call_pending != 0) {
        g.call_pending = 0;
        p25app_data_mode_leave_mode();
    }
}

void p25app_data_measurement_result(u16 member, u8 result, s16 level) {
    if (member != g.member_under_test) {
        evlog_record(P25APP_DATA_EVLOG_OTHER_MEMBER, SYS_HERE(), member, g.member_under_test);
    }
    const s16 threshold = cfg_entry_level(member);
    if ((result != 0 && level > threshold) || (result != 1 && level >= kTakeLevel)) {
        take_member();
        return;
    }
    if (g.state == P25APP_DATA_MEASURING) {
        candidate_step();
    }
}

void p25app_data_activity(u16 channel, s16 level) {
    if (g.state != P25APP_DATA_LISTENING && g.state != P25APP_DATA_REQUESTING_RADIO) {
        return;
    }
    g.member_under_test = channel;
    if (level > cfg_entry_level(channel)) {
        take_member();
    }
}

u32 p25app_data_call_service(void) { return g_call_service; }
void p25app_data_set_call_service(u32 slot) { g_call_service = slot; }
void p25app_data_mode_leave(void) { g_call_service = P25APP_CALL_SERVICE_NONE; }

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
    if (g.check_timer != nullptr) {
        tmr_delete(&g.check_timer);
    }
    g.dwell_ms = 0;
    clear_record();
    g_call_service = P25APP_CALL_SERVICE_NONE;
}
