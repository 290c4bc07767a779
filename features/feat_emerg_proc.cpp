// features/feat_emerg_proc.cpp
#include "features/feat_emerg_proc.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_alarm.h"
#include "features/feat_cfg.h"
#include "features/feat_emerg.h"
#include "features/feat_opreg.h"
#include "features/feat_ptt.h"
#include "features/feat_radio_event.h"
#include "features/feat_tsm.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/db_image.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

namespace {

enum : s32 {
    EVLOG_CLEANUP = 104,
    EVLOG_END = 173,
    EVLOG_STEP = FEAT_EMERG_EVLOG_STEP,
};

constexpr u32 ENTRY_CHANNEL = db_field_id(1, 0x07, 0x01);
constexpr u32 CHANNEL_NETWORK = db_field_id(1, 0x05, 0x18);
constexpr u32 NET_EMERG_ALLOWED = db_field_id(1, 0x15, 0x09);
constexpr u32 NET_EMERG_PROFILE = db_field_id(1, 0x15, 0x24);
constexpr u32 NET_BY_REQUEST = db_field_id(1, 0x15, 0x44);
constexpr u32 NET_LOCATION_WAIT = db_field_id(1, 0x15, 0x0A);
constexpr u32 kRadioEventLocationWait = 6;
constexpr u8 kNoSlot = 0xFF;
constexpr u32 profile_field(u32 f) { return db_field_id(1, 0x35, f); }

FeatEmergProcOps g_ops{};

struct Proc {
    u32 step;
    u8 status_posted;
    u8 by_request;
    u8 trunk_slot = kNoSlot;
    u8 query_open;
    Timer *timer;
    Timer *cleanup_wait;
};
Proc g_proc{};

// The steps entered, oldest first, for a test's trace of the procedure (the last kTraceSteps).
constexpr u32 kTraceSteps = 32;
u8 g_trace[kTraceSteps];
u32 g_trace_count = 0;

void enter_step(u32 step) {
    g_proc.step = step;
    g_trace[g_trace_count % kTraceSteps] = static_cast<u8>(step);
    ++g_trace_count;
}

// ---- configuration ---------------------------------------------------------------------------

bool network_of(u16 entry, u16 *network) {
    u32 channel = 0;
    u32 net = 0;
    if (entry == 0xFFFF || !feat_cfg_read(ENTRY_CHANNEL, entry, &channel) ||
        !feat_cfg_read(CHANNEL_NETWORK, static_cast<u16>(channel), &net)) {
        return false;
    }
    *network = static_cast<u16>(net);
    return true;
}

u16 target_profile(u16 entry) {
    if (g_ops.target_profile != nullptr) {
        return g_ops.target_profile(entry);
    }
    u16 net = 0;
    if (!network_of(entry, &net)) {
        return 0xFFFF;
    }
    return static_cast<u16>(feat_cfg_or(NET_EMERG_PROFILE, net, 0xFFFF));
}

u32 profile_u32(u16 profile, u32 field) {
    if (profile == 0xFFFF) {
        return 0;
    }
    if (g_ops.profile_value != nullptr) {
        return g_ops.profile_value(profile, field);
    }
    return feat_cfg_or(profile_field(field), profile, 0);
}
u8 profile_flag(u16 profile, u32 field) { return profile_u32(profile, field) != 0 ? 1 : 0; }

u16 active_selection(void) {
    return g_ops.active_selection != nullptr ? g_ops.active_selection() : 0xFFFF;
}

// ---- messages --------------------------------------------------------------------------------

void send_head(u32 task, u8 *m, u32 length, MessageId id) {
    TaskMessage *h = reinterpret_cast<TaskMessage *>(m);
    h->length = static_cast<u16>(length);
    h->id = id;
    h->kind = MSG_KIND_INLINE;
    msg_send_copy(task, h);
}

void post_mode(u8 on) {
    alignas(8) u8 m[12] = {};
    m[8] = on;
    m[9] = on != 0 && feat_emerg_record()->type == FEAT_EMERG_ALARM ? 1 : 0;
    send_head(TASK_CP, m, sizeof m, FEAT_EMERG_CP_MODE);
}

void post_setting(u32 selector, u32 value) {
    alignas(8) u8 m[16] = {};
    std::memcpy(m + 8, &selector, 4);
    std::memcpy(m + 12, &value, 4);
    send_head(TASK_CP, m, sizeof m, FEAT_EMERG_CP_SETTING);
}

void post_pers(MessageId id, u32 length) {
    alignas(8) u8 m[20] = {};
    send_head(TASK_PERS, m, length, id);
}

void post_type_message(void) {
    const EmergencyRecord *r = feat_emerg_record();
    UiMessageBuf<16> m(FEAT_EMERG_MSG_TYPE);
    m.address(static_cast<u8>(r->requester_node), static_cast<u8>(r->requester_sub),
              board_local_platform(), board_local_sub_id());
    m.put32(12, r->type == FEAT_EMERG_CALL ? 1 : 0);
    msg_send_copy(TASK_PERS, m.msg());
}

// ---- the start procedure ---------------------------------------------------------------------

void apply_profile(void) {
    EmergencyRecord *r = feat_emerg_record();
    enter_step(10);
    const u16 profile = target_profile(r->target_channel);
    r->profile = profile;
    post_mode(1);
    r->end_behaviour = profile_u32(profile, 0x20);
    u16 flags = static_cast<u16>(r->flags & ~(FEAT_EMERG_F_0200 | FEAT_EMERG_F_8000 |
                                              FEAT_EMERG_F_4000 | FEAT_EMERG_F_1000));
    const bool call = r->type == FEAT_EMERG_CALL;
    if (profile_flag(profile, 0x1C) != 0) {
        flags |= FEAT_EMERG_F_0200;
    }
    if (profile_flag(profile, call ? 0x18 : 0x13) != 0) {
        flags |= FEAT_EMERG_F_8000;
    }
    if (profile_flag(profile, call ? 0x1A : 0x15) != 0) {
        flags |= FEAT_EMERG_F_4000;
    }
    if (profile_flag(profile, call ? 0x17 : 0x12) != 0) {
        flags |= FEAT_EMERG_F_1000;
    }
    r->flags = flags;
    if ((flags & FEAT_EMERG_F_8000) != 0) {
        post_setting(15, 1);
    }
    feat_ptt_suspend(r->type);
    r->alarm_report = profile_flag(profile, 0x03);
    post_pers(FEAT_EMERG_MSG_STARTED, 8);
    feat_emerg_proc_abort(0);
}

// ---- the procedure timer ---------------------------------------------------------------------

void proc_timer_fired(void *);
void proc_timer_expiry(void) { msg_post_call(TASK_PERS, proc_timer_fired); }
void start_timer(u32 ms) {
    if (g_proc.timer == nullptr) {
        g_proc.timer = tmr_create_callback(proc_timer_expiry);
    }
    tmr_start(g_proc.timer, ms);
}
void stop_timer(void) {
    if (g_proc.timer != nullptr) {
        (void)tmr_stop(g_proc.timer);
    }
}

void step2(void);
void step7(void);
void step8(bool ready);
void step9(void);

// Steps 1 and 7 and the trunking listener answer through deferred calls of the PERS task.
void tgsel_idle_call(void *) {
    switch (g_proc.step) {
    case 1:
        stop_timer();
        step2();
        return;
    case 0:
    case 12:
        return;
    default:
        evlog_record(FEAT_EMERG_EVLOG_IDLE_STEP, SYS_HERE(), g_proc.step, 1);
        return;
    }
}
void tgsel_idle(void) { msg_post_call(TASK_PERS, tgsel_idle_call); }

void location_ready_call(void *) {
    if (g_proc.step != 7) {
        evlog_record(EVLOG_STEP, SYS_HERE(), g_proc.step, 7);
        return;
    }
    step8(true);
}
void location_ready(void) { msg_post_call(TASK_PERS, location_ready_call); }

void trunk_answer_call(void *) {
    if (g_proc.step != 8) {
        evlog_record(EVLOG_STEP, SYS_HERE(), g_proc.step, 8);
        return;
    }
    if (g_proc.trunk_slot != kNoSlot && g_ops.trunk_remove != nullptr) {
        g_ops.trunk_remove(g_proc.trunk_slot);
    }
    g_proc.trunk_slot = kNoSlot;
    step9();
}
void trunk_answer(void) { msg_post_call(TASK_PERS, trunk_answer_call); }

void query_answer_call(void *payload) {
    feat_emerg_proc_query_done(*static_cast<const u8 *>(payload));
}
void query_answer(u8 result) {
    u8 *payload = static_cast<u8 *>(msg_alloc_call(TASK_PERS, query_answer_call, 1));
    *payload = result;
    msg_post(TASK_PERS);
}

// Step 4: the supplementary-service query, answered within its limit; call control's answer is
// watched by the procedure timer.
void run_step4(void *) {
    if (g_proc.step != 4) {
        evlog_record(EVLOG_STEP, SYS_HERE(), g_proc.step, 4);
        return;
    }
    enter_step(5);
    g_proc.query_open = 1;
    if (g_ops.status_query_start != nullptr) {
        g_ops.status_query_start(FEAT_EMERG_QUERY_LIMIT_MS, query_answer);
    } else {
        query_answer(0);
    }
    start_timer(FEAT_EMERG_QUERY_GUARD_MS);
}

// Step 7: the network's wish to wait for the location side.
void step7(void) {
    EmergencyRecord *r = feat_emerg_record();
    enter_step(7);
    u16 net = g_ops.current_network != nullptr ? g_ops.current_network() : 0xFFFF;
    if (net == 0xFFFF && (r->flags & FEAT_EMERG_F_SELECTED) != 0) {
        (void)network_of(r->selected_value, &net);
    }
    if (net != 0xFFFF && feat_cfg_or(NET_LOCATION_WAIT, net, 0) != 0) {
        feat_radio_event_notify(kRadioEventLocationWait);
        start_timer(FEAT_EMERG_LOCATION_WAIT_MS);
        if (g_ops.location_when_ready != nullptr) {
            g_ops.location_when_ready(location_ready);
        } else {
            location_ready();
        }
        return;
    }
    step8(false);
}

// Step 8: with the location side ready, the trunking side's answer.
void step8(bool ready) {
    if (!ready) {
        step9();
        return;
    }
    enter_step(8);
    stop_timer();
    if (g_ops.trunk_listen == nullptr) {
        trunk_answer();
        return;
    }
    g_proc.trunk_slot = g_ops.trunk_listen(trunk_answer);
}

// Step 9: the emergency service request.
void step9(void) {
    enter_step(9);
    stop_timer();
    EmergencyRecord *r = feat_emerg_record();
    u16 target = 0xFFFF;
    if (!feat_emerg_check_target(&target) || target_profile(target) == 0xFFFF) {
        feat_emerg_proc_fail(1);
        return;
    }
    r->selected_value = 0xFFFF;
    auto *client = static_cast<FeatEmergServiceClient *>(mem_calloc(1, sizeof(FeatEmergServiceClient)));
    client->target_channel = target;
    client->requester_node = r->requester_node;
    client->requester_sub = r->requester_sub;
    if (g_ops.submit_service == nullptr) {
        // No service-request manager: the service counts as granted on the target.
        feat_emerg_service_granted(client);
        mem_free(client);
        return;
    }
    if (g_ops.submit_service(client) == 0) {
        start_timer(FEAT_EMERG_SERVICE_WAIT_MS);
    }
}

void proc_timer_fired(void *) {
    switch (g_proc.step) {
    case 1:
        evlog_record(FEAT_EMERG_EVLOG_TGSEL_LATE, SYS_HERE(), 0, 0);
        step2();
        return;
    case 4:
        msg_post_call(TASK_PERS, run_step4);
        return;
    case 5:
        // Call control did not answer the query within its own limit: our CP task went silent.
        fatal(5, FEAT_EMERG_QUERY_GUARD_MS, SYS_HERE());
    case 7:
        step8(true);
        return;
    case 9:
        feat_emerg_proc_fail(0);
        return;
    default:
        evlog_record(EVLOG_STEP, SYS_HERE(), g_proc.step, 0);
        return;
    }
}

void post_mask(u8 set) {
    alignas(8) u8 m[16] = {};
    const u32 mask = 1;
    std::memcpy(m + 8, &mask, 4);
    m[12] = set;
    send_head(TASK_PERS, m, sizeof m, FEAT_EMERG_MSG_MASK);
}

void step2(void) {
    g_proc.status_posted = 0;
    g_proc.by_request = 0;
    EmergencyRecord *r = feat_emerg_record();
    u16 net = 0;
    if (network_of(active_selection(), &net)) {
        g_proc.by_request = feat_cfg_or(NET_BY_REQUEST, net, 0) != 0 ? 1 : 0;
    }
    enter_step(2);
    u16 target = 0xFFFF;
    if (!feat_emerg_check_target(&target)) {
        feat_emerg_proc_abort(1);
        return;
    }
    r->target_channel = target;
    const u16 profile = target_profile(target);
    if ((r->flags & FEAT_EMERG_F_REPORT) != 0) {
        post_type_message();
        if (g_proc.by_request == 0) {
            g_proc.status_posted = feat_emerg_post_start_status(profile);
        }
    }
    enter_step(3);
    feat_opreg_clear_channel();  // call control's 0x0C06 or 0x0C0D says the channel is clear
}

// ---- the cleanup sequence --------------------------------------------------------------------

constexpr u32 CNS = 4;
constexpr u32 CI = tsm_ignore(CNS);
constexpr u32 CU = tsm_unexpected(CNS);
constexpr u32 CX = tsm_impossible(CNS);
constexpr u32 kCleanupTable[CNS * 4] = {
    1,  CI, CI, CI,  // 0 idle
    CU, 2,  CX, CX,  // 1 stopping the start procedure
    CU, CX, 3,  CX,  // 2 stopping the acknowledged alarm
    CU, CX, CX, 0,   // 3 stopping the alarm cycle
};
TableStateMachine g_cleanup{};
u32 g_cleanup_event = 5;

void cleanup_idle(void) {
    alignas(8) u8 m[12] = {};
    send_head(TASK_PERS, m, sizeof m, FEAT_EMERG_MSG_CLEANED);
}
// A start procedure that waits on the network side (steps 6 to 8) is not stopped by the abort:
// it feeds the cleanup on when it resets itself. Should it end without a reset (a refused or
// late service request) or never get its answer, the cleanup is forced on after a bounded wait.
void cleanup_wait_fired(void *) {
    if (g_cleanup.state != 1) {
        return;
    }
    evlog_record(FEAT_EMERG_EVLOG_CLEANUP_FORCED, SYS_HERE(), g_proc.step, 0);
    feat_emerg_proc_reset();
    feat_emerg_cleanup_feed(1);
}
void cleanup_wait_expiry(void) { msg_post_call(TASK_PERS, cleanup_wait_fired); }
void stop_cleanup_wait(void) {
    if (g_proc.cleanup_wait != nullptr) {
        (void)tmr_stop(g_proc.cleanup_wait);
    }
}
void cleanup_proc(void) {
    const u32 step = g_proc.step;
    feat_emerg_proc_abort(0);
    if (g_cleanup.state == 1 && step >= 6 && step <= 8) {
        if (g_proc.cleanup_wait == nullptr) {
            g_proc.cleanup_wait = tmr_create_callback(cleanup_wait_expiry);
        }
        tmr_start(g_proc.cleanup_wait, FEAT_EMERG_CLEANUP_WAIT_MS);
    }
}
void cleanup_ack(void) {
    stop_cleanup_wait();
    if (feat_ackalarm_stop()) {
        feat_emerg_cleanup_feed(2);
    }
}
void cleanup_cycle(void) {
    if (feat_alarm_stop()) {
        feat_emerg_cleanup_feed(3);
    }
}
constexpr TsmEntryAction kCleanupEntry[CNS] = {cleanup_idle, cleanup_proc, cleanup_ack,
                                               cleanup_cycle};
const TsmDefinition kCleanup = {CNS, 4, kCleanupTable, kCleanupEntry, EVLOG_CLEANUP,
                                &g_cleanup_event};

// ---- the end sequence ------------------------------------------------------------------------

constexpr u32 ENS = 7;
constexpr u32 EI = tsm_ignore(ENS);
constexpr u32 EU = tsm_unexpected(ENS);
constexpr u32 kEndTable[ENS * 7] = {
    1,  EU, EI, EU, EU, EI, EU,  // 0 idle
    EU, 2,  EI, EU, EU, EU, EU,  // 1
    EU, EU, 3,  EU, EU, EU, EU,  // 2
    EU, EU, EI, 4,  EU, EU, EU,  // 3
    EU, EU, EI, EU, 5,  EU, EU,  // 4
    EU, EU, EI, EU, EU, 6,  EU,  // 5
    EU, EU, EI, EU, EU, EU, 0,   // 6
};
TableStateMachine g_end{};
u32 g_end_event = 8;
Timer *g_end_timer = nullptr;
u8 g_end_flag_a = 0;
u8 g_end_flag_b = 0;

void end_timer_fired(void *) {
    if (g_end.state != 5) {
        return;  // the sequence moved on while the expiry was on its way
    }
    UiMessageBuf<FEAT_EMERG_REQUEST_BYTES> m(FEAT_EMERG_MSG_REQUEST);
    const u8 own = board_local_platform();
    m.address(own, 0, own, 0);
    m.put32(12, FEAT_EMERG_CANCEL);
    msg_send_copy(TASK_PERS, m.msg());
    post_mode(0);
    if (g_ops.emerg_output_off_release != nullptr) {
        g_ops.emerg_output_off_release();
    }
}
void end_timer_expiry(void) { msg_post_call(TASK_PERS, end_timer_fired); }

void end_idle(void) {
    g_end_flag_a = 0;
    g_end_flag_b = 0;
    if (g_end_timer != nullptr) {
        tmr_delete(&g_end_timer);
    }
}
void end_settings(void) {
    post_setting(15, 0);
    post_setting(11, 0);
    if (g_ops.held_request_start == nullptr || g_ops.held_request_start() == 0) {
        feat_emerg_end_feed(1);
    }
}
void end_registry(void) {
    if (feat_opreg_busy() == 0) {
        feat_emerg_end_feed(2);
    }
    feat_ptt_resume();
}
void end_packet_data(void) {
    // The profile's end behaviour says what the packet-data channel access is asked to end.
    u8 c = 0;
    u8 b = 0;
    switch (feat_emerg_record()->end_behaviour) {
    case 1: c = 1; break;
    case 2: b = g_end_flag_a; break;
    case 3: b = 1; break;
    case 4: c = g_end_flag_b; b = g_end_flag_a; break;
    default: break;
    }
    if ((c != 0 || b != 0) && g_ops.packet_data_end != nullptr) {
        g_ops.packet_data_end(c, b, [] { feat_emerg_end_feed(3); });
    } else {
        feat_emerg_end_feed(3);
    }
}
void end_service(void) {
    if (g_ops.end_active_request != nullptr && g_ops.end_active_request(19) != 0) {
        feat_emerg_record()->target_channel = 0xFFFF;
    }
    feat_emerg_end_feed(4);
}
void end_status(void) {
    EmergencyRecord *r = feat_emerg_record();
    if (r->reason == 4 && (r->flags & FEAT_EMERG_F_0080) == 0) {
        r->reason = 2;
    }
    feat_emerg_post_status(FEAT_EMERG_STATUS_ENDED, 0, 0, r->reason);
    if (g_ops.p25_emergency_stop != nullptr) {
        g_ops.p25_emergency_stop();
    }
    if (g_end_timer == nullptr) {
        g_end_timer = tmr_create_callback(end_timer_expiry);
    }
    tmr_start(g_end_timer, FEAT_EMERG_END_TIMER_MS);
}
void end_done(void) {
    const UiCallEvent e{1, 5, 0};
    uimsg_report_call_event(&e, 0, 0);
    feat_emerg_end_feed(6);
    feat_emerg_feed(5);
}
constexpr TsmEntryAction kEndEntry[ENS] = {end_idle,   end_settings, end_registry, end_packet_data,
                                           end_service, end_status,  end_done};
const TsmDefinition kEnd = {ENS, 7, kEndTable, kEndEntry, EVLOG_END, &g_end_event};

}  // namespace

