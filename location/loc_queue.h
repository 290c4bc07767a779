// location/loc_queue.h: the location report queue: reports other services ask for as one record
// {completion, trigger, mode, argument}, sent one after the other as report jobs of the location
// reports (job kind 6, the queue's trigger), each completion told 0 when its report was sent and
// 1 when it was not. While a queued report is on its way the location side is busy: a caller that
// wants to go on only once it is not (the emergency start, the transmit session's location step)
// is called back then.
//
// A queued report is not sent, and its completion hears 1 at once, while the GPS or the location
// reporting is switched off in the configuration. A report whose job does not end within
// LOC_QUEUE_TIMEOUT_MS is answered 1; the queue waits for the job's end before the next report.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// The status of a location report the queue tells its status client: the outcome's text, two
// words the emergency alarm does not read, and the status value. The text is only valid during
// the call. A unit's request (mode 2), which has no completion, is told there once its report was
// sent (value LOC_STATUS_SENT, no text); the alarm's own report (mode 1) is told through its
// completion only, and a report that was not sent, or whose job outlived the guard, is not told:
// the emergency alarm takes a told status as its final result.
struct LocReportStatus {
    const char *text;
    u32 word_a;
    u32 word_b;
    u32 value;
};
using LocStatusCallback = void (*)(const LocReportStatus *status);
// The one status client (the P25 emergency alarm), called in the PERS task.
void loc_set_status_callback(LocStatusCallback callback);

// Queues a location report (trigger 6) in mode 1 (the emergency alarm's report) or 2 (the report a
// unit asked for; argument: the unit's id) with argument; completion (may be null) hears 0 when
// the report was sent, else 1, always as a later call of the PERS task.
using LocReportDone = void (*)(u8 failed);
void loc_queue_report_simple(u32 argument, LocReportDone completion, u32 mode);

// Calls fn (a deferred call of the PERS task) once no queued report is on its way: at once when
// none is. One caller waits at a time; a later one takes its place.
void loc_call_when_ready(void (*fn)(void));
// 1 when the GPS and the location reporting are on and no queued report is on its way or waiting.
u8 loc_is_ready(void);

constexpr u32 LOC_QUEUE_TRIGGER = 6;      // the job kind of a queued report
constexpr u32 LOC_QUEUE_MODE_ALARM = 1;   // the emergency alarm's report
constexpr u32 LOC_QUEUE_MODE_UNIT = 2;    // the report a unit asked for
constexpr u32 LOC_STATUS_SENT = 0;        // the status value of a report that was sent
constexpr u32 LOC_QUEUE_ENTRIES = 4;      // reports waiting at once
constexpr u32 LOC_QUEUE_TIMEOUT_MS = 30000;

enum : s32 {
    LOC_QUEUE_EVLOG_FULL = 13130,  // a report asked for while the queue is full (mode, argument)
    LOC_QUEUE_EVLOG_TIMEOUT = 13131,  // a queued report's job did not end in time (mode, 0)
};

// For tests: the queue empty and idle, no client, no one waiting. starter (null: the report jobs)
// starts a report and answers 1 when it runs; available (null: the configuration) says whether
// reports may go.
using LocQueueStarter = u8 (*)(void (*done)(u32 success));
void loc_queue_reset_for_tests(LocQueueStarter starter, u8 (*available)(void));
