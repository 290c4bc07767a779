// callctl/scan_engine.cpp
#include "callctl/scan_engine.h"

#include <new>

#include "callctl/chan_act.h"
#include "callctl/chan_record.h"
#include "callctl/chan_seq.h"
#include "callctl/feat_rxgate.h"
#include "callctl/scan_control.h"
#include "callctl/scan_engine_state.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "callctl/vote_body.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "storage/config_get.h"

namespace {

constexpr s8 __ = -1;  // ignored
constexpr s8 LG = -2;  // ignored and recorded
constexpr s8 FT = -3;  // impossible

// [state][event]: the next state, or one of the marks above.
constexpr s8 kTable[SCAN_STATES][SCAN_EVENTS] = {
    {__,  1, LG, LG, FT, FT, __, __, __, LG, LG, __, FT, FT, FT, FT, __, FT, FT, __, __, LG, LG, LG, LG, FT, FT, __, LG},  // S0
    {FT, FT,  3,  8, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT,  0, FT, FT, FT, FT, FT, FT},  // S1
    {LG, LG, __, __, FT, FT, __, __, __, __,  8, LG, FT, FT, FT, FT, __, FT, FT, __, __, 15,  0, __, __, FT, FT, LG, 18},  // S2
    {LG, LG, __,  8, FT, FT,  4, __, __,  8, LG, LG, FT, FT, FT, FT, __, FT, FT, __, __, __, 16, 17, 19, FT, FT, LG, 18},  // S3
    {LG, LG, __,  8, FT, FT, LG,  5,  7,  8, LG, LG, FT, FT, FT, FT, __, FT, FT, __, __, __,  0,  2, 19, FT, FT, LG, 18},  // S4
    {LG, LG, __,  5, FT, FT, __, __, __,  8, LG, __, FT, FT, FT, FT, __, FT, 12,  6, 13, __,  0,  2, 19, FT, FT, LG, 18},  // S5
    {FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT,  7, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT},  // S6
    {FT, FT, FT,  8, 10,  3, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT,  0, FT, 19, FT, FT, FT, FT},  // S7
    {LG, LG, __, LG, FT, FT, 10, __, __, __, LG, 12, FT, 10, FT, FT, __, FT,  8, 12, __, __, 16, 17, LG, FT, FT, LG, 18},  // S8
    {LG, LG, __,  8, FT, FT, 10, __, __, __, LG, 12, FT, FT, FT, FT, __, FT, FT, 12, __, __, 16, 17, LG, FT, FT, LG, 18},  // S9
    {LG, LG, __, 10, FT, FT, __, __, __,  8,  8, 12, FT, FT, FT, FT, 12, FT,  8, 11, 14, 12,  0,  2, 19, FT, FT, LG, 18},  // S10
    {FT, FT, FT, FT, 10, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT,  7, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT},  // S11
    {LG, LG, __,  8, 10,  3,  5, __, __,  8, LG, LG,  5, FT, FT, FT, __, FT, FT, __, __, __, 16, 17, LG, FT, FT, LG, 18},  // S12
    {LG, LG, __,  5, FT,  3, LG, __, __,  8, LG, __, FT, FT, FT, FT, __, FT, FT,  6, __, __,  0,  2, 19, FT, FT,  5, 18},  // S13
    {LG, LG, __, 10, FT,  3, LG, __, __,  8, LG, 12, FT, FT, FT, FT, __, FT, FT, 11, __, __,  0,  2, 19, FT, FT, 10, 18},  // S14
    {FT, FT, FT,  8, 10,  3, FT, FT, FT, FT, FT, FT, FT, FT,  9, FT, FT, FT, FT, FT,  7, FT, FT, FT, FT, FT, FT, FT, FT},  // S15
    {LG, LG, __, LG, FT, FT,  0, __, __, __, LG, __, FT, FT, FT, FT, __, FT, FT, __, __, __, __, LG, LG, FT, FT, LG, 18},  // S16
    {LG, LG, __, LG, FT, FT,  2, __, __, __, LG, __, FT, FT, FT, FT, __, FT, FT, __, __, 15, 16, __, LG, FT, FT, LG, 18},  // S17
    {LG, LG, __,  8, FT, FT, __, __, __,  8, LG, LG, FT, FT, FT, FT, __, FT, FT, __, __, 15,  0,  2, LG, FT, FT, LG, LG},  // S18
    {FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT, FT,  6,  5, FT, FT},  // S19
};

enum : u32 {
    E0 = 0, E1, E2, E3, E4, E5, E6, E7, E8, E9, E10, E11, E12, E13, E14, E15, E16, E17, E18,
    E19, E20, E21, E22, E23, E24, E25, E26, E27, E28,
};

constexpr u32 kFieldNetHold = 0x11543;  // the network holds the radio on its member
constexpr u32 kGateRefresh = 18;
constexpr u32 kGatePriority1 = 8;
constexpr u32 kSettleMs = 540;
constexpr u32 kSettleQualifiedMs = 1000;
constexpr u32 kSubaudDigitalCode = 2;

ScanEngine g_eng;

void default_select(u16 channel) { chan_select_channel(channel, 0); }
u16 default_loaded(void) { return chan_get_current_channel(); }
u16 default_entry_channel(u16 entry) { return cfg_entry_channel(entry); }
u8 default_kind6(u16 entry) { return cfg_entry_system_kind(entry) == 6 ? 1 : 0; }
u8 default_network_hold(u16 entry) {
    return scan_list_field(kFieldNetHold, cfg_entry_network(entry), 8) != 0 ? 1 : 0;
}
constexpr ScanEngineOps kDefaultOps{default_select, default_loaded, default_entry_channel,
                                    default_kind6, default_network_hold};
ScanEngineOps g_ops = kDefaultOps;

ScanEngine &e() { return g_eng; }

bool empty(const ScanMember &m) { return m.entry == SCAN_NO_ENTRY; }
bool equal(const ScanMember &a, const ScanMember &b) { return scan_member_equal(a, b); }
ScanMember none(void) {
    ScanMember m;
    scan_member_clear(&m);
    return m;
}
u16 channel_of(const ScanMember &m) { return g_ops.entry_channel(m.entry); }
bool loaded_is(const ScanMember &m) { return g_ops.loaded_channel() == channel_of(m); }
bool has_stopped(void) { return !empty(e().active) || !empty(e().active_alt); }
bool priority_class(u16 entry) {
    return (scan_channel_priority(entry) & (SCAN_PRIORITY_1 | SCAN_PRIORITY_2)) != 0;
}

u32 rank_of(u16 entry) {
    const u32 c = scan_channel_priority(entry);
    if ((c & SCAN_PRIORITY_1) != 0) return 1;
    if ((c & SCAN_PRIORITY_2) != 0) return 2;
    if ((c & SCAN_PRIORITY_CURRENT) != 0) return 3;
    return 0;
}

// The recorded stopped member: active when it was reached by scanning, else active_alt.
const ScanMember &recorded_stop(void) {
    return e().stopped_by_scan == 1 ? e().active : e().active_alt;
}

// Releases the stopped member (0x0C21) when there is one.
void release_stopped(void) {
    if (has_stopped()) {
        e().active = none();
        e().active_alt = none();
        scan_notify_plain(SCAN_NOTE_LEFT);
    }
}

bool network_hold_applies(u16 entry) {
    if (e().network_hold_mode != 1 && e().network_hold_mode != 2) {
        return false;
    }
    return entry != SCAN_NO_ENTRY && g_ops.entry_network_hold(entry) != 0;
}

void tune(const ScanMember &m, bool member) {
    const u16 channel = channel_of(m);
    if (empty(m) || channel == SCAN_NO_ENTRY) {
        // A member without a programmed channel: the list is outside input, the scan ends.
        evlog_record_input(SCAN_EVLOG_EMPTY_CHANNEL, SYS_HERE(), m.entry, 0);
        scan_eng_raise(E22);
        return;
    }
    const u8 qualify = member ? scan_member_qualify(m) : (priority_class(m.entry)
                                                             ? e().qualify_priority
                                                             : e().qualify_other);
    chan_stage_sql_set_adjust(member ? 1 : 0);
    ScanTuneBlock block{};
    block.scan_tune = member ? 1 : 0;
    block.remember = 1;
    block.purpose = member ? 2 : 3;
    block.qualify = qualify;
    block.kind6 = member && scan_net_kind6(m.entry) ? 1 : 0;
    block.not_qualify = qualify != 0 ? 0 : 1;
    chan_stage_tune_put(block);
    e().loaded_block = block;
    e().loaded_adjust = member ? 1 : 0;
    if (qualify == 0) {
        scan_hint_b_set(1);
    } else {
        scan_hint_b_clear();
    }
    if (member) {
        feat_rxgate_update(kGateRefresh);
    }
    e().loaded_channel = channel;
    g_ops.select_channel(channel);
}

void return_hints(void) {
    if (e().sweep_gate_closed == 0) {
        chan_stage_sql_set_override(1);
        scan_hint_a_set(1);
        scan_load_flag_set(1);
    } else {
        chan_stage_sql_clear_override();
        scan_hint_a_clear();
        scan_load_flag_set(0);
    }
}

void interval_start_unless(u32 kind) {
    if (scan_interval_idle() != 0 || scan_interval_kind() != kind) {
        scan_interval_start(kind);
    }
}

// Chooses the next entry to scan (E5), or holds (E3), or stops on an empty list (E22).
void select_next(void) {
    if (e().held != 0) {
        scan_eng_raise(E3);
        return;
    }
    ScanMember m = scan_next_entry(&e().entry_cursor);
    if (empty(m)) {
        m = scan_first_entry(&e().entry_cursor);
    }
    if (empty(m)) {
        evlog_record(SCAN_EVLOG_EMPTY_LIST, SYS_HERE(), e().list_index, 0);
        scan_eng_raise(E22);
        return;
    }
    e().current = m;
    scan_eng_raise(E5);
}

// The member at the entry cursor; a member the nuisance delete removed gives way to the next.
void resume_at_cursor(void) {
    const ScanMember m = scan_entry_at(e().entry_cursor);
    if (empty(m)) {
        const u8 held = e().held;
        e().held = 0;
        select_next();
        e().held = held;
        return;
    }
    e().current = m;
    scan_eng_raise(E5);
}

void release_check(void) {
    // The board's input monitor is always idle on this board: the release follows at once.
    scan_eng_raise(E19);
}

// ---- entry actions ------------------------------------------------------------------------------

void enter_idle(void) {
    scan_list_unload();
    if (e().notify_stop != 0) {
        scan_notify_word(SCAN_NOTE_STOPPED, e().list_index);
    }
    scan_interval_cancel();
    feat_rxgate_update(kGateRefresh);
    e().select_entry = e().select_list = SCAN_NO_ENTRY;
    e().transmit_busy = e().service_busy = e().held = e().service_channel = 0;
    e().look_in_flight = 0;
    release_stopped();
    scan_reset_on_idle();
    e().stop_announced = 0;
    void (*callback)(void) = e().stop_callback;
    e().stop_callback = nullptr;
    if (callback != nullptr) {
        callback();
    }
}

void read_settings(u16 list) {
    e().revert_mode = scan_list_field(SCAN_F_REVERT_MODE, list, 16);
    e().keep_active_member = scan_list_field(SCAN_F_KEEP_ACTIVE, list, 16);
    e().qualify_other = scan_list_field(SCAN_F_QUALIFY_OTHER, list, 8) != 0 ? 1 : 0;
    e().qualify_priority = scan_list_field(SCAN_F_QUALIFY_PRIORITY, list, 8) != 0 ? 1 : 0;
    e().p1_is_selected = scan_list_field(SCAN_F_PRIO1_KIND, list, 8) == 2 ? 1 : 0;
    e().p2_is_selected = scan_list_field(SCAN_F_PRIO2_KIND, list, 8) == 2 ? 1 : 0;
    e().network_hold_mode = scan_list_field(SCAN_F_NET_RULE, list, 16);
    e().designated = ScanMember{static_cast<u16>(scan_list_field(SCAN_F_REVERT_ENTRY, list, 16)),
                                0, list};
}

void enter_starting(void) {
    const u16 lists = scan_list_count();
    if (e().start_list >= lists) {
        scan_notify_start_failed(e().start_list, 10);
        evlog_record(SCAN_EVLOG_BAD_LIST, SYS_HERE(), e().start_list, lists);
        scan_eng_raise(E22);
        return;
    }
    e().list_index = e().start_list;
    read_settings(e().list_index);
    e().notify_stop = 1;
    const u16 count = scan_list_load(e().list_index, e().start_entry);
    if (count <= 1) {
        scan_notify_start_failed(e().list_index, 11);
        evlog_record(SCAN_EVLOG_FEW_MEMBERS, SYS_HERE(), e().list_index, count);
        scan_eng_raise(E22);
        return;
    }
    release_stopped();
    const ScanMember first = scan_first_entry(&e().entry_cursor);
    e().current = e().revert = e().last_stopped = e().remembered = first;
    e().paused = e().reload_pending = e().landing = e().sweeping = e().service_channel = 0;
    e().network_hold = 0;
    scan_hang_cancel();
    const ScanMember selected{e().start_entry, 0, e().list_index};
    switch (e().revert_mode) {
    case 0: e().revert = e().designated; break;
    case 1: case 2: e().revert = scan_first_entry_member(); break;
    case 3: e().revert = selected; break;
    case 4: e().revert = e().p1_is_selected != 0 ? selected : e().designated; break;
    case 5: e().revert = e().p2_is_selected != 0 ? selected : e().designated; break;
    default: break;
    }
    scan_notify_started(e().list_index, e().revert.entry, e().start_entry);
    if (e().held != 0) {
        scan_eng_raise(E3);
        return;
    }
    if (scan_priority_count() != 0) {
        scan_interval_start(0);
    }
    if (network_hold_applies(e().start_entry)) {
        e().network_hold = 1;
        scan_eng_raise(E3);
    } else {
        scan_eng_raise(E2);
    }
}

void enter_paused(void) {
    scan_hang_pause();
    feat_rxgate_update(kGateRefresh);
    e().paused = 1;
    if (e().stop_announced == 0) {
        scan_notify_word(SCAN_NOTE_PAUSED, e().list_index);
    }
}

void enter_tuning(void) {
    e().pending_activity = 0;
    chan_act_stop();
    e().landing = 1;
    tune(e().current, true);
}

void enter_settling(void) {
    if (equal(e().current, e().active)) {
        scan_eng_raise(E7);
        return;
    }
    const bool qualified = (priority_class(e().current.entry) ? e().qualify_priority
                                                              : e().qualify_other) != 0;
    scan_settle_start(subaud_rx_type() == kSubaudDigitalCode && qualified ? kSettleQualifiedMs
                                                                           : kSettleMs);
    const u32 pending = e().pending_activity;
    if (pending == 1) {
        scan_eng_raise(E7);
    } else if (pending == 2) {
        scan_eng_raise(E8);
    }
}

void after_stop(void) {
    // Then, in this order: an announced stop, a voting member, an expired hang time, the
    // priority interval.
    if (e().stop_announced != 0) {
        e().stop_announced = 0;
        release_check();
        return;
    }
    if (e().current.origin == 1) {
        e().stop_announced = 1;
        scan_eng_raise(E23);
        vote_start(e().current.list);
        (void)vote_post(VOTE_M_SELECTOR, 25);
        vote_pump();
        return;
    }
    if (scan_hang_expired_take() != 0) {
        release_check();
        return;
    }
    if (scan_priority_count() != 0) {
        if (scan_interval_expired_take() != 0 || e().sweeping != 0) {
            scan_eng_raise(E20);
        } else if (scan_interval_idle() != 0 || scan_interval_kind() == 0) {
            scan_interval_start(1);
        }
    }
}

void enter_stopped(void) {
    scan_settle_cancel();
    if (!loaded_is(e().current)) {
        scan_eng_raise(E18);
        return;
    }
    const u32 classes = scan_channel_priority(e().current.entry);
    if ((classes & (SCAN_PRIORITY_1 | SCAN_PRIORITY_2)) != 0) {
        e().sweeping = 0;
    }
    if ((classes & SCAN_PRIORITY_1) != 0) {
        feat_rxgate_update(kGatePriority1);
    }
    scan_hang_evaluate();
    e().last_stopped = e().current;
    if (e().look_ran != 0) {
        e().look_ran = 0;
        sess_modes_notify_active(equal(e().current, e().active) ? 1 : 2);
    }
    const bool had_stop = has_stopped();
    const ScanMember recorded = recorded_stop();
    const bool by_scan_before = e().stopped_by_scan == 1;
    e().active = e().current;
    e().stopped_by_scan = 1;
    const u32 rank = rank_of(e().current.entry);
    if (!had_stop) {
        scan_notify_stopped_on(e().current.entry, rank, 1);
        e().period_by_scan = 1;
    } else if (!equal(recorded, e().current)) {
        scan_notify_plain(SCAN_NOTE_LEFT);
        if (!(e().current.origin == 1 && by_scan_before)) {
            scan_notify_stopped_on(e().current.entry, rank, 1);
        }
    }
    after_stop();
}

void enter_releasing(void) {
    scan_notify_plain(SCAN_NOTE_LEFT);
    e().active = none();
    e().active_alt = none();
    feat_rxgate_update(kGateRefresh);
    scan_eng_raise(E17);
}

void enter_advancing(void) {
    scan_settle_cancel();
    if (scan_is_busy() != 0) {
        scan_eng_raise(E4);
        return;
    }
    const u16 list = e().list_index;
    if (scan_interval_expired_take() != 0) {
        scan_hang_pause();
        e().sweeping = 1;
        e().sweep_gate_closed = feat_rxgate_closed() != 0 ? 1 : 0;
        const u16 first = scan_first_member(&e().member_cursor);
        if (first != SCAN_NO_ENTRY) {
            e().current = ScanMember{first, 0, list};
            scan_eng_raise(E5);
            return;
        }
        if (!empty(e().active)) {
            e().current = e().active;
            scan_eng_raise(E5);
            return;
        }
        select_next();
        return;
    }
    if (e().sweeping != 0) {
        const u16 next = scan_next_member(&e().member_cursor);
        if (next != SCAN_NO_ENTRY) {
            e().current = ScanMember{next, 0, list};
            if (equal(e().current, e().active)) {
                return_hints();
            }
            if (rf_sql_get_state() == 1) {
                scan_interval_start(2);
            } else if (equal(e().current, e().active)) {
                scan_interval_start(1);
            }
            scan_eng_raise(E5);
            return;
        }
        e().sweeping = 0;
        if (!empty(e().active)) {
            e().current = e().active;
            return_hints();
            if (scan_interval_idle() != 0) {
                scan_interval_start(rf_sql_get_state() == 1 ? 2 : 1);
            }
            scan_eng_raise(E5);
            return;
        }
        interval_start_unless(0);
        select_next();
        return;
    }
    if (scan_priority_count() != 0) {
        interval_start_unless(0);
    }
    select_next();
}

void tune_revert(void) {
    if (empty(e().revert)) {
        evlog_record(SCAN_EVLOG_NO_REVERT, SYS_HERE(), e().list_index, 0);
        scan_eng_raise(E22);
        return;
    }
    tune(e().revert, false);
}

void enter_reverting(void) {
    if (e().landing != 0) {
        return;
    }
    const u16 list = e().list_index;
    ScanMember target = none();
    if (!empty(e().service)) {
        target = e().service;
        e().service = none();
    } else if (!empty(e().active) && e().keep_active_member == 0) {
        target = e().active;
    } else if (!empty(e().active_alt)) {
        target = e().active_alt;
    } else {
        switch (e().revert_mode) {
        case 0: target = e().designated; break;
        case 1: target = e().last_stopped; break;
        case 2: target = e().remembered; break;
        case 3:
            target = e().revert;
            target.entry = scan_get_current_channel();
            break;
        case 4: case 5: {
            const u8 sel = e().revert_mode == 4 ? e().p1_is_selected : e().p2_is_selected;
            target = sel != 0 ? ScanMember{scan_get_current_channel(), 0, list} : e().designated;
            break;
        }
        default:
            evlog_record(SCAN_EVLOG_REVERT_MODE, SYS_HERE(), e().revert_mode, 0);
            scan_eng_raise(E22);
            return;
        }
    }
    e().revert = target;
    if (!loaded_is(target)) {
        tune_revert();
    } else if (sess_is_in_transition() == 0) {
        scan_eng_raise(E13);
    }
}

void enter_on_revert(void) {
    if (!loaded_is(e().revert)) {
        scan_eng_raise(E18);
        return;
    }
    scan_hang_evaluate();
    feat_rxgate_update(kGateRefresh);
    const bool had_stop = has_stopped();
    const ScanMember recorded = recorded_stop();
    e().active_alt = e().revert;
    e().stopped_by_scan = 0;
    if (had_stop && !equal(recorded, e().revert)) {
        scan_notify_plain(SCAN_NOTE_LEFT);
    }
    scan_notify_stopped_on(e().revert.entry, rank_of(e().revert.entry), 0);
    if (!had_stop) {
        e().period_by_scan = 0;
    }
    if (scan_eng_radio_busy() != 0 || e().service_busy != 0 || e().network_hold != 0) {
        return;
    }
    if (scan_priority_count() != 0) {
        if (scan_interval_expired_take() != 0 || e().sweeping != 0) {
            scan_eng_raise(E20);
            return;
        }
        interval_start_unless(1);
    }
    if (e().held == 0 && e().paused == 0) {
        scan_eng_raise(E19);
    }
}

void enter_releasing_revert(void) {
    if (scan_eng_radio_busy() != 0 || e().service_busy != 0 || e().network_hold != 0) {
        scan_eng_raise(E4);
        return;
    }
    scan_notify_plain(SCAN_NOTE_LEFT);
    e().active = none();
    e().active_alt = none();
    scan_eng_raise(E17);
}

void enter_returning(void) {
    if (scan_eng_radio_busy() != 0 || e().service_busy != 0 || e().network_hold != 0) {
        scan_eng_raise(E4);
        return;
    }
    if (has_stopped()) {
        e().current = !empty(e().active_alt) ? e().active_alt : e().active;
        if (!loaded_is(e().current)) {
            enter_tuning();
        } else {
            scan_eng_raise(E12);
        }
        return;
    }
    resume_at_cursor();
}

void enter_resuming(void) {
    if (sess_mode_is_busy() != 0) {
        scan_eng_raise(E4);
        return;
    }
    if (e().transmit_busy != 0 || e().service_busy != 0 || e().network_hold != 0) {
        scan_eng_raise(E3);
        return;
    }
    if (scan_interval_expired_take() != 0) {
        scan_eng_raise(E20);
    } else if (e().sweeping != 0) {
        scan_eng_raise(E5);
    } else if (has_stopped()) {
        if (e().stopped_by_scan == 1) {
            e().current = e().active;
            scan_eng_raise(E5);
        } else {
            e().revert = e().active_alt;
            scan_eng_raise(E14);
        }
    } else if (e().held == 0) {
        resume_at_cursor();
    } else {
        scan_eng_raise(E3);
    }
}

void enter_selection(void) {
    const u16 entry = e().select_entry;
    const u16 list = e().select_list;
    e().select_entry = e().select_list = SCAN_NO_ENTRY;
    if (entry != SCAN_NO_ENTRY) {
        e().look_in_flight = 0;
        e().deferred_event = 0;
        if (scan_eng_radio_busy() == 0 && e().service_busy == 0) {
            release_stopped();
        }
        scan_set_selected(entry);
        scan_notify_entry_word(SCAN_NOTE_SELECTED, entry, 0);
        if (network_hold_applies(entry)) {
            e().active_alt = none();
            e().network_hold = 1;
        } else if (e().network_hold != 0) {
            e().network_hold = 0;
            release_stopped();
        }
        if (scan_include_selected() != 0 || scan_contains(entry) != 0) {
            e().active = ScanMember{entry, 0, e().list_index};
            e().stopped_by_scan = 1;
            scan_notify_stopped_on(entry, rank_of(entry), 1);
        }
    } else if (list != SCAN_NO_ENTRY) {
        const u16 first = scan_set_selected_list(list);
        scan_notify_entry_word(SCAN_NOTE_SELECTED, first, 0);
        if (e().network_hold != 0) {
            e().network_hold = 0;
            release_stopped();
        }
    } else {
        evlog_record(SCAN_EVLOG_NO_SELECTION, SYS_HERE(), 0, 0);
    }
    scan_eng_raise(E21);
}

void enter_nuisance(void) {
    const ScanMember active = e().active;
    if (empty(active)) {
        scan_eng_raise(E26);
        return;
    }
    if (e().period_by_scan != 1) {
        scan_notify_delete_refused(7);
        scan_eng_raise(E25);
        return;
    }
    const u32 classes = scan_channel_priority(active.entry);
    u32 reason = 0;
    if (active.origin == 1) {
        reason = 9;
    } else if ((classes & SCAN_PRIORITY_CURRENT) != 0) {
        reason = 6;
    } else if (((classes & SCAN_PRIORITY_1) != 0 &&
                scan_list_field(SCAN_F_PRIO1_DELETABLE, e().list_index, 8) == 0) ||
               ((classes & SCAN_PRIORITY_2) != 0 &&
                scan_list_field(SCAN_F_PRIO2_DELETABLE, e().list_index, 8) == 0)) {
        reason = 5;
    } else if (scan_distinct_count() <= 1) {
        reason = 4;
    }
    if (reason != 0) {
        scan_notify_delete_refused(reason);
        scan_eng_raise(E26);
        return;
    }
    if (scan_remove_entry(active.entry) != 0) {
        scan_notify_plain(SCAN_NOTE_DELETED);
        scan_eng_raise(E25);
    } else {
        evlog_record(SCAN_EVLOG_NOTHING_REMOVED, SYS_HERE(), active.entry, 0);
        scan_notify_delete_refused(4);
        scan_eng_raise(E26);
    }
}

void enter(u32 state) {
    switch (state) {
    case SCAN_S_IDLE: enter_idle(); break;
    case SCAN_S_STARTING: enter_starting(); break;
    case SCAN_S_PAUSED: enter_paused(); break;
    case SCAN_S_TUNING: enter_tuning(); break;
    case SCAN_S_SETTLING: enter_settling(); break;
    case SCAN_S_STOPPED: enter_stopped(); break;
    case SCAN_S_RELEASING: enter_releasing(); break;
    case SCAN_S_ADVANCING: enter_advancing(); break;
    case SCAN_S_REVERTING: enter_reverting(); break;
    case SCAN_S_TUNING_REVERT: tune_revert(); break;
    case SCAN_S_ON_REVERT: enter_on_revert(); break;
    case SCAN_S_RELEASING_REVERT: enter_releasing_revert(); break;
    case SCAN_S_RETURNING: enter_returning(); break;
    case SCAN_S_LOOK: case SCAN_S_LOOK_REVERT: scan_priority_look_step(1); break;
    case SCAN_S_RESUMING: enter_resuming(); break;
    case SCAN_S_SELECTION: enter_selection(); break;
    case SCAN_S_NUISANCE: enter_nuisance(); break;
    default: break;  // S16, S17 wait for the load
    }
}

bool deferring(u32 event) {
    if (e().look_in_flight == 0 ||
        (e().state != SCAN_S_LOOK && e().state != SCAN_S_LOOK_REVERT)) {
        return false;
    }
    switch (event) {
    case E3: case E9: case E19: case E22: case E23: case E24: return true;
    case E11: return e().state == SCAN_S_LOOK_REVERT;
    default: return false;
    }
}

}  // namespace