void feat_emerg_proc_set_ops(const FeatEmergProcOps *ops) {
    g_ops = ops != nullptr ? *ops : FeatEmergProcOps{};
}

void feat_emerg_proc_reset(void) {
    enter_step(0);
    if (g_proc.timer != nullptr) {
        tmr_delete(&g_proc.timer);
    }
    feat_emerg_record()->selected_value = 0xFFFF;
    if (g_proc.query_open != 0) {
        g_proc.query_open = 0;
        if (g_ops.status_query_cancel != nullptr) {
            g_ops.status_query_cancel();
        }
    }
    if (g_proc.trunk_slot != kNoSlot) {
        if (g_ops.trunk_remove != nullptr) {
            g_ops.trunk_remove(g_proc.trunk_slot);
        }
        g_proc.trunk_slot = kNoSlot;
    }
}

void feat_emerg_proc_enter(void) {
    switch (g_proc.step) {
    case 0:
        if (g_ops.tgsel_busy != nullptr && g_ops.tgsel_busy() != 0) {
            enter_step(1);
            if (g_ops.tgsel_call_when_idle != nullptr) {
                g_ops.tgsel_call_when_idle(tgsel_idle);
            }
            start_timer(FEAT_EMERG_TGSEL_WAIT_MS);
            return;
        }
        step2();
        return;
    case 2: case 6: case 7: case 8:
        return;
    default:
        fatal(g_proc.step, 0, SYS_HERE());  // entered while it runs: our own sequencing broke
    }
}

