// location/gps_assist.h: the assistance store of the internal GPS receiver: the last good
// position (NV item 43) and the receiver's almanac, ephemeris and ionosphere data (NV item 42),
// given back to the receiver at its next start.
//
// Calls: the PERS task.
#pragma once
#include <ctime>

#include "location/gps_fix.h"
#include "platform/types.h"

// Keeps a valid position for the next save.
void gps_assist_store_position(const GpsPosition *position);
// The clock's current time for the receiver's assistance, posted to the PERS task (an RMC
// without a date while the clock holds one).
void gps_post_clock_time(void);

// The assistance upload, started once after system start by the first MON-HW or MON-RF answer.
void gps_assist_upload_start(void);
// An AID-ALM, AID-EPH or AID-HUI answer, or an MGA-ACK or MGA-DBD message, from the receiver.
// An almanac or ephemeris answer for satellite 0 or above 32 is ignored and recorded.
void gps_assist_on_answer(u8 cls, u8 id, u16 length, const u8 *payload);

// The GPS week and seconds of week of a UTC calendar time (tm's fields as the calendar takes
// them), with leap seconds GPS − UTC: the given number, or for GPS_LEAP_FROM_TABLE the
// published table's value at that time. 1 on success; 0 for a time the calendar refuses or one
// before the GPS epoch (1980-01-06 00:00:00).
constexpr u16 GPS_LEAP_FROM_TABLE = 0xFFFF;
constexpr u32 GPS_SECONDS_PER_WEEK = 604800;
u32 gps_time_to_gps_week(const struct tm *time, u16 leap, u16 *week, u32 *seconds);

// Event lines (aux1, aux2).
enum : s32 {
    GPS_ASSIST_EVLOG_SATELLITE = 4621,  // an answer for a satellite outside 1..32 (satellite, id)
};