ScanEngine &scan_eng(void) { return g_eng; }

void scan_eng_set_ops(const ScanEngineOps &ops) {
    g_ops.select_channel = ops.select_channel != nullptr ? ops.select_channel : default_select;
    g_ops.loaded_channel = ops.loaded_channel != nullptr ? ops.loaded_channel : default_loaded;
    g_ops.entry_channel = ops.entry_channel != nullptr ? ops.entry_channel : default_entry_channel;
    g_ops.entry_kind6 = ops.entry_kind6 != nullptr ? ops.entry_kind6 : default_kind6;
    g_ops.entry_network_hold =
        ops.entry_network_hold != nullptr ? ops.entry_network_hold : default_network_hold;
}

void scan_eng_event(u32 event) {
    if (!e().initialised || event >= SCAN_EVENTS) {
        return;
    }
    const u32 outer = e().event_in_progress;
    e().event_in_progress = event;
    const s8 next = kTable[e().state][event];
    if (next == FT) {
        fatal(e().state, event, SYS_HERE());
    }
    if (next == LG) {
        if (event != E11) {
            evlog_record(SCAN_EVLOG_UNEXPECTED, SYS_HERE(), e().state, event);
        }
    } else if (next != __) {
        e().state = static_cast<u32>(next);
        enter(e().state);
    }
    e().event_in_progress = outer;
}

