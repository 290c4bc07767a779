// callctl/cp_job.cpp
#include "callctl/cp_job.h"

#include <atomic>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_thr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct CpJob {
    CpJobDescriptor d;
    CpJob *next;
};

enum : u32 { S_IDLE, S_START, S_TUNE, S_MEASURE, S_RELEASE, S_FINISH, S_COMPLETE };
enum : u32 { E_PROCEED, E_JOB, E_DSP_READY, E_DSP_DECLINED, E_RF_DONE, E_MEASURED, E_NONE = 7 };
constexpr u8 IGN = 0xFE;  // ignore
constexpr u8 LOG = 0xFF;  // record and ignore

constexpr u8 kTable[7][6] = {
    {IGN, 1, LOG, LOG, LOG, IGN},  // 0 idle
    {2, IGN, 2, 6, LOG, IGN},      // 1 start
    {IGN, IGN, LOG, LOG, 3, IGN},  // 2 tune
    {IGN, IGN, LOG, LOG, LOG, 4},  // 3 measure
    {IGN, IGN, LOG, LOG, 5, IGN},  // 4 release
    {6, IGN, LOG, LOG, LOG, IGN},  // 5 finish
    {0, 1, LOG, LOG, LOG, IGN},    // 6 complete
};

struct Machine {
    bool running;
    u32 state;
    u32 previous;
    u32 last_event = E_NONE;
    u64 entered_ms;
    CpJob *head;
    CpJob *tail;
    u8 pending_status;
    u8 digital;
    s16 level;
    u8 pending_threshold;
    u8 result;
    u32 generation;     // of the job under way: RF answers carry it
    u8 observing;       // the status observer is registered for the job's frequency
    u8 thr_running;     // the job's threshold measurement is applied
    SquelchRequest saved_threshold;  // the request before the job's, put back at its end
    Timer *guard;
    RfRxChannel *rx_channel;  // the job channel, created at the first submission
} g_m;

// The generation of the job whose RF request is under way, written by the CP task before it
// posts the request and read in IO_HI by the answer, which carries it back to the CP task.
std::atomic<u32> g_rf_generation;

void guard_expired_call(void *payload);

void record_event(u32 event) {
    evlog_record(CP_JOB_EVLOG_EVENT, SYS_HERE(), g_m.state, event);
}

// The RF section's completion of a request or release: event 4 for the job it was made for.
void rf_done_call(void *payload);

// IO_HI: the arbiter's answer to a job request or release goes on to the CP task.
void rf_job_answer(const RfRxRequestResult *, const RfRxParams *) {
    const u32 generation = g_rf_generation.load();
    void *payload = msg_alloc_call(TASK_CP, rf_done_call, sizeof generation);
    std::memcpy(payload, &generation, sizeof generation);
    msg_post(TASK_CP);
}

void rf_done_call(void *payload) {
    u32 generation;
    std::memcpy(&generation, payload, sizeof generation);
    if (generation == g_m.generation) {
        cp_job_fsm_event(E_RF_DONE);
    }
}

struct StatusReport {
    s16 level;
    u32 frequency;
    u32 kind;
    u32 value;
};

void status_call(void *payload) {
    StatusReport r;
    std::memcpy(&r, payload, sizeof r);
    cp_job_on_rf_status(r.level, r.frequency, r.kind, r.value);
}

// IO_HI: the level detector's report on the job's frequency goes on to the CP task.
void cp_job_rf_status_report(u16 level, u32 frequency, u32 kind, u32 state) {
    const StatusReport r = {static_cast<s16>(level), frequency, kind, state};
    void *payload = msg_alloc_call(TASK_CP, status_call, sizeof r);
    std::memcpy(payload, &r, sizeof r);
    msg_post(TASK_CP);
}

void threshold_call(void *payload) { cp_job_on_threshold(*static_cast<const u8 *>(payload)); }

// The threshold detector's result, delivered to the CP task like the level reports.
void cp_job_threshold_report(const u8 *state) {
    void *payload = msg_alloc_call(TASK_CP, threshold_call, 1);
    std::memcpy(payload, state, 1);
    msg_post(TASK_CP);
}

