// services/dseq.cpp
#include "services/dseq.h"

#include <cstring>

#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/sci_report.h"
#include "services/dreq_client.h"
#include "services/prio.h"
#include "services/slot1.h"
#include "services/sproc.h"
#include "services/sreq_toggle.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 NO_ID = 0xFFFFFFFF;
constexpr u16 ANY = 0xFFFF;
// A sequencer's data access ranks above a service request's own (which the call it runs
// belongs to), words 4 and 2, never waiting below another request.
constexpr u32 DATA_PRIORITY = 8;

// Kinds by result position (1 and 2 the sequencer's own, 3 aborted, 4..13 the transmit
// operation's result codes).
constexpr u8 kDirectKinds[13] = {0, 1, 5, 0, 8, 8, 8, 8, 8, 0, 7, 0, 0};
constexpr u8 kServiceKinds[13] = {0, 1, 6, 0, 9, 9, 9, 9, 9, 9, 8, 2, 9};

struct Result {
    u32 form;
    DseqResultBlock block;
    u32 request_id;
    u32 kind;
};

void send_result(const Result &r) {
    if (r.form == 0) {
        DseqSuccessMessage m{};
        m.head = TaskMessage{sizeof m, DSEQ_MSG_SUCCESS, MSG_KIND_INLINE};
        m.block = r.block;
        m.block.request_id = r.request_id;
        msg_send_copy(TASK_PERS, &m.head);
    } else if (r.form == 1) {
        alignas(8) u8 b[12] = {};
        TaskMessage *m = reinterpret_cast<TaskMessage *>(b);
        *m = TaskMessage{12, DSEQ_MSG_CANCELLED, MSG_KIND_INLINE};
        std::memcpy(b + 8, &r.request_id, 4);
        msg_send_copy(TASK_PERS, m);
    } else {
        DseqFailedMessage m{};
        m.head = TaskMessage{sizeof m, DSEQ_MSG_FAILED, MSG_KIND_INLINE};
        m.request_id = r.request_id;
        m.kind = r.kind;
        msg_send_copy(TASK_PERS, &m.head);
    }
}

void arbiter_run(void *);

// ================================================================================================
// The service sequencer.

enum SvcEvent : u32 { S_GRANTED, S_REFUSED, S_WITHDRAWN, S_RELEASED, S_STARTED, S_ABORTED, S_RESULT, S_RETRY };

struct Service {
    u32 state;
    DseqServiceStart start;
    u32 id = NO_ID;
    u8 waiting_retry;
    u8 retries_loaded;
    u32 retries;
    Timer *timer;
    Result result;
    u32 test_await = NO_ID;
    u32 test_no_report;
    u32 test_delay_s;
    u32 test_retries;
};
Service s;

void s_event(u32 event, u32 value);
void s_granted(u32, u32, u32) { msg_post_call(TASK_PERS, [](void *) { s_event(S_GRANTED, 0); }); }
void s_failed(u32, u32, u32, u32) { msg_post_call(TASK_PERS, [](void *) { s_event(S_REFUSED, 0); }); }
void s_finished(u32, u32, u32, u32, u32) { msg_post_call(TASK_PERS, [](void *) { s_event(S_WITHDRAWN, 0); }); }
const DataRequestOps kServiceOps{s_granted, s_failed, nullptr, nullptr, s_finished};
void s_release_done(u32, u32, u32, void *) { msg_post_call(TASK_PERS, [](void *) { s_event(S_RELEASED, 0); }); }
void s_timer_expired(void) { msg_post_call(TASK_PERS, [](void *) { s_event(S_RETRY, 0); }); }

void s_unexpected(u32 event) { evlog_record(DSEQ_EVLOG_UNEXPECTED, SYS_HERE(), s.state, event); }

void s_request_access(void) {
    u32 id = NO_ID;
    if (sreq_queue_data_request_any(DATA_PRIORITY, 4, 2, 1, &id, &kServiceOps) == 2) {
        s.id = NO_ID;
        s_event(S_REFUSED, 0);
        return;
    }
    s.id = id;
}

