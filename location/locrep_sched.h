// location/locrep_sched.h: the location-report service: the report profile of the current network
// (when to report on its own: a timer, distance travelled at speed, standing still, altitude and
// heading changes, fix lost, emergency, network change, power-down), the reasons to report and
// the decision when a report may and must go, handed to the one registered report client, and the
// client's result with its retries.
//
// Reason bits: 0x001 emergency, 0x002 registration, 0x004 network change, 0x008 fix lost, 0x010
// periodic, 0x020 stationary, 0x040 distance, 0x100 heading, 0x200 altitude, 0x400 the application
// interface, 0x800 power-down, 0x1000 and 0x2000 the supplementary services.
//
// Calls: the PERS task (task 11). locrep_post_report_request, locrep_post_report_result, the
// trigger callbacks and the activity listener post to it from anywhere.
#pragma once
#include <cstddef>

#include "location/gps_fix.h"
#include "platform/types.h"

constexpr u32 LOCREP_REASON_EMERGENCY = 0x001;
constexpr u32 LOCREP_REASON_REGISTRATION = 0x002;
constexpr u32 LOCREP_REASON_NETWORK = 0x004;
constexpr u32 LOCREP_REASON_FIX_LOST = 0x008;
constexpr u32 LOCREP_REASON_PERIODIC = 0x010;
constexpr u32 LOCREP_REASON_STATIONARY = 0x020;
constexpr u32 LOCREP_REASON_DISTANCE = 0x040;
constexpr u32 LOCREP_REASON_HEADING = 0x100;
constexpr u32 LOCREP_REASON_ALTITUDE = 0x200;
constexpr u32 LOCREP_REASON_API = 0x400;
constexpr u32 LOCREP_REASON_POWER_DOWN = 0x800;

constexpr u32 LOCREP_PAIRS = 10;

// One profile: database 1, record 0x2D, one row per profile key. Booleans are 1 when the field
// is not 0. Pairs are whole knots and whole metres.
struct LocationReportProfile {
    u8 on_emergency;          // 0x12D03
    u8 on_registration;       // 0x12D08
    u8 on_power_down;         // 0x12D12
    u8 on_network_change;     // 0x12D09
    u8 extras_without_fix;    // registration, network change and power-down without a fix
    u8 flag_a;                // 0x12D10
    u8 on_fix_lost;           // 0x12D0A
    u8 without_fix;           // 0x12D05
    u32 interval_s;           // 0x12D06; 0: none
    u32 alt_interval_s;       // 0x12D13
    u8 jitter;                // 0x12D07
    u8 pad17[3];
    u32 min_spacing_s;        // 0x12D04
    u32 stationary_s;         // 0x12D0B
    u32 pairs[LOCREP_PAIRS][2];  // {knots, metres} from 0x14A01, 0x14A02
    u16 altitude_change_m;    // 0x12D0C
    u16 heading_change_deg;   // 0x12D0D
    u16 input_lines;          // bit n: report-input line n+1 watched
    u16 pad114;
    u32 input_spacing_ms;
    u8 codes_active[8];
    u8 codes_inactive[8];
    u8 flag_b;                // 0x12D0E
    u8 flag_c;                // 0x12D0F
    u8 pad138[2];
    u32 talker;               // 0x12D11 (8 bits)
    u8 unused[4];
};
static_assert(sizeof(LocationReportProfile) == 148);
static_assert(offsetof(LocationReportProfile, interval_s) == 8 &&
              offsetof(LocationReportProfile, min_spacing_s) == 20 &&
              offsetof(LocationReportProfile, pairs) == 28 &&
              offsetof(LocationReportProfile, altitude_change_m) == 108 &&
              offsetof(LocationReportProfile, input_spacing_ms) == 116 &&
              offsetof(LocationReportProfile, flag_b) == 136 &&
              offsetof(LocationReportProfile, talker) == 140);

// The profile (record 0x2D) and its pairs (record 0x4A).
constexpr u32 LOCREP_FIELD_PROFILE_KEY = 0x12D02;
constexpr u32 LOCREP_FIELD_PAIR_KEY = 0x14A00;
constexpr u32 LOCREP_FIELD_PAIR_SPEED = 0x14A01;
constexpr u32 LOCREP_FIELD_PAIR_DISTANCE = 0x14A02;
constexpr u32 LOCREP_FIELD_UNITS = 0x1260A;

// Reads the profile of key into out (the caller clears it first): 0 when key is 0, the database
// is closed or no row has the key. With full: every field and the pairs, result 1. With extras:
// the three extras (without full only when out's extras_without_fix is already set, the result
// then being that byte).
u8 locrep_read_profile(LocationReportProfile *out, u8 key, u8 full, u8 extras);
void locrep_profile_input_defaults(LocationReportProfile *profile);
// Copies the profile into the service and arms its triggers and timer (null: disarms everything).
// 1 on success; 0 when a trigger operation failed.
u8 locrep_apply_profile(const LocationReportProfile *profile);
// The distance for a speed in whole knots from the active profile's pairs (0: no distance
// reports).
u32 locrep_distance_for_speed(u32 knots);

