// callctl/scan_timers.cpp: the scan engine's hang, priority-interval and settle timers and its
// priority look (declared in callctl/scan_engine.h).
#include <cstring>

#include "callctl/chan_record.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_job.h"
#include "callctl/feat_rxgate.h"
#include "callctl/scan_control.h"
#include "callctl/scan_engine.h"
#include "callctl/scan_engine_state.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/task.h"
#include "storage/config_get.h"

namespace {

constexpr u32 kHangFloorMs = 100;
constexpr u32 kGateSample = 17;
constexpr u32 kGateRefresh = 18;
constexpr s16 kUnthresholdedHit = -469;  // tenths of a dBm
constexpr u32 kFieldRxFrequency = 0x10510;
constexpr u32 kFieldChannelType = 0x10511;
constexpr u32 kFieldChannelKind = 0x10513;
constexpr u32 kSignallingKind6 = 6;
constexpr u32 kE5 = 5, kE19 = 19, kE27 = 27;

ScanEngine &e() { return scan_eng(); }

// Alarm context: marks and posts only.
void hang_expired(void) {
    e().hang_expired.store(1);
    e().hang_state = SCAN_TIMER_IDLE;
    if (e().paused == 0 && e().held == 0) {
        msg_send_byte(TASK_CP, SCAN_MSG_HANG_EXPIRED, 0);
    }
}
void interval_expired(void) {
    e().interval_expired.store(1);
    e().interval_state = SCAN_TIMER_IDLE;
    if (e().paused == 0 && e().transmit_busy == 0 && e().service_busy == 0) {
        msg_send_byte(TASK_CP, SCAN_MSG_INTERVAL_EXPIRED, 0);
    }
}
void settle_expired(void) {
    if (e().state == SCAN_S_SETTLING) {
        msg_send_byte(TASK_CP, SCAN_MSG_SETTLED, 0);
    }
}

void hang_start(u32 ms) {
    e().hang_state = SCAN_TIMER_RUNNING;
    e().hang_expired.store(0);
    tmr_start(e().hang_timer, ms < kHangFloorMs ? kHangFloorMs : ms);
}

bool same(const ScanMember &a, const ScanMember &b) { return scan_member_equal(a, b); }

bool walk_skips(const ScanMember &skip, u16 entry) { return entry == skip.entry; }

void submit_sample(u16 entry) {
    const u16 channel = scan_eng_entry_channel(entry);
    CpJobDescriptor d{};
    d.frequency = scan_list_field(kFieldRxFrequency, channel, 32);
    d.channel_type = scan_list_field(kFieldChannelType, channel, 8);
    d.threshold_value = scan_list_field(kFieldChannelKind, channel, 8);
    d.callback = scan_eng_sample_done;
    d.threshold_flag = 1;
    d.dsp_flag = 1;
    d.threshold_kind = 2;
    d.context = entry;
    cp_job_submit(&d);
}

void end_walk(void) {
    const ScanEngine &s = e();
    if (s.gate_at_look == 0 && cp_chanstate_get()->audio_state != 2 && s.look_skipped_stop == 0 &&
        s.look_started_empty == 0) {
        rf_sql_reapply(sess_get_rx_frequency(), sess_get_channel_mode());
        rf_sql_start();
        rf_sql_set_override_a(1);
        const ScanMember &stopped = s.state == SCAN_S_LOOK_REVERT ? s.revert : s.active;
        if (stopped.entry != SCAN_NO_ENTRY && scan_member_qualify(stopped) != 0) {
            subaud_rx_enable_forced();
        }
    }
    feat_rxgate_update(kGateRefresh);
    scan_eng_raise(kE27);
}

}  // namespace

void scan_timers_init(void) {
    if (e().hang_timer == nullptr) {
        e().hang_timer = tmr_create_callback(hang_expired);
        e().interval_timer = tmr_create_callback(interval_expired);
        e().settle_timer = tmr_create_callback(settle_expired);
    }
    e().hang_state = e().interval_state = SCAN_TIMER_IDLE;
}

// ---- hang timer ---------------------------------------------------------------------------------

void scan_hang_evaluate(void) {
    const ScanEngine &s = e();
    if (!s.initialised || s.state == SCAN_S_IDLE || s.paused != 0 ||
        (s.state != SCAN_S_STOPPED && s.state != SCAN_S_ON_REVERT)) {
        return;
    }
    const bool gate_ok =
        feat_rxgate_closed() != 0 || chan_get_current_signalling_class() == kSignallingKind6;
    if (!gate_ok || scan_is_busy() != 0 || s.service_busy != 0 || s.sweeping != 0 ||
        s.hang_suspended != 0) {
        return;
    }
    const u32 ms = scan_list_field(s.service_channel != 0 ? SCAN_F_HANG_SERVICE : SCAN_F_HANG,
                                   s.list_index, 16);
    const bool resting = (s.state == SCAN_S_STOPPED && same(s.current, s.active)) ||
                         (s.state == SCAN_S_ON_REVERT && same(s.revert, s.active_alt));
    if (resting && s.hang_state == SCAN_TIMER_PAUSED) {
        hang_start(s.hang_remaining_ms != 0 ? s.hang_remaining_ms : kHangFloorMs);
    } else if (resting && s.hang_state == SCAN_TIMER_RUNNING) {
        return;
    } else {
        hang_start(ms);
    }
}

void scan_hang_cancel(void) {
    if (e().hang_timer != nullptr) {
        (void)tmr_stop(e().hang_timer);
    }
    e().hang_state = SCAN_TIMER_IDLE;
    e().hang_remaining_ms = 0;
}

