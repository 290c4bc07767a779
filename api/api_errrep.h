// api/api_errrep.h: the error-reporting group. "error-reporting/v0" (GET pb_ErrorInfo: is there a
// crash record, does the event log hold records; DELETE removes the crash record and erases the
// event log) and "error-reporting/v0/report" (POST ErrorReportRequest: send the error report to
// the TCP server at configuration field 0x1EC04 and the port the request names).
//
// The report is one JSON object sent in pieces, each written after the previous one was wholly
// acknowledged:
//   {"devices" : [{"device type": "torso","serial": N,"errors" : E,"event logs" : L}]}
// E is the crash record (a JSON object, sent in chunks of at most 1024 bytes) or the JSON string
// "No error dump found"; L is the event log's JSON array. An empty piece is never written. A
// piece not acknowledged within API_ERRREP_PIECE_TIMEOUT_MS, a refused write or a connection the
// server drops ends the upload with an event; the radio goes on.
//
// The POST is answered once the connection stands (2.01), or 5.03 when it could not be made; the
// report's own outcome is not reported.
//
// Calls: PERS task (11). The network callbacks run in task 10 and only copy their event into a
// deferred call for the PERS task.
#pragma once
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "platform/types.h"

constexpr u32 API_ERRREP_SERVER_FIELD = 0x1EC04;   // the report server's IPv4 address (4 bytes)
constexpr u32 API_ERRREP_DEVICES_MS = 3000;        // the device list is built this long after start
constexpr u32 API_ERRREP_CONNECT_MS = 3000;        // connect result to connection, at most
constexpr u32 API_ERRREP_PIECE_TIMEOUT_MS = 10000; // a written piece acknowledged, at most
constexpr u32 API_ERRREP_CHUNK = 1024;             // crash-record bytes per piece

enum : u32 {
    API_ERRREP_IDLE = 0,
    API_ERRREP_CONNECTING = 1,
    API_ERRREP_FAILED = 2,
    API_ERRREP_CONNECTED = 3,
    API_ERRREP_FIRST_PIECE = 4,
    API_ERRREP_LAST_PIECE = 21,
    API_ERRREP_FINISHED = 22,
};

int api_errrep_info_handler(CoapMessage *request, CoapMessage *response);
int api_errrep_report_handler(CoapMessage *request, CoapMessage *response);
void api_errrep_build_devices(void);
// One step of the report writer.
void api_errrep_step(void);

// For tests.
u32 api_errrep_upload_state(void);
u8 api_errrep_socket(void);
void api_errrep_test_reset(void);

enum : s32 {
    API_EVLOG_ERRREP_BUSY = 14220,       // a request while a report is being sent (state)
    API_EVLOG_ERRREP_NO_SOCKET = 14221,  // the connection could not be made (state)
    API_EVLOG_ERRREP_ENCODE = 14222,     // pb_ErrorInfo could not be encoded
    API_EVLOG_ERRREP_SOCKET = 14223,     // an event for another socket (event, socket)
    API_EVLOG_ERRREP_STEP = 14224,       // a writer step outside the report (state)
    API_EVLOG_ERRREP_ENDED = 14225,      // the upload ended early (reason, state): 1 refused
                                         // write, 2 piece time-out, 3 connection dropped
    API_EVLOG_ERRREP_CLOSE = 14226,      // the close completed with an error (result)
    API_EVLOG_ERRREP_CONFIG = 14227,     // field 0x1EC04 is not 4 bytes (count)
    API_EVLOG_ERRREP_LOG = 14228,        // the event log could not be exported (result)
};
