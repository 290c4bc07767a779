// callctl/scan_control.cpp
#include "callctl/scan_control.h"

#include <cstring>
#include <initializer_list>

#include "callctl/chan_act_body.h"
#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/chan_seq.h"
#include "callctl/feat_rxgate.h"
#include "callctl/rfctl_tx.h"
#include "callctl/scan_engine.h"
#include "callctl/scan_list.h"
#include "callctl/vote_body.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"

namespace {

ScanHints g_hints{};
u8 g_load_flag = 0;

// The vote machines the control messages post to: 0 the top machine, 1 the sampler, 2 the
// selector.
constexpr u32 kVoteTop = 0, kVoteSampler = 1, kVoteSelector = 2;

constexpr FeatRxGateClientFn kGateClient = chan_route_gate_post;

void send(u8 *m, u32 length, MessageId id) {
    *reinterpret_cast<TaskMessage *>(m) = TaskMessage{static_cast<u16>(length), id, MSG_KIND_INLINE};
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
}
void put16(u8 *m, u32 at, u16 v) { std::memcpy(m + at, &v, 2); }
void put32(u8 *m, u32 at, u32 v) { std::memcpy(m + at, &v, 4); }

bool long_enough(const TaskMessage *m, u32 length) {
    if (m->length >= length) {
        return true;
    }
    evlog_record_input(SCAN_EVLOG_SHORT, SYS_HERE(), m->id, m->length);
    return false;
}

void vote_pairs(std::initializer_list<u32> pairs) {
    const u32 *p = pairs.begin();
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        (void)vote_post(p[i], p[i + 1]);
    }
    vote_pump();
}

void start(const TaskMessage *m, u32 resume) {
    if (!long_enough(m, 12)) {
        return;
    }
    const u16 list = msg_field_u16(m, 8);
    const u16 entry = msg_field_u16(m, 10);
    if (scan_is_busy() != 0) {
        scan_notify_start_failed(list, 2);
        return;
    }
    if (list < scan_list_count() &&
        scan_list_field(SCAN_F_TYPE, list, 8) == SCAN_LIST_TYPE_VOTING) {
        if (resume != 0 && scan_list_option_enabled() != 0 && scan_eng_not_idle() != 0) {
            scan_eng_select_list(list);
            return;
        }
        vote_start(list);
        if (resume != 0) {
            vote_pairs({kVoteSelector, 25});
        } else {
            vote_hold(1);
        }
        return;
    }
    scan_eng_start(resume, list, entry);
}

// The vote scan's column; false for the messages that it does not take from here.
bool vote_column(const TaskMessage *m) {
    switch (m->id) {
    case SCAN_MSG_PAUSE: vote_pairs({kVoteTop, 0}); return true;
    case SCAN_MSG_RESUME: vote_pairs({kVoteTop, 3}); return true;
    case SCAN_MSG_STOP: vote_request_stop(); return true;
    case SCAN_MSG_ACTIVITY:
    case SCAN_MSG_NO_ACTIVITY: {
        const bool active = m->id == SCAN_MSG_ACTIVITY;
        if (long_enough(m, 20)) {
            vote_store_activity(msg_field_u32(m, 8), msg_field_u32(m, 12), msg_field_u32(m, 16));
        }
        vote_pairs({kVoteSelector, active ? 32u : 33u, kVoteSampler, active ? 11u : 12u});
        vote_hold_evaluate_if_locked();
        vote_pump();
        return true;
    }
    case SCAN_MSG_HANG_SUSPEND: vote_hold_suspend(1); return true;
    case SCAN_MSG_HANG_UNSUSPEND: vote_hold_suspend(0); return true;
    case SCAN_MSG_NUISANCE: vote_nuisance_delete(); return true;
    case SCAN_MSG_HOLD: vote_hold(1); return true;
    case SCAN_MSG_RELEASE:
    case SCAN_MSG_RELEASE_FORCED: vote_hold(0); return true;
    case SCAN_MSG_REVERT_RELEASE: vote_release_evaluate(1); return true;
    case SCAN_MSG_HANG_EXPIRED: vote_on_hang_expired(); return true;
    case CP_MSG_SCAN_REFUSED:
        if (long_enough(m, 12)) {
            vote_on_select_refused(msg_field_u32(m, 8));
        }
        return true;
    case CP_MSG_SCAN_LOADED: vote_on_channel_loaded(); return true;
    case SCAN_MSG_SELECT_LIST: return true;  // ignored while a voting list runs
    case SCAN_MSG_SELECT_ENTRY: return scan_eng_stop_announced() == 0;  // else the engine's
    default: return false;
    }
}

}  // namespace

