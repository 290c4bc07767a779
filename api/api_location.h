// api/api_location.h: the location group: location/v0 (GET: the radio's current GPS position as
// pb_LocationInfo; POST: asks the location reports for a report) and subscriptions/v0 (the
// subscription list, observable; this radio's list stays empty).
//
// Calls: PERS task (11).
#pragma once
#include "api/coap/coap.h"
#include "location/gps_fix.h"

constexpr u32 API_LOCATION_BODY_MAX = 94;
constexpr u32 API_LOCATION_REPORT_REASON = 0x400;  // the report reason of a POST

int api_location_handler(CoapMessage *request, CoapMessage *response);
int api_subscriptions_handler(CoapMessage *request, CoapMessage *response);
int api_subscriptions_observe(CoapObserver *observer, CoapMessage *notification);

// The body of a fix (status 1 or 2) at time now_ms: false when it does not encode.
bool api_location_encode(const GpsFix *fix, u64 now_ms, u8 *out, u32 size, u32 *written);

// For tests: the group as before its creation.
void api_location_test_reset(void);

enum : s32 {
    API_EVLOG_LOCATION_ENCODE = 14240,  // the position could not be encoded
    API_EVLOG_LOCATION_STATUS = 14241,  // the fix record held an unknown status (status)
};
