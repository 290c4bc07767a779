// location/gps_assist.cpp
#include "location/gps_assist.h"

#include "BaseLibrary/civil_time.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/ubx.h"

// MINIMAL BODY until the receiver control and the assistance store are built: the position is
// not kept.
void gps_assist_store_position(const GpsPosition *position) { (void)position; }

// MINIMAL BODY until the receiver control and the assistance store are built: no receiver is
// given the time.
void gps_post_clock_time(void) {}

// MINIMAL BODY until the assistance store is built: there is no store to upload.
void gps_assist_upload_start(void) {}

void gps_assist_on_answer(u8 cls, u8 id, u16 length, const u8 *payload) {
    if (cls == UBX_CLASS_AID && (id == UBX_ID_AID_ALM || id == UBX_ID_AID_EPH) && length >= 4) {
        const u32 satellite = ubx_get_u32_le(payload);
        if (satellite == 0 || satellite > 32) {
            evlog_record_input(GPS_ASSIST_EVLOG_SATELLITE, SYS_HERE(), satellite, id);
            return;
        }
    }
    // MINIMAL BODY until the assistance store is built: a good answer is not stored.
}

namespace {

// 1980-01-06 00:00:00 UTC in seconds since 1970.
constexpr s64 kGpsEpoch = 315964800;

// Seconds since the GPS epoch at which GPS − UTC rose by one second (18 from the last on).
constexpr s64 kLeapSteps[] = {46828800,  78364800,  109900800, 173059200,  252028800, 315187200,
                              346723200, 393984000, 425520000, 457056000,  504489600, 551750400,
                              599184000, 820108800, 914803200, 1025136000, 1119744000,
                              1167264000};

u32 leap_seconds_at(s64 since_epoch) {
    u32 leap = 0;
    for (s64 step : kLeapSteps) {
        if (since_epoch >= step) {
            ++leap;
        }
    }
    return leap;
}

}  // namespace

u32 gps_time_to_gps_week(const struct tm *time, u16 leap, u16 *week, u32 *seconds) {
    // The calendar is UTC (the firmware's own), so no time zone moves the result.
    struct tm t = *time;
    s64 since_1970 = 0;
    if (!civil_time_to_seconds(&t, &since_1970)) {
        return 0;
    }
    const s64 s = since_1970 - kGpsEpoch;
    if (s < 0) {
        return 0;
    }
    const s64 total = s + (leap == GPS_LEAP_FROM_TABLE ? leap_seconds_at(s) : leap);
    const s64 w = total / GPS_SECONDS_PER_WEEK;
    *week = static_cast<u16>(w);
    *seconds = static_cast<u32>(total - w * GPS_SECONDS_PER_WEEK);
    return 1;
}
