// location/locrep_sentence.h: sentence reports: a received request names an NMEA sentence type
// ("GPGGA") and, optionally, a destination of eight letters or digits ("GPGGA,12345678"); the NMEA
// receiver forwards the next sentence of that type and the sentence text goes over the air as a
// data request, under the report header (or the named destination), once the answer delay has
// passed. A request that is not answered within the timeout is dropped.
//
// Calls: the PERS task.
#pragma once
#include "location/nmea.h"
#include "platform/types.h"
#include "runtime/message.h"

enum : u32 {
    LOCREP_SENTENCE_IDLE = 0,
    LOCREP_SENTENCE_WAITING = 1,
    LOCREP_SENTENCE_SUBMITTED = 2,
};
constexpr u32 LOCREP_SENTENCE_TIMEOUT_MS = 20000;
constexpr u8 LOCREP_SENTENCE_KIND = 'D';

// A request's text (message 0x1423): parsed, and when it passes, the forward is armed.
void locrep_sentence_on_request(const u8 *text, u16 length);
// The sentence state machine's messages: 0x1424 (the answer delay passed), 0x1425 (timeout) and
// 0x1426 (the forwarded sentence is kept).
void locrep_sentence_handle_message(const TaskMessage *message);
// The submitted data request's events (the report jobs' events: transmitted, failed, delivered,
// cancelled).
void locrep_sentence_on_request_event(u32 event);
// The NMEA receiver's forward of the asked sentence (registered at the first request).
void locrep_sentence_on_forward(const NmeaForwarded *forwarded);

enum : s32 {
    LOCREP_EVLOG_SENTENCE_STRAY = 13170,    // a sentence arrived after the request was submitted (state, 0)
    LOCREP_EVLOG_SENTENCE_STATE = 13171,    // the machine found in an unknown state (state, event)
    LOCREP_EVLOG_SENTENCE_TIMER = 13172,    // a timeout timer left over from an earlier request (0, 0)
};

struct LocrepSentenceView {
    u32 state;
    u8 active;
    u8 use_default;
    u8 flags;
    char type[6];
    char destination[9];
};
LocrepSentenceView locrep_sentence_view(void);

// For tests: idle, no timers; gate (null: the location service and the GPS enabled) decides
// whether requests are taken.
void locrep_sentence_reset_for_tests(u8 (*gate)(void));
