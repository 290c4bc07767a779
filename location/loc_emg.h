// location/loc_emg.h: the emergency alarm module of the location service, with which the P25
// emergency service registers its three callbacks (start/stop, unit request, ended for a unit)
// and to which it reports its state (0 started, 1 stopped, 3 stopped for a unit); and the
// location report queue's short form used by the emergency alarm.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

using LocEmgStartStop = void (*)(u32 start);
using LocEmgUnitRequest = void (*)(u32 unit_id, u32 zero);
using LocEmgEnded = void (*)(const void *unit_record);
void loc_emg_register(LocEmgStartStop start_stop, LocEmgUnitRequest unit_request, LocEmgEnded ended);
void loc_emg_state_event(u32 kind, const void *unit_record);

// The status of a location report the queue tells its status client: the outcome's text, two
// words the emergency alarm does not read, and the status value. The text is only valid during
// the call.
struct LocReportStatus {
    const char *text;
    u32 word_a;
    u32 word_b;
    u32 value;
};
using LocStatusCallback = void (*)(const LocReportStatus *status);
void loc_set_status_callback(LocStatusCallback callback);

// Queues a location report (trigger 6) in mode 1 or 2 with argument; completion hears 0 when the
// report was sent, else 1.
using LocReportDone = void (*)(u8 failed);
void loc_queue_report_simple(u32 argument, LocReportDone completion, u32 mode);
