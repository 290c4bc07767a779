// location/gps_fix.h: the radio's idea of where it is: the fix record, the current fix built from
// the receiver's RMC and GGA sentences (the two parts of one second merge into one fix), the rules
// by which a new sentence replaces or ages the current fix, the watchdogs that notice a silent
// receiver or a lost fix (indications 0x1C65 to the PERS task), the clock set from the fix, and
// the queries the rest of the radio uses.
//
// Calls: the PERS task (task 11) for everything but gps_get_current_fix, gps_has_valid_fix and
// gps_get_utc_time, which any task may call: the current fix is written and copied under the
// scheduler lock, so a reader never sees half a record.
#pragma once
#include <ctime>

#include "platform/types.h"
#include "runtime/message.h"

// Sentence kinds (the fix's kind is that of its newest part).
enum : u32 {
    GPS_KIND_NONE = 0,
    GPS_KIND_RMC = 1,
    GPS_KIND_GGA = 2,
    GPS_KIND_GSA = 4,
    GPS_KIND_NO_TIME = 5,  // a fix whose time is not to be used
};

// Fix status.
enum : u32 {
    GPS_STATUS_NO_FIX = 0,        // RMC "V" or GGA quality "0"
    GPS_STATUS_VALID = 1,
    GPS_STATUS_STALE = 2,         // was valid, no longer confirmed
    GPS_STATUS_UNDETERMINED = 3,  // no data, empty position, unexpected status or quality
};

// Hemisphere and direction codes.
enum : u32 {
    GPS_NORTH = 1,
    GPS_SOUTH = 2,
    GPS_EAST = 3,
    GPS_WEST = 4,
};

constexpr u32 GPS_SENTENCE_CHARS = 128;  // a sentence with its NUL
constexpr u32 GPS_FIX_MAX_AGE_MS = 2000;

// A value as NMEA carries it: whole part, then tenths.
// A value of whole and tenths; negative is set for every value written with a minus sign, so
// -0.5 (whole 0) keeps its sign.
struct GpsTenths {
    s16 whole;
    u16 tenths;
    u8 negative;
};

// The fix record: in memory only, copied whole between components, never stored or sent as is.
struct GpsFix {
    u32 kind;
    u8 receiver_error;  // the receiver was silent for the no-data period
    u8 error;           // a field was out of range or malformed, or no part could be merged
    u8 rmc_present;
    u8 gga_present;
    char rmc_text[GPS_SENTENCE_CHARS];  // the sentence from "$" to the last checksum digit
    char gga_text[GPS_SENTENCE_CHARS];
    u32 status;
    u8 hour;
    u8 minute;
    u8 second;
    u8 year;   // years since 2000
    u8 month;  // 1..12, 0 without a date
    u8 day;    // 1..31, 0 without a date
    u16 lat_degrees;
    u16 lat_minutes;
    u16 lat_fraction;  // ten-thousandths of a minute
    u32 lat_hemisphere;
    u16 lon_degrees;
    u16 lon_minutes;
    u16 lon_fraction;
    u32 lon_hemisphere;
    GpsTenths speed;      // knots
    GpsTenths course;     // degrees 0..359
    GpsTenths variation;  // degrees 0..359
    u32 variation_direction;
    GpsTenths altitude;   // metres; the tenths take the whole part's sign
    GpsTenths hdop;
    u16 satellites_in_use;
    u16 satellites_seen_last;
    u64 received_at;       // sys_time_ms of the newest part's sentence
    u32 checksum_errors;   // only in copies from gps_get_current_fix
    u64 valid_since;       // a valid fix: the receive time of the sentence that made it valid
};

// The fixed-point position of the assistance store and the fix store dump.
struct GpsPosition {
    s32 latitude;   // 1e-7 degree, negative south
    s32 longitude;  // 1e-7 degree, negative west
    s32 altitude;   // centimetres; GPS_ALTITUDE_NONE when absent
    u32 accuracy;   // centimetres; GPS_ACCURACY_INVALID marks the record invalid
};
static_assert(sizeof(GpsPosition) == 16);
constexpr s32 GPS_ALTITUDE_NONE = 0x7FFFFFFF;
constexpr u32 GPS_ACCURACY_INVALID = 0xFFFFFFFF;

