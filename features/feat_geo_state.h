// features/feat_geo_state.h: the geofence's zone state and its on/off switch.
//
// The zone state turns the target that the geofence selects (or a zone command of the serial
// interface) into a zone kind, keeps it across restarts in NV item 57, reports each change to
// the PERS task (0x2C14) and, while reports are enabled, as a zone report (0x1436), and expires
// a held result after the configured time.
//
// The switch turns the geofence off and on: the user, other features and an input line switch
// it off; after the configured time it comes on again unless paused. Its state survives a
// restart in NV item 15. It exists only when the configuration enables it.
//
// Calls: the PERS task only.
#pragma once
#include "features/feat_geo_queue.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 GEO_ZONE_VALUES = 20;
constexpr u32 GEO_ZONE_NV_ITEM = 57;
constexpr u32 GEO_ZONE_RECORD_BYTES = 48;
constexpr u32 GEO_SWITCH_NV_ITEM = 15;

constexpr MessageId GEO_MSG_ZONE_STATE = 0x2C14;   // 56 bytes: kind, byte, count, values
constexpr MessageId GEO_MSG_ZONE_REPORT = 0x1436;  // 60 bytes: reason, kind, on, count, values
constexpr MessageId GEO_MSG_SWITCH_OFF = 0x1437;   // 12 bytes: u16 value at 8
enum : u32 {
    GEO_STATE_AT_KIND = 8,     // u32
    GEO_STATE_AT_BYTE = 12,    // u8
    GEO_STATE_AT_COUNT = 13,   // u8
    GEO_STATE_AT_VALUES = 14,  // 20 x u16
    GEO_REPORT_AT_REASON = 8,  // u32: 0 start-up, 1 start, 2 change
    GEO_REPORT_AT_KIND = 12,   // u32
    GEO_REPORT_AT_ON = 16,     // u8: the switch is on
    GEO_REPORT_AT_COUNT = 17,  // u8
    GEO_REPORT_AT_VALUES = 18, // 20 x u16
};

// Configuration.
constexpr u32 GEO_F_SWITCH_ENABLED = 0x12617;
constexpr u32 GEO_F_SWITCH_PERIOD = 0x12619;  // seconds
constexpr u32 GEO_F_ZONE_HOLD = 0x1261B;      // seconds

struct GeoZoneRecord {
    u32 kind;  // 0 none, 1 to 8
    u8 count;
    u16 values[GEO_ZONE_VALUES];
};
void geo_zone_record_encode(const GeoZoneRecord *record, u8 *out48);
void geo_zone_record_decode(const u8 *in48, GeoZoneRecord *record);

// What the zone state and the switch reach outside the features (set by the start-up wiring;
// missing entries do nothing and answer 0).
struct GeoStateOps {
    u8 (*start_mode_1_or_2)(void);
    void (*progress_report)(u32 code, u32 value, s32 extra);
};
void geo_state_set_ops(const GeoStateOps *ops);

// ---- the zone state
void geo_zone_init(u8 reports);
void geo_zone_start(void);
// The geofence's selected target, and the serial interface's zone command {code, value}.
void geo_zone_on_target(const GeoSelectionRecord *result);
void geo_zone_on_single(u32 code, u16 value);
void geo_zone_set(u32 kind, u32 count, const u16 *values);
void geo_zone_post_report(u32 reason);
u8 geo_zone_not_expired(void);
const GeoZoneRecord &geo_zone_state(void);
// The zone timer's expiry (posted to the PERS task).
void geo_zone_expired(void);

// 16-bit value with the bits of each byte in reverse order.
u16 bits_reverse_bytes16(u16 v);

// ---- the switch
void geo_switch_init(void);
void geo_switch_start(void);
void geo_switch_set(u8 on, u8 flag);
void geo_switch_resume(u8 a);
void geo_switch_input(u8 request, u16 value);
void geo_switch_post_input(u16 request, u16 value);
void geo_switch_activity(const TaskMessage *message);
u8 geo_switch_is_on(void);
u8 geo_switch_is_paused(void);
u8 geo_switch_enabled(void);
void geo_switch_set_external(u8 flag);
void geo_switch_set_level(u32 level);
void geo_switch_timer_ensure(void);
void geo_switch_expired(void);

// Event lines (aux1, aux2).
enum : s32 {
    GEO_EVLOG_ZONE_NOT_READY = 4653,  // the zone state started before its initialisation
};

// For tests: nothing initialised; how many of NV items 57 and 15 hold a change not yet written.
void geo_state_reset_for_tests(void);
u32 geo_state_pending_writes_for_tests(void);