void s_release(void) {
    if (s.id == NO_ID || sreq_release_data_request(s.id, 0, 0, s_release_done) == 0) {
        evlog_record(DSEQ_EVLOG_RELEASE, SYS_HERE(), s.state, s.id);
        s.id = NO_ID;
        msg_post_call(TASK_PERS, [](void *) { s_event(S_RELEASED, 0); });
    }
}

void s_stop_timer(void) {
    if (s.timer != nullptr) {
        tmr_stop(s.timer);
    }
}

void s_finish(void) {
    s.state = 0;
    s.waiting_retry = 0;
    s.id = NO_ID;
    msg_post_call(TASK_PERS, arbiter_run);
    send_result(s.result);
}

void s_fail(u32 next, u32 kind) {
    s.state = next;
    s.result.form = 2;
    s.result.kind = kind;
}

u32 network_field(u32 id, u8 width, bool *ok) {
    u16 network = 0;
    if (feat_get_current_network(&network) == 0 || !db_initialised() || !db_is_open(1) ||
        !db_has_instance(nullptr, id, network)) {
        *ok = false;
        return 0;
    }
    return db_read_field(nullptr, id, network, 0, width, false, false);
}

void s_start_call(void) {
    s.state = 2;
    const u32 type = s.start.call.call_type;
    u32 report = s.start.report_first;
    if (type == 1 || type == 5 || type == 8 || type == 9) {
        report = 1;
        s.start.await_response = 0;
    } else {
        bool ok = true;
        u32 await = 0;
        u32 no_report = 0;
        u32 delay_s = 0;
        u32 retries = 0;
        if (s.test_await != NO_ID) {
            await = s.test_await;
            no_report = s.test_no_report;
            delay_s = s.test_delay_s;
            retries = s.test_retries;
        } else {
            await = network_field(0x11513, 8, &ok);
            no_report = network_field(0x11521, 8, &ok);
            delay_s = network_field(0x11534, 16, &ok);
            retries = network_field(0x11535, 8, &ok);
        }
        if (!ok) {
            evlog_record(DSEQ_EVLOG_UNEXPECTED, SYS_HERE(), s.state, 0x100);
            s_fail(15, kServiceKinds[1]);
            s_release();
            return;
        }
        report = no_report == 0 ? 1 : 0;
        s.start.await_response = await != 0 ? 1 : 0;
        if (s.start.await_response != 0) {
            s.start.retry_ms = delay_s * 1000;
            if (s.retries_loaded == 0) {
                s.retries = retries;
                s.retries_loaded = 1;
            }
        } else {
            s.start.retry_ms = 0;
            s.retries = 0;
        }
    }
    s.result.block.await_response = s.start.await_response;
    if (txop_start(&s.start.call, report, s.start.client) == 0) {
        s_fail(15, kServiceKinds[2]);
        s_release();
    }
}

void s_stop(void) {
    s.state = 14;
    s_stop_timer();
    s.result.form = 2;
    s.result.kind = 4;
    s_finish();
}

void s_aborted_in_2(void) {
    s_fail(15, 0);
    s_release();
}