void feat_emerg_proc_abort(u32 value) {
    switch (g_proc.step) {
    case 2:
        enter_step(12);
        if (g_proc.status_posted != 0) {
            feat_emerg_record()->reason = 3;
        }
        feat_emerg_set_event4_value(static_cast<u8>(value));
        feat_emerg_feed(4);
        return;
    case 6: case 7: case 8:
        return;
    default:
        feat_emerg_proc_reset();
        feat_emerg_cleanup_feed(1);
        return;
    }
}

void feat_emerg_proc_fail(u32 value) {
    if (g_proc.step != 9) {
        return;
    }
    enter_step(12);
    if (g_proc.status_posted != 0) {
        feat_emerg_record()->reason = 3;
    }
    feat_emerg_set_event4_value(static_cast<u8>(value));
    feat_emerg_feed(4);
}

void feat_emerg_proc_query_done(u8) {
    if (g_proc.step != 5) {
        evlog_record(EVLOG_STEP, SYS_HERE(), g_proc.step, 5);
        return;
    }
    g_proc.query_open = 0;
    stop_timer();
    EmergencyRecord *r = feat_emerg_record();
    if (g_ops.group_or_link_usable != nullptr && g_ops.group_or_link_usable() != 0) {
        enter_step(6);
        r->selected_value = g_ops.selected_value != nullptr ? g_ops.selected_value() : 0xFFFF;
        r->flags |= FEAT_EMERG_F_SELECTED;
        r->selected_extra = g_ops.selected_extra != nullptr ? g_ops.selected_extra() : 0;
        if (g_ops.group_request != nullptr) {
            g_ops.group_request(r->requester_node, r->requester_sub);
        } else {
            feat_emerg_proc_group_done();
        }
        return;
    }
    r->selected_value = 0xFFFF;
    step7();
}