void scan_eng_raise(u32 event) { scan_eng_event(event); }

void scan_eng_raise_deferrable(u32 event) {
    if (deferring(event)) {
        e().deferred_event = event;
        return;
    }
    scan_eng_event(event);
}

u16 scan_eng_entry_channel(u16 entry) { return g_ops.entry_channel(entry); }

u32 scan_eng_radio_busy(void) { return scan_is_busy(); }

u8 scan_member_qualify(const ScanMember &m) {
    if (m.origin == 1) {
        return 0;
    }
    return priority_class(m.entry) ? e().qualify_priority : e().qualify_other;
}

bool scan_net_kind6(u16 entry) { return entry != SCAN_NO_ENTRY && g_ops.entry_kind6(entry) != 0; }

// ---- control operations -------------------------------------------------------------------------

void scan_eng_init(void) {
    e().active = none();
    e().active_alt = none();
    e().revert = none();
    e().service = none();
    e().current = none();
    e().stopped_by_scan = 1;
    e().event_in_progress = SCAN_NO_EVENT;
    scan_timers_init();
    e().initialised = true;
    e().state = SCAN_S_IDLE;
    enter_idle();
    scan_eng_event(E0);
}

void scan_eng_start(u32 resume, u16 list, u16 entry) {
    if (!e().initialised || e().state != SCAN_S_IDLE) {
        evlog_record(SCAN_EVLOG_NOT_IDLE, SYS_HERE(), e().state, list);
        scan_notify_start_failed(list, 15);
        return;
    }
    e().start_list = list;
    e().start_entry = entry;
    e().held = resume != 0 ? 0 : 1;
    scan_eng_event(E1);
}