void s_event(u32 event, u32 value) {
    switch (event) {
    case S_GRANTED:
        if (s.state == 1) {
            s_start_call();
        } else if (s.state == 4) {
            s.state = 5;
            s.waiting_retry = 1;
            if (s.timer == nullptr) {
                s.timer = tmr_create_callback(s_timer_expired);
            }
            tmr_start(s.timer, s.start.retry_ms != 0 ? s.start.retry_ms : 1);
        } else {
            s_unexpected(event);
        }
        return;
    case S_STARTED:
    case S_ABORTED:
    case S_RESULT:
        if (s.state == 2) {
            if (event == S_STARTED) {
                s.state = 3;
                if (sproc_slot1() != nullptr) {
                    slot1_started();
                }
                s_release();
            } else if (event == S_ABORTED) {
                s_aborted_in_2();
            } else {
                s_fail(15, value < 13 ? kServiceKinds[value] : 0);
                s_release();
            }
        } else if (s.state == 10) {
            s.state = 11;
            s.result.form = 1;
            s_stop_timer();
            s_release();
        } else if (s.state == 17 || s.state == 18) {
            s_stop();
        }
        return;
    case S_RELEASED:
        switch (s.state) {
        case 3:
            s.state = 4;
            if (s.start.await_response != 0) {
                s_request_access();
            } else {
                s.result.form = 0;
                s_finish();
            }
            return;
        case 8:
            s.state = 1;
            s_request_access();
            return;
        case 6: case 9: case 11: case 15: case 16:
            s_finish();
            return;
        default:
            s_unexpected(event);
            return;
        }
    case S_RETRY:
        if (s.state == 5) {
            s.state = 7;
            s.waiting_retry = 0;
            if (s.retries > 0) {
                --s.retries;
                s.state = 8;
                s_release();
                const SciProgressRecord report{22, SCI_PROGRESS_NONE, SCI_PROGRESS_NONE};
                sci_post_progress_report(&report);
                return;
            }
        }
        if (s.state == 7) {
            s_fail(16, 5);
            s_release();
        }
        return;
    case S_REFUSED:
        if (s.state == 1 || s.state == 4) {
            s_fail(s.state == 1 ? 12 : 13, s.state == 1 ? 2 : 3);
            s_finish();
        } else {
            s_unexpected(event);
        }
        return;
    case S_WITHDRAWN:
        switch (s.state) {
        case 1: case 4: case 5: s_stop(); return;
        case 2:
            s.state = 17;
            if (txop_cancel() == 0) {
                s_stop();
            }
            return;
        case 10:
            s.state = 18;
            if (txop_is_busy() == 0) {
                s_stop();
            }
            return;
        case 14: s_finish(); return;
        default: s_unexpected(event); return;
        }
    default:
        return;
    }
}

// ================================================================================================
// The direct sequencer.

enum DirEvent : u32 { D_GRANTED, D_REFUSED, D_WITHDRAWN, D_RELEASED, D_STARTED, D_ABORTED, D_RESULT, D_DELAY, D_BLOCK };

struct Direct {
    u32 state;
    DseqDirectStart start;
    u32 id = NO_ID;
    Timer *timer;
    Result result;
};
Direct d;

void d_event(u32 event, u32 value);
void d_granted(u32, u32, u32) { msg_post_call(TASK_PERS, [](void *) { d_event(D_GRANTED, 0); }); }
void d_failed(u32, u32, u32, u32) { msg_post_call(TASK_PERS, [](void *) { d_event(D_REFUSED, 0); }); }
void d_finished(u32, u32, u32, u32, u32) { msg_post_call(TASK_PERS, [](void *) { d_event(D_WITHDRAWN, 0); }); }
const DataRequestOps kDirectOps{d_granted, d_failed, nullptr, nullptr, d_finished};
void d_release_done(u32, u32, u32, void *) { msg_post_call(TASK_PERS, [](void *) { d_event(D_RELEASED, 0); }); }
void d_timer_expired(void) { msg_post_call(TASK_PERS, [](void *) { d_event(D_DELAY, 0); }); }
const TxOpClientOps kDirectClient{nullptr, nullptr, nullptr, prio_clear_call_mode};

void d_unexpected(u32 event) { evlog_record(DSEQ_EVLOG_UNEXPECTED, SYS_HERE(), d.state, 0x1000 | event); }

void d_request_access(u16 channel) {
    u32 id = NO_ID;
    const int answer =
        channel == ANY ? sreq_queue_data_request_any(DATA_PRIORITY, 4, 2, 1, &id, &kDirectOps)
                       : sreq_queue_data_request(DATA_PRIORITY, 4, 2, 1, &id, &kDirectOps, channel, 0, 0);
    if (answer == 2) {
        d.id = NO_ID;
        d_event(D_REFUSED, 0);
        return;
    }
    d.id = id;
}

