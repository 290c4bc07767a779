// location/gps_assist.h: the assistance store of the internal GPS receiver: the last good
// position (NV item 43) and the receiver's almanac, ephemeris and ionosphere data (NV item 42),
// collected from the receiver while it navigates and given back to it at its next start.
//
// NV item 43 (16 bytes, big-endian): s32 latitude, s32 longitude, s32 altitude, u32 accuracy, as
// a GpsPosition; an accuracy of GPS_ACCURACY_INVALID marks it invalid.
// NV item 42 (4816 bytes, big-endian words), generation 1:
//   u32 valid (1 once initialised);
//   32 almanac slots of 40 bytes at 4: u32 satellite id, u32 week (0 no data), u32 words[8];
//   32 ephemeris slots of 104 bytes at 1284: u32 satellite id, u32 hand-over word (0 no data),
//   u32 subframe words[24];
//   the 72-byte AID-HUI payload as the receiver sent it at 4612; the rest unused.
// Generation 2: u32 valid; 54 slots of 85 bytes (one stored MGA-DBD message of at most 84 bytes
// each) at 4; 2 bytes; u32 lengths[54] at 4596; u32 count at 4812.
//
// Both items are written only when they changed, at most once a minute each; a change held inside
// the minute goes to flash with the next write or at power-down (the deferred writers' flush).
//
// Calls: the PERS task (timers post their work there).
#pragma once
#include <ctime>

#include "location/gps_fix.h"
#include "platform/types.h"
#include "ports/port.h"

constexpr u32 GPS_ASSIST_NV_ITEM = 42;
constexpr u32 GPS_POSITION_NV_ITEM = 43;
constexpr u32 GPS_ASSIST_STORE_BYTES = 4816;
constexpr u32 GPS_ASSIST_ALM_AT = 4;
constexpr u32 GPS_ASSIST_ALM_BYTES = 40;
constexpr u32 GPS_ASSIST_EPH_AT = 1284;
constexpr u32 GPS_ASSIST_EPH_BYTES = 104;
constexpr u32 GPS_ASSIST_HUI_AT = 4612;
constexpr u32 GPS_ASSIST_HUI_BYTES = 72;
constexpr u32 GPS_ASSIST_SATELLITES = 32;
constexpr u32 GPS_ASSIST_DBD_SLOTS = 54;
constexpr u32 GPS_ASSIST_DBD_SLOT_BYTES = 85;
constexpr u32 GPS_ASSIST_DBD_MAX = 84;
constexpr u32 GPS_ASSIST_DBD_LENGTHS_AT = 4596;
constexpr u32 GPS_ASSIST_DBD_COUNT_AT = 4812;
static_assert(GPS_ASSIST_HUI_AT + GPS_ASSIST_HUI_BYTES <= GPS_ASSIST_STORE_BYTES);
static_assert(GPS_ASSIST_DBD_COUNT_AT + 4 == GPS_ASSIST_STORE_BYTES);

constexpr u32 GPS_ASSIST_TICK_MS = 300;           // one collection poll
constexpr u32 GPS_ASSIST_PERIOD_MS = 900000;      // a collection every 15 minutes
constexpr u32 GPS_ASSIST_SAVE_MS = 300000;        // the position saved every 5 minutes
constexpr u32 GPS_ASSIST_UPLOAD_MS = 800;         // upload pacing
constexpr u32 GPS_ASSIST_UPLOAD_BUDGET = 475;     // bytes per upload tick
constexpr u32 GPS_ASSIST_TIME_ACCURACY_MS = 750;  // of a time taken from the clock

// The assistance side of the GPS port: opened when the port starts, closed when it is detached
// (the RAM position is saved, the timers deleted).
void gps_assist_open(PortHandle *port);
void gps_assist_close(void);

// Keeps a valid position (every GGA of the internal receiver); the first one since start is
// saved at once and starts the position saving and the first collection.
void gps_assist_store_position(const GpsPosition *position);
// The clock's current time for the receiver's assistance, posted to the PERS task (an RMC
// without a date while the clock holds one).
void gps_post_clock_time(void);
// The radio's time was set by hand (the radio features' time hook, any task): the time is copied
// into a call to the PERS task, where the internal receiver without a fix, while the port is
// held, may take it as time assistance.
void loc_time_changed_post(const struct tm *tm);

// The assistance upload, started once after system start by the first MON-HW or MON-RF answer.
void gps_assist_upload_start(void);
// An AID-ALM, AID-EPH or AID-HUI answer, or an MGA-ACK or MGA-DBD message, from the receiver.
// An almanac or ephemeris answer for satellite 0 or above 32 is ignored and recorded.
void gps_assist_on_answer(u8 cls, u8 id, u16 length, const u8 *payload);
// Calls callback now, or when a running generation-2 collection ends (one callback is held).
void gps_assist_when_idle(void (*callback)(void));

// The stored position (NV item 43): 1 when it is there and valid.
u32 gps_assist_read_position(GpsPosition *out);
// Writes a position to NV item 43 (the RAM copy too); an invalid accuracy marks it erased.
void gps_assist_write_position(const GpsPosition *position);
// The store as NV item 42 holds it (out gets GPS_ASSIST_STORE_BYTES): 1 when present and valid.
u32 gps_assist_read_store(u8 *out);
// Writes a whole store image to NV item 42 (the RAM copy too).
void gps_assist_write_store(const u8 *image);
// Erases NV items 43 or 42 (and forgets the RAM copies).
void gps_assist_erase_position(void);
void gps_assist_erase_store(void);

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
    GPS_ASSIST_EVLOG_TIME_SOURCE = 4622,  // the clock's time source is above 2 (source, 0)
    GPS_ASSIST_EVLOG_NOT_VALID = 4623,  // a finished collection found the store not valid (0, 0)
};

// For tests: back to the state after start (timers deleted, no port, upload not run).
void gps_assist_reset_for_tests(void);
// For tests: the upload phase (generation 1) and the collection phase.
u32 gps_assist_upload_phase_for_tests(void);
u32 gps_assist_collection_phase_for_tests(void);