void scan_eng_stop(void (*callback)(void)) {
    e().stop_callback = callback;
    scan_eng_raise_deferrable(E22);
}

void scan_eng_hold(void) {
    e().held = 1;
    scan_eng_raise_deferrable(E3);
}

void scan_eng_release(u32 force) {
    e().held = 0;
    if (e().paused != 0) {
        return;
    }
    if (force != 0) {
        (void)scan_hang_expired_take();
        scan_eng_raise_deferrable(E19);
        return;
    }
    if (!has_stopped() || scan_list_field(SCAN_F_RELEASE_NO_HANG, e().list_index, 8) != 0 ||
        scan_hang_expired_take() != 0) {
        scan_eng_raise_deferrable(E19);
    }
}

void scan_eng_pause(void) { scan_eng_raise_deferrable(E23); }

void scan_eng_resume(void) {
    e().service_busy = e().transmit_busy = e().paused = 0;
    scan_eng_event(E21);
    scan_notify_word(SCAN_NOTE_RESUMED, e().list_index);
}

void scan_eng_revert_release(void) {
    e().transmit_busy = 0;
    if (sess_mode_is_busy() != 0) {
        return;
    }
    if (scan_priority_count() != 0) {
        scan_interval_resume();
    }
    scan_eng_raise_deferrable(E11);
}