struct LocationReportRequest {
    u32 reasons;
    u32 context;
};
// An input report: the lines' changes from the first watched one on, with the fix and the time
// of that first change (the client's input-report callback gets it).
constexpr u32 LOCREP_INPUT_ENTRIES = 16;
struct LocationInputReport {
    GpsFix fix;
    struct tm utc;
    u32 seconds;  // utc as seconds since 1970
    u8 time_valid;
    u16 lines;    // the report-input lines at the first change
    struct {
        u8 line;  // 0..7
        u8 code;
    } entries[LOCREP_INPUT_ENTRIES];
    u8 count;
};

struct LocationReportClient {
    void (*report)(const LocationReportRequest *request, const GpsFix *fix);
    void (*input_report)(const void *record);  // may be null
    u32 (*fix_check)(const GpsFix *fix);       // may be null
};

// Results of the client (locrep_post_report_result).
enum : u32 {
    LOCREP_RESULT_SENT = 0,
    LOCREP_RESULT_PENDING = 1,   // still on its way
    LOCREP_RESULT_FAILED = 2,    // any value but 0, 1, 3 and 4
    LOCREP_RESULT_BUSY = 3,      // again after 2 s
    LOCREP_RESULT_REFUSED = 4,   // once again after 15 s
};
constexpr u32 LOCREP_RETRY_SHORT_MS = 2000;
constexpr u32 LOCREP_RETRY_LONG_MS = 15000;
// A report the client never ends is given up after this time and counted as failed.
constexpr u32 LOCREP_REPORT_TIMEOUT_MS = 30000;

// Start of the service (the PERS task's start): enables it and adds the activity listener.
void locrep_init(void);
u8 locrep_register_client(const LocationReportClient *client);
void locrep_unregister_client(void);
// Posts reasons to the PERS task: ORed into the pending set, then the report decision.
void locrep_post_report_request(u32 reasons);
// Posts the client's result for the report in progress.
void locrep_post_report_result(u32 result);
// 1 when a client is registered, ready-A or ready-B is set and no emergency hold is on.
u8 locrep_report_allowed(void);
void locrep_set_emergency_done(void (*callback)(void));
// The activity listener (values of feat_persinit_notify).
void locrep_activity(u32 value);
// Ends the service (power-down).
void locrep_shutdown(void);

// The LOCATION log of the system-management log: each change of the fix's usability and each loss
// and return of the receiver takes a record (u32 low milliseconds since start, the position,
// u8 fix valid, u8 receiver delivering). Started by the PERS task's start.
void locrep_loclog_start(void);
// The PERS task's location start: the input lines, the report jobs, the scheduler, the
// repeated reports and the location log.
void locrep_start_location(void);
void locrep_loclog_stop(void);

// The PERS message each report sends (12 bytes: the reasons, host order, at 8).
constexpr u16 LOCREP_MSG_REPORT_SENT = 0x2C4D;

// Event lines.
enum : s32 {
    LOCREP_EVLOG_PWL = 74,              // the pairs' speeds do not ascend (count, 0)
    LOCREP_EVLOG_INIT_LISTENER = 172,
    LOCREP_EVLOG_SPEED_OPEN = 342,
    LOCREP_EVLOG_SPEED_FLAGS = 350,
    LOCREP_EVLOG_SPEED_CHANGE = 356,
    LOCREP_EVLOG_SPEED_INTERVAL = 361,
    LOCREP_EVLOG_MAIN_OPEN = 380,
    LOCREP_EVLOG_MAIN_FLAGS = 386,
    LOCREP_EVLOG_MAIN_STATIONARY = 393,
    LOCREP_EVLOG_MAIN_ALTITUDE = 400,
    LOCREP_EVLOG_MAIN_HEADING = 407,
    LOCREP_EVLOG_INTERVAL_RAISED = 424,   // (interval, 5)
    LOCREP_EVLOG_ALT_INTERVAL_RAISED = 431,
    LOCREP_EVLOG_REFRESH = 550,
    LOCREP_EVLOG_NO_DISTANCE = 899,
    LOCREP_EVLOG_DISTANCE_FLAGS = 909,
    LOCREP_EVLOG_DISTANCE_SET = 916,
    LOCREP_EVLOG_LOCLOG_OPEN = 73,        // the LOCATION log's trigger could not be opened
    LOCREP_EVLOG_REPORT_TIMEOUT = 13150,  // a report the client never ended (reasons, 0)
    LOCREP_EVLOG_APPLY_FAILED = 13120,    // a network's profile could not be applied (key, 0)
    LOCREP_EVLOG_TALKER = 13121,          // a programmed talker selection the receiver lacks (value, 0)
    LOCREP_EVLOG_INPUT_SUBSCRIBE = 458,   // the report-input events could not be subscribed (lines, 0)
};

// For tests.
struct LocrepServiceView {
    u8 enabled;
    u8 profile_active;
    u32 pending;
    u32 in_progress;
    u32 context;
    u32 main_events;
    u16 main_trigger;
    u16 speed_trigger;
    u32 distance_count;
    u32 periodic_remaining_ms;  // 0: not running
    u32 report_remaining_ms;
    u32 reports;  // reports handed to the client since start
};
LocrepServiceView locrep_service_view(void);
const LocationReportProfile &locrep_active_profile(void);
// The open input report of a slot (0 or 1), or null; for tests.
const LocationInputReport *locrep_input_slot(u32 slot);
void locrep_service_reset_for_tests(void);