// ---- notices ------------------------------------------------------------------------------------

void scan_notify_word(MessageId id, u32 value) {
    alignas(8) u8 m[12] = {};
    put32(m, scan_notice::kWord, value);
    send(m, sizeof m, id);
}

void scan_notify_started(u16 list, u16 revert, u16 start) {
    alignas(8) u8 m[16] = {};
    put16(m, scan_notice::kEntry, list);
    put16(m, scan_notice::kStartedRevert, revert);
    put16(m, scan_notice::kStartedEntry, start);
    send(m, sizeof m, SCAN_NOTE_STARTED);
}

void scan_notify_start_failed(u32 list, u32 reason) {
    alignas(8) u8 m[16] = {};
    put32(m, scan_notice::kWord, list);
    put32(m, scan_notice::kFailedReason, reason);
    send(m, sizeof m, SCAN_NOTE_START_FAILED);
}

void scan_notify_plain(MessageId id) {
    alignas(8) u8 m[8] = {};
    send(m, sizeof m, id);
}

void scan_notify_delete_refused(u32 reason) {
    alignas(8) u8 m[12] = {};
    put32(m, scan_notice::kWord, reason);
    send(m, sizeof m, SCAN_NOTE_DELETE_REFUSED);
}

void scan_notify_entry_word(MessageId id, u16 entry, u32 value) {
    alignas(8) u8 m[16] = {};
    put16(m, scan_notice::kEntry, entry);
    put32(m, scan_notice::kEntryValue, value);
    send(m, sizeof m, id);
}

void scan_notify_stopped_on(u16 entry, u32 rank, u32 flag) {
    alignas(8) u8 m[24] = {};
    put16(m, scan_notice::kEntry, entry);
    put32(m, scan_notice::kRank, rank);
    put32(m, scan_notice::kFlag, flag);
    m[scan_notice::kOne] = 1;
    send(m, sizeof m, SCAN_NOTE_STOPPED_ON);
}

// ---- hints and the load flag --------------------------------------------------------------------

void scan_hint_a_set(u32 v) {
    g_hints.a_valid = 1;
    g_hints.a = v;
}
void scan_hint_a_clear(void) {
    g_hints.a_valid = 0;
    g_hints.a = 0;
}
void scan_hint_b_set(u32 v) {
    g_hints.b_valid = 1;
    g_hints.b = v;
}
void scan_hint_b_clear(void) {
    g_hints.b_valid = 0;
    g_hints.b = 0;
}
void scan_hints_take(ScanHints *out) {
    *out = g_hints;
    g_hints = ScanHints{};
}
void scan_hints_clear(void) { g_hints = ScanHints{}; }
void scan_load_flag_set(u8 v) { g_load_flag = v; }
void scan_load_flag_take(u8 *out) {
    *out = g_load_flag;
    g_load_flag = 0;
}

void scan_reset_side(void) {
    chan_stage_sql_clear();
    chan_stage_tune_defaults();
    scan_hints_clear();
    g_load_flag = 0;
}

void scan_reset_on_idle(void) {
    chan_stage_sql_reset();
    chan_stage_tune_defaults();
    scan_hints_clear();
    g_load_flag = 0;
}

void scan_control_init(void) {
    scan_reset_side();
    scan_eng_init();
    feat_rxgate_post_client(&kGateClient);
    rfctl_set_refusal_hook(chan_route_refusal);
}

// ---- messages -----------------------------------------------------------------------------------