void scan_eng_select_entry(u16 entry) {
    e().select_entry = entry;
    e().select_list = SCAN_NO_ENTRY;
    scan_eng_event(E28);
}

void scan_eng_select_list(u16 list) {
    e().select_list = list;
    e().select_entry = SCAN_NO_ENTRY;
    scan_eng_event(E28);
}

void scan_eng_nuisance_delete(void) { scan_eng_raise_deferrable(E24); }

void scan_hang_suspend(void) {
    e().hang_suspended = 1;
    scan_hang_pause();
}

void scan_hang_unsuspend(void) {
    e().hang_suspended = 0;
    scan_hang_evaluate();
}

// ---- reports ------------------------------------------------------------------------------------

void scan_on_activity(void) {
    if (e().state == SCAN_S_TUNING) {
        e().pending_activity = 1;
        return;
    }
    scan_eng_event(E7);
}

void scan_on_no_activity(void) {
    if (e().state == SCAN_S_TUNING) {
        e().pending_activity = 2;
        return;
    }
    scan_eng_event(E8);
}

void scan_on_channel_loaded(void) {
    e().landing = 0;
    if (e().state == SCAN_S_REVERTING) {
        scan_eng_event(E18);
        return;
    }
    if (e().reload_pending != 0) {
        e().reload_pending = 0;
        if (e().loaded_channel == SCAN_NO_ENTRY) {
            fatal(e().state, E6, SYS_HERE());
        }
        // The channel manager takes a refused select up again itself once the session is free:
        // when the load that completed is the scan's own channel, it carries the scan's staged
        // settings and nothing is reloaded. Reloading it anyway would be refused again by the
        // mode hand-over that follows every load, and the scan would never leave the tune.
        if (g_ops.loaded_channel() == e().loaded_channel) {
            scan_eng_event(E6);
            return;
        }
        // The load that just completed took the staged settings: the reload stages them again,
        // so that the channel is checked as the scan tuned it, not with the defaults.
        chan_stage_sql_set_adjust(e().loaded_adjust);
        chan_stage_tune_put(e().loaded_block);
        g_ops.select_channel(e().loaded_channel);
        return;
    }
    scan_eng_event(E6);
}