void feat_emerg_proc_group_done(void) {
    if (g_proc.step != 6) {
        evlog_record(EVLOG_STEP, SYS_HERE(), g_proc.step, 6);
        return;
    }
    step7();
}

void feat_emerg_service_granted(const FeatEmergServiceClient *client) {
    stop_timer();
    if (g_proc.step != 9) {
        if (g_ops.end_active_request != nullptr) {
            (void)g_ops.end_active_request(19);
        }
        return;
    }
    feat_emerg_record()->target_channel = client->target_channel;
    alignas(8) u8 m[20] = {};
    const u32 words[3] = {client->target_channel, client->requester_node, client->requester_sub};
    std::memcpy(m + 8, words, sizeof words);
    send_head(TASK_PERS, m, sizeof m, FEAT_EMERG_MSG_GRANTED);
}

void feat_emerg_service_refused(void) {
    stop_timer();
    alignas(8) u8 m[8] = {};
    send_head(TASK_PERS, m, sizeof m, FEAT_EMERG_MSG_NOT_GRANTED);
}

u32 feat_emerg_service_filter_event(u32 event) {
    if (event == 8 || event == 9) {
        post_mask(0);
        return 0;
    }
    return event == 19 ? 1 : 0;
}

u32 feat_emerg_service_consult(u32 event) {
    if (event == 8 || event == 9) {
        post_mask(1);
        return 2;
    }
    if (event == 7 || event == 30 || event == 31) {
        return 2;
    }
    return feat_emerg_in_acknowledged_alarm() != 0 && event == 44 ? 2 : 3;
}