void observer_remove(void) {
    if (g_m.observing != 0) {
        rf_status_observer_remove(cp_job_rf_status_report);
        g_m.observing = 0;
    }
}

// The squelch's own threshold request comes back once the job's measurement is over.
void threshold_restore(void) {
    if (g_m.thr_running == 0) {
        return;
    }
    g_m.thr_running = 0;
    rf_thr_stop();
    rf_thr_observer_remove(cp_job_threshold_report);
    if (g_m.saved_threshold.frequency != 0) {  // else the squelch had asked for none
        rf_set_threshold(g_m.saved_threshold);
        rf_thr_start();
    }
}

void check_complete(void) {
    if (g_m.pending_status == 0 && g_m.pending_threshold == 0) {
        cp_job_fsm_event(E_MEASURED);
    }
}

void remove_head(void) {
    CpJob *job = g_m.head;
    if (job == nullptr) {
        return;
    }
    g_m.head = job->next;
    if (g_m.head == nullptr) {
        g_m.tail = nullptr;
    }
    mem_free(job);
}

void guard_start(void) {
    if (g_m.guard == nullptr) {
        g_m.guard = tmr_create_callback([] { msg_post_call(TASK_CP, guard_expired_call); });
    }
    tmr_start(g_m.guard, CP_JOB_GUARD_MS);
}

void enter(u32 state) {
    g_m.entered_ms = sys_time_ms();
    CpJob *job = g_m.head;
    switch (state) {
    case S_IDLE:
        if (g_m.guard != nullptr) {
            tmr_stop(g_m.guard);
        }
        if (job != nullptr) {
            evlog_record(CP_JOB_EVLOG_LEFTOVER, SYS_HERE(), 0, 0);
        }
        return;
    case S_START:
        if (job == nullptr) {
            fatal(0, 0, SYS_HERE());
        }
        ++g_m.generation;
        guard_start();
        g_m.pending_status = 1;
        g_m.digital = 0;
        g_m.level = CP_JOB_NO_LEVEL;
        g_m.pending_threshold = job->d.threshold_flag;
        g_m.result = 0;
        if (job->d.frequency == 0) {
            cp_job_fsm_event(E_DSP_DECLINED);
        } else if (job->d.dsp_flag == 0) {
            cp_job_fsm_event(E_PROCEED);
        } else {
            dsp_send_cmd84();
        }
        return;
    case S_TUNE:
        if (job == nullptr) {
            return;
        }
        rf_rxchan_configure(g_m.rx_channel, nullptr, job->d.frequency, job->d.channel_type,
                            RF_RX_SUB_KEEP, 0);
        // The level detector reports the job's frequency once the receiver is there.
        rf_status_observer_set(cp_job_rf_status_report, job->d.frequency, 2, 1);
        g_m.observing = 1;
        g_rf_generation.store(g_m.generation);
        rf_post_job_request(g_m.rx_channel, rf_job_answer);
        return;
    case S_MEASURE:
        if (job != nullptr && job->d.threshold_flag != 0) {
            rf_thr_stop();
            rf_thr_last_request(&g_m.saved_threshold);
            rf_set_threshold(SquelchRequest{job->d.frequency, job->d.channel_type,
                                            job->d.threshold_kind, job->d.threshold_value});
            rf_thr_observer_add(cp_job_threshold_report);
            g_m.thr_running = 1;
            rf_thr_start();
        }
        check_complete();
        return;
    case S_RELEASE:
        observer_remove();
        g_rf_generation.store(g_m.generation);
        rf_post_job_release(g_m.rx_channel, rf_job_answer);
        return;
    case S_FINISH:
        dsp_send_cmd85();
        threshold_restore();
        cp_job_fsm_event(E_PROCEED);
        return;
    case S_COMPLETE:
        if (job == nullptr) {
            fatal(0, 0, SYS_HERE());
        }
        if (g_m.guard != nullptr) {
            tmr_stop(g_m.guard);
        }
        ++g_m.generation;  // late answers for this job are dropped from now on
        if (job->d.callback != nullptr) {
            job->d.callback(job->d.context, job->d.threshold_value, g_m.result, g_m.level);
        }
        remove_head();
        cp_job_fsm_event(g_m.head != nullptr ? E_JOB : E_PROCEED);
        return;
    default:
        return;
    }
}