void scan_on_reload_request(u32 value) {
    if (value == 0) {
        e().reload_pending = 1;
    }
}

// Resting on a member, the expiry starts the look itself: its mark is taken, so that the return
// to the member does not start a second look at once. Elsewhere the mark stays for the state that
// reads it (advancing, resuming).
void scan_on_interval_expired(void) {
    if (e().state == SCAN_S_STOPPED || e().state == SCAN_S_ON_REVERT) {
        (void)scan_interval_expired_take();
    }
    scan_eng_event(E20);
}

void scan_on_service_channel(u16 entry) {
    if (e().state == SCAN_S_IDLE) {
        return;
    }
    e().service_channel = 1;
    e().transmit_busy = 1;
    e().service = scan_find_member(entry);
    scan_hang_cancel();
    scan_interval_pause();
    scan_eng_raise_deferrable(E9);
}

void scan_on_service_active(u16 entry) {
    if (e().state == SCAN_S_IDLE) {
        return;
    }
    e().service_busy = 1;
    e().service = scan_find_member(entry);
    scan_eng_event(E10);
}

void scan_on_gate(u32 open) {
    if (open == 1) {
        if (e().state != SCAN_S_IDLE && e().paused == 0) {
            scan_hang_cancel();
        }
    } else if (open == 0) {
        scan_hang_evaluate();
    }
}

