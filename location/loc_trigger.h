// location/loc_trigger.h: the position triggers: standing requests of clients to be told when the
// radio's position, motion or receiver state changes as they asked. One table of records, in
// creation order, guarded by one kernel mutex.
//
// Calls: any task opens, changes and closes triggers; the fix processing (PERS task) evaluates
// them and calls the callbacks with the table's mutex held: a callback copies its event into a
// message for its own task, never calls this component and never blocks.
#pragma once
#include "location/gps_fix.h"
#include "platform/types.h"

// Event bits (enabled events, rate-limited events, reported events) and the re-arm options of
// the enabled events (never reported).
enum : u32 {
    LOC_EVT_FIX = 0x0001,
    LOC_EVT_USABLE_CHANGE = 0x0002,
    LOC_EVT_DISTANCE = 0x0004,
    LOC_EVT_RECEIVER_LOST = 0x0008,
    LOC_EVT_RECEIVER_BACK = 0x0010,
    LOC_EVT_REFERENCE = 0x0020,
    LOC_REARM_DISTANCE = 0x0040,
    LOC_EVT_STATIONARY = 0x0080,
    LOC_EVT_SPEED = 0x0100,
    LOC_REARM_SPEED = 0x0200,
    LOC_EVT_ALTITUDE = 0x0400,
    LOC_REARM_ALTITUDE = 0x0800,
    LOC_EVT_HEADING = 0x1000,
    LOC_REARM_HEADING = 0x2000,
};

// Options: the fix is usable for the trigger only with its RMC (speed, course) or GGA (altitude)
// part.
enum : u32 {
    LOC_NEED_RMC = 0x1,
    LOC_NEED_GGA = 0x2,
};

struct LocTriggerEvent {
    u32 events;
    GpsFix fix;
    u16 handle;
};
using LocTriggerFn = void (*)(const LocTriggerEvent *event);

// A new trigger's handle (1..65535, unique in the table).
u16 loc_trigger_open(LocTriggerFn callback, u32 events, u32 options);
void loc_trigger_close(u16 handle);
// Setters: 1 when the trigger was found and changed, 0 otherwise. References, states and time
// stamps are never touched.
u8 loc_trigger_set_flags(u16 handle, u32 events);
u8 loc_trigger_set_distance(u16 handle, u64 metres);
u8 loc_trigger_set_stationary_time(u16 handle, u32 seconds);
u8 loc_trigger_set_speed_change(u16 handle, u16 knots);
u8 loc_trigger_set_altitude_change(u16 handle, u16 metres);
u8 loc_trigger_set_heading_change(u16 handle, u16 degrees);
u8 loc_trigger_set_interval(u16 handle, u32 milliseconds, u32 rate_limited_events);

// Creates the table when it does not exist.
void loc_trigger_init(void);
// Evaluates every trigger against the current fix; called after each processed RMC or GGA
// sentence and when the receiver has been silent for the no-data period. Returns 1 when the
// receiver came back (or delivers at the first evaluation).
u32 loc_trigger_evaluate_all(void);

// For tests: the table's capacity and count, and the table forgotten.
u16 loc_trigger_capacity(void);
u16 loc_trigger_count(void);
void loc_trigger_reset_for_tests(void);