void feat_emerg_proc_channel_ready(void) {
    if (g_proc.step != 3) {
        evlog_record(EVLOG_STEP, SYS_HERE(), g_proc.step, 3);
        return;
    }
    enter_step(4);
    msg_post_call(TASK_PERS, run_step4);
}

bool feat_emerg_resolve_target(u16 *out) {
    const u16 sel = active_selection();
    *out = sel;
    u16 net = 0;
    if (!network_of(sel, &net)) {
        return false;
    }
    // The network's own flag says whether it takes emergencies.
    const bool allowed = feat_cfg_or(NET_EMERG_ALLOWED, net, 0) != 0;
    const u16 p = static_cast<u16>(feat_cfg_or(NET_EMERG_PROFILE, net, 0xFFFF));
    if (profile_u32(p, 0x01) == 1) {
        *out = static_cast<u16>(profile_u32(p, 0x02));
    }
    return allowed;
}

bool feat_emerg_check_target(u16 *out) {
    u16 t = 0xFFFF;
    if (!feat_emerg_resolve_target(&t)) {
        t = active_selection();
    }
    if (out != nullptr) {
        *out = t;
    }
    return feat_emerg_net_allowed(t);
}

bool feat_emerg_net_allowed(u16 channel) {
    if (g_ops.target_allowed != nullptr) {
        return g_ops.target_allowed(channel) != 0;
    }
    u16 net = 0;
    return network_of(channel, &net) && feat_cfg_or(NET_EMERG_ALLOWED, net, 0) != 0;
}