void scan_on_tx_refused(void) {
    e().transmit_busy = 0;
    if (sess_mode_is_busy() != 0) {
        return;
    }
    if (scan_priority_count() != 0) {
        scan_interval_resume();
    }
    scan_eng_event(E16);
}

// ---- queries ------------------------------------------------------------------------------------

u32 scan_eng_not_idle(void) { return e().initialised && e().state == SCAN_S_IDLE ? 0 : 1; }
u32 scan_eng_state(void) { return e().state; }

u32 scan_in_state_4_or_5_unqualified(void) {
    if (!e().initialised || (e().state != SCAN_S_SETTLING && e().state != SCAN_S_STOPPED) ||
        empty(e().current)) {
        return 0;
    }
    const u8 q = priority_class(e().current.entry) ? e().qualify_priority : e().qualify_other;
    return q == 0 ? 1 : 0;
}

u32 scan_owns_receiver(void) {
    if (!e().initialised) {
        return 1;
    }
    switch (e().state) {
    case SCAN_S_IDLE: case SCAN_S_PAUSED: return 0;
    case SCAN_S_ON_REVERT: return e().paused != 0 ? 0 : 1;
    default: return 1;
    }
}

u32 scan_is_active(void) { return scan_eng_not_idle() != 0 || vote_is_active() != 0 ? 1 : 0; }

