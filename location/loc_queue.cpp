// location/loc_queue.cpp
#include "location/loc_queue.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/gps_fix.h"
#include "location/locrep.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct Entry {
    LocReportDone completion;
    u32 trigger;
    u32 mode;
    u32 argument;
};

struct Queue {
    Entry entries[LOC_QUEUE_ENTRIES];
    u32 count;
    Entry current;
    u8 busy;      // current's job is on its way
    u8 answered;  // current's completion has been told (its job timed out)
    void (*waiting)(void);
    LocStatusCallback status;
    LocQueueStarter starter;
    u8 (*available)(void);
    Timer *guard;
};
Queue g{};

struct Told {
    LocReportDone completion;
    u8 failed;
};

void tell(LocReportDone completion, u8 failed) {
    if (completion == nullptr) {
        return;
    }
    auto *t = static_cast<Told *>(msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            Told told;
            std::memcpy(&told, payload, sizeof told);
            told.completion(told.failed);
        },
        sizeof(Told)));
    *t = Told{completion, failed};
    msg_post(TASK_PERS);
}

void call_waiting(void) {
    void (*fn)(void) = g.waiting;
    g.waiting = nullptr;
    if (fn == nullptr) {
        return;
    }
    auto *p = static_cast<void (**)(void)>(msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            void (*f)(void);
            std::memcpy(&f, payload, sizeof f);
            f();
        },
        sizeof fn));
    std::memcpy(p, &fn, sizeof fn);
    msg_post(TASK_PERS);
}

u8 reports_available(void) {
    if (g.available != nullptr) {
        return g.available();
    }
    return gps_is_enabled() != 0 && locrep_service_enabled() != 0 ? 1 : 0;
}

u8 start_job(void (*done)(u32 success)) {
    if (g.starter != nullptr) {
        return g.starter(done);
    }
    return locrep_request_report(done, LOC_QUEUE_TRIGGER, locrep_option_enabled(), 0, nullptr);
}

void next(void);

// The two forms of a queued report end differently: the alarm's own report (mode 1) through its
// completion, a unit's request (mode 2), which has none, through the status client: once its
// report was sent, with status value 0 (sent) and no text. A report that was not sent is not told
// there: the emergency alarm takes a told status as its final result, and a failed report must
// never end it.
void tell_status(const Entry &e, u32 success) {
    if (e.mode != LOC_QUEUE_MODE_UNIT || success == 0 || g.status == nullptr) {
        return;
    }
    const LocReportStatus status{"", 0, 0, LOC_STATUS_SENT};
    g.status(&status);
}

void job_done(u32 success) {
    if (g.busy == 0) {
        return;
    }
    if (g.guard != nullptr) {
        (void)tmr_stop(g.guard);
    }
    if (g.answered == 0) {
        tell(g.current.completion, success != 0 ? 0 : 1);
        tell_status(g.current, success);
    }
    g.busy = 0;
    g.answered = 0;
    g.current = Entry{};
    next();
}

void guard_expired(void *) {
    if (g.busy == 0 || g.answered != 0) {
        return;
    }
    evlog_record(LOC_QUEUE_EVLOG_TIMEOUT, SYS_HERE(), g.current.mode, 0);
    g.answered = 1;
    tell(g.current.completion, 1);
}

// Starts the reports waiting, one at a time; the ones that cannot go are answered at once.
void next(void) {
    while (g.busy == 0 && g.count != 0) {
        g.current = g.entries[0];
        std::memmove(&g.entries[0], &g.entries[1], (g.count - 1) * sizeof(Entry));
        --g.count;
        g.entries[g.count] = Entry{};
        if (reports_available() == 0) {
            tell(g.current.completion, 1);
            g.current = Entry{};
            continue;
        }
        g.busy = 1;
        g.answered = 0;
        if (g.guard == nullptr) {
            g.guard = tmr_create_callback([] { msg_post_call(TASK_PERS, guard_expired); });
        }
        tmr_start(g.guard, LOC_QUEUE_TIMEOUT_MS);
        // A refused job still ends through done (the report jobs answer it from the PERS task).
        (void)start_job(job_done);
    }
    if (g.busy == 0) {
        call_waiting();
    }
}

}  // namespace

void loc_set_status_callback(LocStatusCallback callback) { g.status = callback; }

void loc_queue_report_simple(u32 argument, LocReportDone completion, u32 mode) {
    if (g.count == LOC_QUEUE_ENTRIES) {
        evlog_record(LOC_QUEUE_EVLOG_FULL, SYS_HERE(), mode, argument);
        tell(completion, 1);
        return;
    }
    g.entries[g.count++] = Entry{completion, LOC_QUEUE_TRIGGER, mode, argument};
    next();
}

void loc_call_when_ready(void (*fn)(void)) {
    g.waiting = fn;
    if (g.busy == 0) {
        call_waiting();
    }
}

u8 loc_is_ready(void) { return g.busy == 0 && g.count == 0 && reports_available() != 0 ? 1 : 0; }

void loc_queue_reset_for_tests(LocQueueStarter starter, u8 (*available)(void)) {
    if (g.guard != nullptr) {
        tmr_delete(&g.guard);
    }
    g = Queue{};
    g.starter = starter;
    g.available = available;
}