u32 scan_control_handle(TaskMessage *m) {
    switch (m->id) {
    case SCAN_MSG_HANG_SUSPEND: case SCAN_MSG_HANG_UNSUSPEND: case SCAN_MSG_START_RESUME:
    case SCAN_MSG_START_HELD: case SCAN_MSG_STOP: case SCAN_MSG_SELECT_ENTRY:
    case SCAN_MSG_SELECT_LIST: case SCAN_MSG_NUISANCE: case SCAN_MSG_HOLD: case SCAN_MSG_RELEASE:
    case SCAN_MSG_RELEASE_FORCED: case SCAN_MSG_PAUSE: case SCAN_MSG_RESUME:
    case SCAN_MSG_REVERT_RELEASE: case SCAN_MSG_ACTIVITY: case SCAN_MSG_NO_ACTIVITY:
    case SCAN_MSG_HANG_EXPIRED: case SCAN_MSG_INTERVAL_EXPIRED: case CP_MSG_SCAN_REFUSED:
    case CP_MSG_SCAN_LOADED: case SCAN_MSG_SAMPLE:
        break;
    default:
        return 0;
    }
    if (m->id != SCAN_MSG_START_RESUME && m->id != SCAN_MSG_START_HELD && vote_is_active() != 0 &&
        vote_column(m)) {
        return 1;
    }
    switch (m->id) {
    case SCAN_MSG_HANG_SUSPEND: scan_hang_suspend(); break;
    case SCAN_MSG_HANG_UNSUSPEND: scan_hang_unsuspend(); break;
    case SCAN_MSG_START_RESUME: start(m, 1); break;
    case SCAN_MSG_START_HELD: start(m, 0); break;
    case SCAN_MSG_STOP: scan_eng_stop(nullptr); break;
    case SCAN_MSG_SELECT_ENTRY:
        if (long_enough(m, 12)) {
            const u32 entry = msg_field_u32(m, 8);
            if (entry <= SCAN_NO_ENTRY) {
                scan_eng_select_entry(static_cast<u16>(entry));
            }
        }
        break;
    case SCAN_MSG_SELECT_LIST:
        if (long_enough(m, 12) && scan_list_option_enabled() != 0) {
            const u32 list = msg_field_u32(m, 8);
            if (list < SCAN_NO_ENTRY) {
                scan_eng_select_list(static_cast<u16>(list));
            }
        }
        break;
    case SCAN_MSG_NUISANCE: scan_eng_nuisance_delete(); break;
    case SCAN_MSG_HOLD: scan_eng_hold(); break;
    case SCAN_MSG_RELEASE: scan_eng_release(0); break;
    case SCAN_MSG_RELEASE_FORCED: scan_eng_release(1); break;
    case SCAN_MSG_PAUSE: scan_eng_pause(); break;
    case SCAN_MSG_RESUME: scan_eng_resume(); break;
    case SCAN_MSG_REVERT_RELEASE: scan_eng_revert_release(); break;
    case SCAN_MSG_ACTIVITY: scan_on_activity(); break;
    case SCAN_MSG_NO_ACTIVITY: scan_on_no_activity(); break;
    case SCAN_MSG_HANG_EXPIRED: scan_on_hang_expired(); break;
    case SCAN_MSG_INTERVAL_EXPIRED: scan_on_interval_expired(); break;
    case CP_MSG_SCAN_REFUSED:
        if (long_enough(m, 12)) {
            const u32 word = msg_field_u32(m, 8);
            if (word != 0) {
                // The active protocol mode was busy: the scan goes on with the channel it has.
                evlog_record(SCAN_EVLOG_RELOAD_WORD, SYS_HERE(), word, 0);
            } else {
                scan_on_reload_request(0);
            }
        }
        break;
    case CP_MSG_SCAN_LOADED: scan_on_channel_loaded(); break;
    case SCAN_MSG_SAMPLE:
        if (long_enough(m, SCAN_SAMPLE_LENGTH)) {
            scan_on_sample_result(m);
        }
        break;
    default: break;
    }
    return 1;
}

// ---- posts --------------------------------------------------------------------------------------

namespace {
void post_entry(MsgCallFn fn, u16 entry) {
    void *p = msg_alloc_call(TASK_CP, fn, sizeof entry);
    std::memcpy(p, &entry, sizeof entry);
    msg_post(TASK_CP);
}
u16 entry_of(void *payload) {
    u16 v;
    std::memcpy(&v, payload, sizeof v);
    return v;
}
}  // namespace

void scan_post_service_channel(u16 entry) {
    post_entry([](void *p) { chan_route_service_channel(entry_of(p)); }, entry);
}

void scan_post_service_active(u16 entry) {
    post_entry([](void *p) { chan_route_service_active(entry_of(p)); }, entry);
}

void scan_post_access_channel(u16 channel) { scan_post_service_channel(channel); }

void scan_post_list_select(u16 list) {
    post_entry([](void *p) {
        const u16 selected = entry_of(p);
        if (selected != SCAN_NO_ENTRY && scan_eng_not_idle() != 0) {
            scan_eng_select_list(selected);
        }
    }, list);
}