u32 scan_is_busy(void) { return e().transmit_busy != 0 || sess_mode_is_busy() != 0 ? 1 : 0; }

u32 scan_is_paused_any(void) {
    return scan_eng_not_idle() != 0 ? e().paused : vote_is_paused();
}

u32 scan_has_active_any(void) {
    return scan_eng_not_idle() != 0 ? (has_stopped() ? 1 : 0) : vote_has_active();
}

u32 scan_eng_held(void) { return e().held; }
u32 scan_eng_paused(void) { return e().paused; }
u32 scan_eng_sweeping(void) { return e().sweeping; }
u32 scan_eng_stop_announced(void) { return e().stop_announced; }
u16 scan_eng_list(void) { return e().list_index; }
u32 scan_eng_has_active(void) { return has_stopped() ? 1 : 0; }

u32 scan_list_option_enabled(void) {
    return scan_include_selected() != 0 && cfg_radio_option_17_3() ? 1 : 0;
}

void scan_remember_current(void) { e().remembered = e().current; }

ScanEngineView scan_eng_view_for_tests(void) {
    return ScanEngineView{e().state, e().current, e().active, e().active_alt, e().revert,
                          e().held, e().paused, e().sweeping, e().network_hold,
                          e().look_in_flight, e().deferred_event, e().hang_state,
                          e().hang_remaining_ms, e().interval_state, e().interval_kind};
}

void scan_eng_reset_for_tests(void) {
    scan_list_unload();
    g_eng.~ScanEngine();
    new (&g_eng) ScanEngine{};  // the timers are created again by the next scan_eng_init
    g_eng.event_in_progress = SCAN_NO_EVENT;
    g_ops = kDefaultOps;
}