u8 feat_emerg_post_start_status(u16 profile) {
    const bool call = feat_emerg_record()->type == FEAT_EMERG_CALL;
    feat_emerg_post_status(call ? FEAT_EMERG_STATUS_CALL : FEAT_EMERG_STATUS_ALARM,
                           profile_flag(profile, call ? 0x19 : 0x14), profile_flag(profile, 0x03),
                           4);
    return 1;
}

void feat_emerg_on_grant(void) {
    if (g_proc.step != 9) {
        evlog_record(EVLOG_STEP, SYS_HERE(), g_proc.step, 9);
        return;
    }
    enter_step(11);
    if (g_ops.emerg_output_hold != nullptr) {
        g_ops.emerg_output_hold();
    }
    if (g_proc.by_request != 0) {
        // The network runs the emergency by request only: the feature starts over.
        feat_emerg_init();
        return;
    }
    if (g_proc.status_posted == 0) {
        (void)feat_emerg_post_start_status(target_profile(feat_emerg_record()->target_channel));
    }
    apply_profile();
}

u32 feat_emerg_proc_step(void) { return g_proc.step; }

u32 feat_emerg_proc_trace_for_tests(u8 *steps, u32 max) {
    const u32 kept = g_trace_count < kTraceSteps ? g_trace_count : kTraceSteps;
    u32 n = 0;
    for (u32 i = g_trace_count - kept; i < g_trace_count && n < max; ++i) {
        steps[n++] = g_trace[i % kTraceSteps];
    }
    return n;
}
void feat_emerg_proc_trace_clear_for_tests(void) { g_trace_count = 0; }

void feat_emerg_cleanup_reset(void) { feat_tsm_reset(&g_cleanup, &kCleanup, 0); }
void feat_emerg_end_reset(void) {
    feat_tsm_reset(&g_end, &kEnd, 0);
    end_idle();
}
void feat_emerg_cleanup_feed(u32 event) { feat_tsm_feed(&g_cleanup, &kCleanup, event); }
void feat_emerg_end_feed(u32 event) { feat_tsm_feed(&g_end, &kEnd, event); }
u32 feat_emerg_end_state(void) { return g_end.state; }
void feat_emerg_end_set_flag_a(void) { g_end_flag_a = 1; }
void feat_emerg_end_set_flag_b(void) { g_end_flag_b = 1; }
u32 feat_emerg_profile_value(u16 profile, u32 field) { return profile_u32(profile, field); }