void d_release(void) {
    if (d.id == NO_ID || sreq_release_data_request(d.id, 0, 0, d_release_done) == 0) {
        evlog_record(DSEQ_EVLOG_RELEASE, SYS_HERE(), d.state, d.id);
        d.id = NO_ID;
        msg_post_call(TASK_PERS, [](void *) { d_event(D_RELEASED, 0); });
    }
}

void d_stop_timer(void) {
    if (d.timer != nullptr) {
        tmr_stop(d.timer);
    }
}

void d_finish(void) {
    d.state = 0;
    d.id = NO_ID;
    msg_post_call(TASK_PERS, arbiter_run);
    send_result(d.result);
}

void d_end_with(u32 next, u32 form, u32 kind) {
    d.state = next;
    d.result.form = form;
    d.result.kind = kind;
}

void d_no_call(void) {
    if (d.state == 2) {
        d_end_with(7, 0, 0);
        d_release();
    } else if (d.state == 1) {
        d.start.build_mode = 0;
    }
}

void d_block_set(void) {
    if (d.state == 2) {
        d.start.has_block = 1;
        d.state = 3;
        if (d.start.delay_ms != 0) {
            if (d.timer == nullptr) {
                d.timer = tmr_create_callback(d_timer_expired);
            }
            tmr_start(d.timer, d.start.delay_ms);
        } else {
            d.state = 4;
            d_release();
        }
    }
}

u32 db_field(u32 id, u16 instance, u8 width, bool *ok) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, id, instance)) {
        *ok = false;
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, width, false, false);
}

// Build mode 1: the call of the data-access state's entry (its channel's call entry, the
// priority the level tables give it, the current network's delay).
void d_build_from_access(void) {
    DataRequestStatus status{};
    if (sreq_get_data_status(&status) == 0 || status.target_state != 0) {
        d_unexpected(0x200);
        d_no_call();
        return;
    }
    bool ok = true;
    const u16 channel = static_cast<u16>(db_field(0x10701, status.target, 16, &ok));
    const u32 entry = ok ? db_field(0x1051F, channel, 16, &ok) : 0;
    if (!ok) {
        d_unexpected(0x201);
        d_no_call();
        return;
    }
    TxOpRequest call{};
    call.call_type = 1;
    call.entry = static_cast<u16>(entry);
    call.level = static_cast<u8>(PRIO_NONE);
    call.options = static_cast<u8>(0x80 | (sreq_channel_flagged(channel) != 0 ? 0x20 : 0));
    u32 level = PRIO_NONE;
    u32 count = 0;
    (void)prio_select_for_call(channel, &level, &count, entry, PRIO_NONE, 1);
    call.level = static_cast<u8>(level);
    call.count = static_cast<u8>(count);
    u32 delay = 0;
    bool have = true;
    const u32 d11533 = network_field(0x11533, 16, &have);
    if (have) {
        delay = d11533;
    } else {
        d_unexpected(0x202);
    }
    d.start.delay_ms = delay;
    d.start.call = call;
    d_block_set();
}

void d_aborted(void) {
    // Result position 3 in state 6.
    d_end_with(14, 2, kDirectKinds[3]);
    d_release();
}

void d_stop(void) {
    d.state = 13;
    d_stop_timer();
    d.result.form = 2;
    d.result.kind = 4;
    d_finish();
}