void guard_expired_call(void *) {
    if (!g_m.running || g_m.state == S_IDLE || g_m.head == nullptr) {
        return;
    }
    const u32 state = g_m.state;
    evlog_record(CP_JOB_EVLOG_GUARD, SYS_HERE(), state, g_m.head->d.frequency);
    g_m.level = CP_JOB_NO_LEVEL;
    g_m.result = 0;
    observer_remove();
    threshold_restore();
    if (state >= S_TUNE && state <= S_RELEASE) {
        rf_post_job_release(g_m.rx_channel, nullptr);
    }
    if (state >= S_START && state <= S_RELEASE && g_m.head->d.dsp_flag != 0) {
        dsp_send_cmd85();
    }
    g_m.previous = g_m.state;
    g_m.state = S_COMPLETE;
    enter(S_COMPLETE);
}

}  // namespace

void cp_job_fsm_event(u32 event) {
    if (!g_m.running || event > E_MEASURED) {
        return;
    }
    g_m.last_event = event;
    const u8 next = kTable[g_m.state][event];
    if (next == LOG) {
        record_event(event);
    } else if (next != IGN) {
        if (next > S_COMPLETE) {
            fatal(g_m.state, event, SYS_HERE());
        }
        g_m.previous = g_m.state;
        g_m.state = next;
        enter(next);
    }
    g_m.last_event = E_NONE;
}

void cp_job_submit(const CpJobDescriptor *d) {
    auto *job = static_cast<CpJob *>(mem_alloc(sizeof(CpJob)));
    if (g_m.rx_channel == nullptr) {
        const RfRxParams params{.frequency = 0, .type = 0, .sub_index = RF_RX_SUB_KEEP};
        g_m.rx_channel = rf_rxchan_create(&params);
        if (g_m.rx_channel == nullptr) {
            evlog_record(CP_JOB_EVLOG_NO_CHANNEL, SYS_HERE(), 0, 0);
        }
    }
    if (!g_m.running) {
        g_m.state = S_IDLE;
        g_m.running = true;
        enter(S_IDLE);
    }
    job->d = *d;
    job->next = nullptr;
    if (g_m.head == nullptr) {
        g_m.head = job;
        g_m.tail = job;
        cp_job_fsm_event(E_JOB);
        return;
    }
    if (g_m.tail == nullptr || g_m.tail->next != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_m.tail->next = job;
    g_m.tail = job;
}

u32 cp_job_is_active(void) { return g_m.running && g_m.state != S_IDLE ? 1 : 0; }
u32 cp_job_state(void) { return g_m.running ? g_m.state : 0xFF; }

u32 cp_job_status_word(void) {
    const u32 since = static_cast<u32>(sys_time_ms() - g_m.entered_ms) & 0xFFFF;
    u32 word = since << 16 | (g_m.running ? g_m.state : 0xFF);
    if (const CpJob *job = g_m.head; job != nullptr) {
        word |= 1u << 15 | (job->d.threshold_flag != 0 ? 1u << 14 : 0) |
                (job->d.threshold_kind & 3) << 12 | (job->d.dsp_flag != 0 ? 1u << 8 : 0);
    }
    return word;
}

void cp_job_on_rf_status(s16 level, u32 frequency, u32 kind, u32 value) {
    if (g_m.head == nullptr || frequency != g_m.head->d.frequency) {
        return;
    }
    if (g_m.state != S_TUNE && g_m.state != S_MEASURE) {
        evlog_record(CP_JOB_EVLOG_LATE_STATUS, SYS_HERE(), g_m.state, frequency);
    }
    g_m.pending_status = 0;
    g_m.level = level;
    g_m.digital = value == 2 ? 1 : 0;
    if (kind == 2 && value == 1) {
        g_m.pending_threshold = 0;
    }
    check_complete();
}

void cp_job_on_threshold(u8 result) {
    if (g_m.head != nullptr && (g_m.state == S_TUNE || g_m.state == S_MEASURE)) {
        g_m.result = result;
        g_m.pending_threshold = 0;
    }
    check_complete();
}

void cp_job_reset(void) {
    g_m = Machine{};  // queued jobs are forgotten with the heap they lived on
}
