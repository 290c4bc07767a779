// api/api_location.cpp: the location group: location/v0 and subscriptions/v0.
#include "api/api_location.h"

#include "api/api_core.h"
#include "api/api_groups.h"
#include "api/api_pb.h"
#include "api/coap/coap_resource.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/locrep.h"
#include "location/locrep_sched.h"
#include "runtime/timer.h"

namespace {

constexpr u32 kPositionSource = 1;

struct Group {
    CoapResource *location;
    CoapResource *subscriptions;
};
Group g{};

// Degrees, minutes and ten-thousandths of a minute as decimal degrees; negative when south or west.
double degrees(u16 whole, u16 minutes, u16 fraction, bool negative) {
    const double d = whole + (minutes + fraction / 10000.0) / 60.0;
    return negative ? -d : d;
}

// A value of whole and tenths; the tenths take the value's sign, so -0.5 m stays negative.
float tenths_value(const GpsTenths &v) {
    const float t = static_cast<float>(v.tenths) / 10.0f;
    return static_cast<float>(v.whole) + (v.whole < 0 || v.negative != 0 ? -t : t);
}

int location_get(CoapMessage *response) {
    GpsFix fix{};
    (void)gps_get_current_fix(&fix);
    if (fix.status == GPS_STATUS_NO_FIX || fix.status == GPS_STATUS_UNDETERMINED) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "No GPS fix");
        return COAP_HANDLER_OK;
    }
    if (fix.status != GPS_STATUS_VALID && fix.status != GPS_STATUS_STALE) {
        evlog_record(API_EVLOG_LOCATION_STATUS, SYS_HERE(), fix.status, 0);
        api_respond_error(response, COAP_INTERNAL_ERROR, "No GPS fix");
        return COAP_HANDLER_ERROR;
    }
    u8 buffer[API_LOCATION_BODY_MAX];
    u32 written = 0;
    if (!api_location_encode(&fix, sys_time_ms(), buffer, sizeof buffer, &written)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_LocationInfo encoding error");
        evlog_record(API_EVLOG_LOCATION_ENCODE, SYS_HERE(), 0, 0);
        return COAP_HANDLER_ERROR;
    }
    return api_respond_payload(nullptr, response, buffer, static_cast<u16>(written))
               ? COAP_HANDLER_OK
               : COAP_HANDLER_ERROR;
}

int location_post(CoapMessage *response) {
    if (locrep_report_allowed() == 0) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "locrep cannot send report");
        return COAP_HANDLER_OK;
    }
    locrep_post_report_request(API_LOCATION_REPORT_REASON);
    response->code = COAP_CREATED;
    return COAP_HANDLER_OK;
}

}  // namespace

bool api_location_encode(const GpsFix *fix, u64 now_ms, u8 *out, u32 size, u32 *written) {
    pb_LocationInfo body = pb_LocationInfo_init_zero;
    body.has_latitude = true;
    body.latitude = degrees(fix->lat_degrees, fix->lat_minutes, fix->lat_fraction,
                            fix->lat_hemisphere == GPS_SOUTH);
    body.has_longitude = true;
    body.longitude = degrees(fix->lon_degrees, fix->lon_minutes, fix->lon_fraction,
                             fix->lon_hemisphere == GPS_WEST);
    body.has_age_s = true;
    body.age_s = (static_cast<u32>(now_ms) - static_cast<u32>(fix->received_at)) / 1000u;
    if (fix->gga_present != 0) {
        body.has_altitude_m = true;
        body.altitude_m = tenths_value(fix->altitude);
    }
    if (fix->rmc_present != 0) {
        body.has_speed_knots = true;
        body.speed_knots = tenths_value(fix->speed);
        body.has_course_deg = true;
        body.course_deg = tenths_value(fix->course);
    }
    body.has_position_source = true;
    body.position_source = kPositionSource;
    const u8 packed[10] = {0,           0,           0,         0,          fix->hour,
                           fix->minute, fix->second, fix->year, fix->month, fix->day};
    body.has_fix_time = true;
    api_time_from_packed(packed, &body.fix_time);
    pb_ostream_t stream = pb_ostream_from_buffer(out, size);
    if (!pb_encode(&stream, pb_LocationInfo_fields, &body)) {
        return false;
    }
    *written = static_cast<u32>(stream.bytes_written);
    return true;
}

void api_location_create(void) {
    if (g.location != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const CoapResourceAttributes location{COAP_FORMAT_PROTOBUF, COAP_METHOD_GET | COAP_METHOD_POST,
                                          0};
    g.location =
        coap_resource_create("location/v0", nullptr, &location, api_location_handler, nullptr, 0);
    if (g.location == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
}

void api_subscriptions_create(void) {
    if (g.subscriptions != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const CoapResourceAttributes subscriptions{COAP_FORMAT_PROTOBUF, COAP_METHOD_GET, 0};
    g.subscriptions =
        coap_resource_create("subscriptions/v0", nullptr, &subscriptions, api_subscriptions_handler,
                             api_subscriptions_observe, COAP_NOTIFY_INTERVAL_S);
    if (g.subscriptions == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
}

int api_location_handler(CoapMessage *request, CoapMessage *response) {
    return request->code == COAP_POST ? location_post(response) : location_get(response);
}

// No operation of this radio fills the subscription list: 2.05 without a body.
int api_subscriptions_handler(CoapMessage *, CoapMessage *response) {
    response->code = COAP_CONTENT;
    return COAP_HANDLER_OK;
}
int api_subscriptions_observe(CoapObserver *, CoapMessage *notification) {
    notification->code = COAP_CONTENT;
    return COAP_HANDLER_OK;
}

void api_location_test_reset(void) { g = Group{}; }