void d_event(u32 event, u32 value) {
    switch (event) {
    case D_GRANTED:
        if (d.state == 1) {
            d.state = 2;
            switch (d.start.build_mode) {
            case 0: d_no_call(); return;
            case 2:
                if (d.start.has_block != 0) {
                    d_block_set();
                }
                return;
            case 1:
                d_build_from_access();
                return;
            default:
                d_unexpected(0x100 | d.start.build_mode);
                d_no_call();
                return;
            }
        }
        if (d.state == 5) {
            d.state = 6;
            if (txop_start(&d.start.call, 1, &kDirectClient) == 0) {
                d_end_with(14, 2, kDirectKinds[2]);
                d_release();
            }
            return;
        }
        d_unexpected(event);
        return;
    case D_BLOCK:
        if (d.state == 2) {
            d_block_set();
        }
        return;
    case D_DELAY:
        if (d.state == 3) {
            d.state = 4;
            d_release();
        }
        return;
    case D_RELEASED:
        switch (d.state) {
        case 4:
            d.state = 5;
            d_request_access(d.start.rerequest_channel);
            return;
        case 7: case 8: case 10: case 14:
            d_finish();
            return;
        default:
            d_unexpected(event);
            return;
        }
    case D_STARTED:
    case D_ABORTED:
    case D_RESULT:
        if (d.state == 6) {
            if (event == D_STARTED) {
                d_end_with(7, 0, 0);
                d_release();
            } else if (event == D_ABORTED) {
                d_aborted();
            } else {
                d_end_with(14, 2, value < 13 ? kDirectKinds[value] : 0);
                d_release();
            }
        } else if (d.state == 9) {
            d.state = 10;
            d.result.form = 1;
            d_stop_timer();
            d_release();
        } else if (d.state == 15 || d.state == 16) {
            d_stop();
        }
        return;
    case D_REFUSED:
        if (d.state == 1 || d.state == 5) {
            d_end_with(d.state == 1 ? 12 : 11, 2, d.state == 1 ? 3 : 2);
            d_finish();
        } else {
            d_unexpected(event);
        }
        return;
    case D_WITHDRAWN:
        switch (d.state) {
        case 1: case 2: case 3: case 5: d_stop(); return;
        case 6:
            d.state = 15;
            if (txop_cancel() == 0) {
                d_stop();
            }
            return;
        case 9:
            d.state = 16;
            if (txop_is_busy() == 0) {
                d_stop();
            }
            return;
        case 13: d_finish(); return;
        default: d_unexpected(event); return;
        }
    default:
        return;
    }
}

// ================================================================================================
// The arbiter.

struct Arbiter {
    u32 state;
    u8 cancelling;
    DseqServiceStart service;
    DseqDirectStart direct;
};
Arbiter a;

void arbiter_step(void) {
    if (s.state != 0 || d.state != 0) {
        if (a.cancelling == 0) {
            a.cancelling = 1;
            if (s.state != 0) {
                (void)dseq_service_cancel();
            }
            if (d.state != 0) {
                (void)dseq_direct_cancel();
            }
        }
        return;
    }
    a.cancelling = 0;
    const u32 pending = a.state;
    a.state = 0;
    if (pending == 1 && dseq_service_start(&a.service) == 0) {
        evlog_record(DSEQ_EVLOG_UNEXPECTED, SYS_HERE(), pending, 0x200);
    } else if (pending == 2 && dseq_direct_start(&a.direct) == 0) {
        evlog_record(DSEQ_EVLOG_UNEXPECTED, SYS_HERE(), pending, 0x201);
    }
}
void arbiter_run(void *) {
    if (a.state != 0) {
        arbiter_step();
    }
}

}  // namespace

u32 dseq_service_kind(u32 position) { return position < 13 ? kServiceKinds[position] : 0; }
u32 dseq_direct_kind(u32 position) { return position < 13 ? kDirectKinds[position] : 0; }

void dseq_arbiter_init(void) {
    dseq_reset_for_tests();
}

void dseq_submit_service(const DseqServiceStart *start) {
    if (a.state >= 3) {
        evlog_record(DSEQ_EVLOG_UNEXPECTED, SYS_HERE(), a.state, 0x300);
        return;
    }
    a.service = *start;
    a.state = 1;
    arbiter_step();
}

void dseq_submit_direct(const DseqDirectStart *start) {
    if (a.state >= 3) {
        evlog_record(DSEQ_EVLOG_UNEXPECTED, SYS_HERE(), a.state, 0x301);
        return;
    }
    a.direct = *start;
    a.state = 2;
    arbiter_step();
}