// Configuration items (database 1).
constexpr u32 GPS_FIELD_PORT_ID = 0x14500;
constexpr u32 GPS_FIELD_BAUD_CODE = 0x14501;
constexpr u32 GPS_FIELD_NO_DATA_S = 0x14505;
constexpr u32 GPS_FIELD_ALERT_A = 0x14506;
constexpr u32 GPS_FIELD_FIX_LOST_S = 0x14509;
constexpr u32 GPS_FIELD_ALERT_B = 0x1450A;
constexpr u32 GPS_FIELD_ENABLED = 0x14518;
constexpr u32 GPS_FIELD_CLOCK = 0x1451A;
constexpr u32 GPS_PORT_INTERNAL = 2;

// The indication 0x1C65 to the PERS task: u32 code at 12, u16 value at 16.
constexpr MessageId GPS_MSG_INDICATION = 0x1C65;
constexpr u32 GPS_INDICATION_BYTES = 20;
enum : u32 {
    GPS_IND_NO_DATA = 7,        // value: alert A
    GPS_IND_DATA_AGAIN = 8,
    GPS_IND_NO_FIX = 12,
    GPS_IND_FIX_LOST = 13,      // value: alert B
    GPS_IND_FIX_VALID = 14,     // value: alert B
    GPS_IND_NOT_CONFIGURED = 15,
};

constexpr u32 GPS_WATCHDOG_MS = 2000;
constexpr u32 GPS_NO_DATA_MIN_MS = 3000;
constexpr u32 GPS_NO_DATA_FIRST_MIN_MS = 5000;
constexpr u32 GPS_FIX_LOST_FIRST_MIN_MS = 180000;
constexpr u32 GPS_CLOCK_HOLD_MS = 60000;

// Queries (any task).
u32 gps_get_current_fix(GpsFix *out);  // 1: valid and at most 2,000 ms old
// The current fix as the system-management log's records carry it (false: no valid fix, or a
// fix of status 3).
struct SmLogFix;
bool gps_fix_for_log(SmLogFix *out);
u32 gps_has_valid_fix(void);
u32 gps_get_utc_time(struct tm *out);
GpsPosition gps_fix_to_position(const GpsFix *fix);

// Configuration.
u32 gps_is_enabled(void);
u32 gps_cfg_enabled(void);
void gps_set_runtime_enable(void);
u32 gps_cfg_port_id(void);
u32 gps_port_is_internal(void);
u32 gps_cfg_baud_code(void);
// The clock option (item 0x1451A), read when the GPS port is attached.
void gps_set_clock_option(u32 on);

// Start and stop (PERS task).
void gps_fix_configure_start(void);
void gps_fix_start(u32 no_data_ms, u8 alert_a, u32 fix_lost_ms, u8 alert_b);
void gps_fix_stop(void);

// One accepted sentence from the NMEA receiver (PERS task).
void gps_process_sentence(u32 kind, const char *text);

// The merge of two parts into out; the number of merges that left out determined (0..2).
u32 gps_merge_fix_parts(const GpsFix *a, const GpsFix *b, GpsFix *out);
void gps_fix_clear(GpsFix *fix);  // zeroed, status 3

// The fix callback (one, set in the PERS task) and the fix query of 0x2405.
struct GpsFixNotice {
    u32 code;
    GpsFix fix;
};
struct GpsFixAnswer {
    u16 tag;
    u32 zero;
    GpsFix fix;
};
using GpsFixNoticeFn = void (*)(const GpsFixNotice *notice);
using GpsFixAnswerFn = void (*)(const GpsFixAnswer *answer);
void gps_set_fix_callback(GpsFixNoticeFn callback);
void gps_post_set_fix_callback(GpsFixNoticeFn callback);
void gps_notify_fix_callback(u32 code);
void gps_answer_fix_query(u16 tag, GpsFixAnswerFn callback);

// The talker rewrite mode of the stored sentence texts (0 none, 1 GN → GP, 2 GN → GL).
void nmea_set_talker_mode(u32 mode);
u32 nmea_talker_mode(void);

// Event lines (aux1, aux2).
enum : s32 {
    GPS_EVLOG_NO_GGA = 180,  // a position without its GGA part (status, 0)
};

// For tests: the fix processing forgotten (not started, timers deleted, flags cleared).
void gps_fix_reset_for_tests(void);