void scan_hang_pause(void) {
    if (e().hang_state != SCAN_TIMER_RUNNING) {
        return;
    }
    e().hang_remaining_ms = tmr_remaining_ms(e().hang_timer);
    (void)tmr_stop(e().hang_timer);
    e().hang_state = SCAN_TIMER_PAUSED;
}

u32 scan_hang_expired_take(void) { return e().hang_expired.exchange(0); }

void scan_on_hang_expired(void) {
    if (scan_hang_expired_take() != 0) {
        scan_eng_raise_deferrable(kE19);
    }
}

// ---- priority-interval timer --------------------------------------------------------------------

void scan_interval_start(u32 kind) {
    static constexpr u32 kFields[3] = {SCAN_F_INTERVAL_0, SCAN_F_INTERVAL_1, SCAN_F_INTERVAL_2};
    const u32 ms = scan_list_field(kFields[kind < 3 ? kind : 0], e().list_index, 16);
    e().interval_kind = kind;
    if (e().interval_state == SCAN_TIMER_PAUSED) {
        e().interval_remaining_ms = ms;
        return;
    }
    e().interval_expired.store(0);
    e().interval_state = SCAN_TIMER_RUNNING;
    tmr_start(e().interval_timer, ms);
}

void scan_interval_cancel(void) {
    if (e().interval_timer != nullptr) {
        (void)tmr_stop(e().interval_timer);
    }
    e().interval_state = SCAN_TIMER_IDLE;
    e().interval_expired.store(0);
}

void scan_interval_pause(void) {
    if (e().interval_state != SCAN_TIMER_RUNNING) {
        return;
    }
    e().interval_remaining_ms = tmr_remaining_ms(e().interval_timer);
    (void)tmr_stop(e().interval_timer);
    e().interval_state = SCAN_TIMER_PAUSED;
}

void scan_interval_resume(void) {
    if (e().interval_state != SCAN_TIMER_PAUSED) {
        return;
    }
    e().interval_state = SCAN_TIMER_RUNNING;
    tmr_start(e().interval_timer, e().interval_remaining_ms);
}

u32 scan_interval_idle(void) { return e().interval_state == SCAN_TIMER_IDLE ? 1 : 0; }
u32 scan_interval_kind(void) { return e().interval_kind; }
u32 scan_interval_expired_take(void) { return e().interval_expired.exchange(0); }

// ---- settle timer -------------------------------------------------------------------------------

void scan_settle_start(u32 ms) { tmr_start(e().settle_timer, ms); }

void scan_settle_cancel(void) {
    if (e().settle_timer != nullptr) {
        (void)tmr_stop(e().settle_timer);
    }
}

// ---- priority look ------------------------------------------------------------------------------

void scan_priority_look_step(u32 first) {
    ScanEngine &s = e();
    s.deferred_event = 0;
    u16 member;
    if (first != 0) {
        s.gate_at_look = feat_rxgate_closed() != 0 ? 1 : 0;
        s.sweep_gate_closed = s.gate_at_look;
        s.look_ran = 1;
        s.look_skipped_stop = 0;
        s.look_started_empty = s.network_hold;
        sess_modes_notify_active(0);
        member = s.network_hold != 0 ? SCAN_NO_ENTRY : scan_first_member(&s.member_cursor);
    } else {
        member = scan_next_member(&s.member_cursor);
    }
    s.sweeping = 0;
    const ScanMember &skip = s.state == SCAN_S_LOOK_REVERT ? s.revert : s.current;
    while (member != SCAN_NO_ENTRY) {
        if (!walk_skips(skip, member)) {
            submit_sample(member);
            feat_rxgate_update(kGateSample);
            s.sweeping = 1;
            s.look_in_flight = 1;
            return;
        }
        if (s.held == 0 || s.hang_expired.load() == 0) {
            if (first != 0) {
                s.look_skipped_stop = 1;
            }
            break;
        }
        member = scan_next_member(&s.member_cursor);
    }
    end_walk();
}

void scan_eng_sample_done(u32 context, u32 threshold_value, u8 result, s16 level) {
    alignas(8) u8 m[SCAN_SAMPLE_LENGTH] = {};
    *reinterpret_cast<TaskMessage *>(m) =
        TaskMessage{SCAN_SAMPLE_LENGTH, SCAN_MSG_SAMPLE, MSG_KIND_INLINE};
    const s32 wide = level;
    std::memcpy(m + 8, &context, 4);
    m[12] = result;
    std::memcpy(m + 16, &wide, 4);
    std::memcpy(m + 20, &threshold_value, 4);
    msg_send_copy(TASK_CP, reinterpret_cast<TaskMessage *>(m));
}

void scan_on_sample_result(const TaskMessage *message) {
    ScanEngine &s = e();
    s.look_in_flight = 0;
    if (s.state != SCAN_S_LOOK && s.state != SCAN_S_LOOK_REVERT) {
        s.deferred_event = 0;
        return;
    }
    if (s.deferred_event != 0) {
        const u32 event = s.deferred_event;
        s.deferred_event = 0;
        scan_eng_raise(event);
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    u32 entry;
    s32 level;
    u32 kind;
    std::memcpy(&entry, b + 8, 4);
    std::memcpy(&level, b + 16, 4);
    std::memcpy(&kind, b + 20, 4);
    const u8 result = b[12];
    const ScanMember &stopped = s.state == SCAN_S_LOOK_REVERT ? s.revert : s.active;
    const bool hit = (result != 0 && level > cfg_level_for_channel_kind(kind)) ||
                     (result == 0 && level >= kUnthresholdedHit) || scan_net_kind6(stopped.entry);
    if (hit) {
        scan_hang_pause();
        s.current.entry = static_cast<u16>(entry);
        scan_eng_raise(kE5);
        return;
    }
    scan_priority_look_step(0);
}