u32 dseq_service_start(const DseqServiceStart *start) {
    if (s.state != 0) {
        return 0;
    }
    s.start = *start;
    s.result = Result{};
    s.result.request_id = start->request_id;
    s.result.block.request_id = start->request_id;
    s.retries_loaded = 0;
    s.state = 1;
    s_request_access();
    return 1;
}

u32 dseq_direct_start(const DseqDirectStart *start) {
    if (d.state != 0) {
        return 0;
    }
    d.start = *start;
    d.result = Result{};
    d.result.request_id = start->request_id;
    d.result.block.request_id = start->request_id;
    d.state = 1;
    d_request_access(start->request_channel);
    return 1;
}

u32 dseq_service_cancel(void) {
    switch (s.state) {
    case 0: return 0;
    case 1: case 4: case 5:
        s.state = 11;
        s.result.form = 1;
        s_stop_timer();
        s_release();
        return 1;
    case 2:
        s.state = 10;
        if (txop_cancel() == 0) {
            s_event(S_ABORTED, 0);
        }
        return 1;
    case 3: case 8:
        s.state = 9;
        s.result.form = 1;
        return 1;
    default:
        return 1;
    }
}

u32 dseq_direct_cancel(void) {
    switch (d.state) {
    case 0: return 0;
    case 1: case 2: case 3: case 5:
        d.state = 10;
        d.result.form = 1;
        d_stop_timer();
        d_release();
        return 1;
    case 4:
        d.state = 8;
        d.result.form = 1;
        return 1;
    case 6:
        d.state = 9;
        if (txop_cancel() == 0) {
            d_event(D_ABORTED, 0);
        }
        return 1;
    case 8: case 10: case 11: case 12: case 13:
        d_unexpected(0x400);
        return 1;
    default:
        return 1;
    }
}

u32 dseq_service_active(void) { return s.state != 0 ? 1 : 0; }
u32 dseq_direct_active(void) { return d.state != 0 ? 1 : 0; }
u32 dseq_service_active_with(u32 id) { return s.state != 0 && s.start.request_id == id ? 1 : 0; }
u32 dseq_direct_active_with(u32 id) { return d.state != 0 && d.start.request_id == id ? 1 : 0; }
u32 dseq_none_active(void) { return s.state == 0 && d.state == 0 ? 1 : 0; }
u8 dseq_service_waiting_retry(void) { return s.waiting_retry; }
void dseq_service_clear_rerequest(void) {
    if (s.state != 0) {
        s.start.await_response = 0;
    }
}

void dseq_service_status(const u8 *status) {
    if (s.state != 5) {
        s_unexpected(0x500);
        return;
    }
    std::memcpy(s.result.block.status, status, sizeof s.result.block.status);
    s.result.block.status_received = 1;
    s.state = 6;
    s.result.form = 0;
    s.waiting_retry = 0;
    s_stop_timer();
    s_release();
}

void dseq_direct_set_block(u32 delay_ms, const TxOpRequest *call) {
    d.start.delay_ms = delay_ms;
    d.start.call = *call;
    d.start.has_block = 1;
    d_event(D_BLOCK, 0);
}

void dseq_on_txop_started(void) {
    s_event(S_STARTED, 0);
    d_event(D_STARTED, 0);
}
void dseq_on_txop_aborted(void) {
    s_event(S_ABORTED, 0);
    d_event(D_ABORTED, 0);
}
void dseq_on_txop_result(u32 code) {
    s_event(S_RESULT, code);
    d_event(D_RESULT, code);
}

u32 dseq_service_state(void) { return s.state; }
u32 dseq_direct_state(void) { return d.state; }

void dseq_set_config_for_tests(u32 await, u32 no_report, u32 delay_s, u32 retries) {
    s.test_await = await;
    s.test_no_report = no_report;
    s.test_delay_s = delay_s;
    s.test_retries = retries;
}

void dseq_reset_for_tests(void) {
    if (s.timer != nullptr) {
        tmr_delete(&s.timer);
    }
    if (d.timer != nullptr) {
        tmr_delete(&d.timer);
    }
    s = Service{};
    d = Direct{};
    a = Arbiter{};
}
