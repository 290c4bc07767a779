// location/loc_emg.h: the emergency alarm module of the location service, with which the P25
// emergency service registers its three callbacks (start/stop, unit request, ended for a unit)
// and to which it reports its state (0 started, 1 stopped, 3 stopped for a unit).
//
// Each state change is shown to the user interface as 0x1CFA (56 bytes, sent to the PERS task:
// node bytes platform, 0, platform, 0; u32 state kind at 12 (0 started, 1 ended, 2 ended by the
// toggle, 3 ended for a unit, 4 a unit request sent); u32 unit id at 16, u8 alias length at 20,
// the alias from 21 (33 bytes); words big-endian) and the start-up listeners hear 7 while the
// emergency is active, 9 when it is not.
//
// Calls: the PERS task.
#pragma once
#include "location/loc_queue.h"  // the report queue the emergency alarm uses
#include "platform/types.h"
#include "runtime/message.h"

// How callers name a unit.
struct UnitRecord {
    u32 unit_id;
    u8 alias_length;
    char alias[33];
};
static_assert(sizeof(UnitRecord) == 40);

constexpr MessageId LOC_EMG_MSG_STATE = 0x1CFA;
constexpr u32 LOC_EMG_STATE_BYTES = 56;
constexpr u32 LOC_EMG_SREQ_EVENT = 19;  // the service-request event that ends the active request

// What the module asks of the radio services (wired at start; unset, nothing is asked).
struct LocEmgServices {
    void (*end_active_on_event)(u32 event);
    void (*emergency_stop)(void);
    // The Bluetooth application: whether a headset audio link is up, the headset carries the
    // audio (1) or not, and the route event (kind, route code).
    u32 (*headset_audio_up)(void);
    void (*set_headset_route)(u32 flag);
    void (*route_event)(u32 kind, u32 route);
};
void loc_emg_set_services(const LocEmgServices &services);

using LocEmgStartStop = void (*)(u32 start);
using LocEmgUnitRequest = void (*)(u32 unit_id, u32 zero);
using LocEmgEnded = void (*)(const void *unit_record);
void loc_emg_register(LocEmgStartStop start_stop, LocEmgUnitRequest unit_request, LocEmgEnded ended);
void loc_emg_state_event(u32 kind, const void *unit_record);
// The toggle (posted to the PERS task): starts the emergency through the start/stop callback, or
// ends it (state kind 2).
void loc_emg_post_toggle(void);
void loc_emg_stop_if_active(void);
u8 loc_emg_is_active(void);
void loc_emg_unit_request(u32 unit_id);
// Chooses the emergency audio route from configuration 0x12207 (the selector), the headset link
// and the accessory (byte 3 of the accessory sense record) and applies it: the headset flag, the
// (route, audio path) pair to the CP task as an output-type request, and the route event with the
// index of the audio configuration that carries the path (3 when none does).
void loc_emg_audio_route(void);
struct LocEmgRoute {
    u32 route;
    u32 path;  // the audio path; 5 is the headset's
};
// The (route, audio path) of a selector, with a headset audio link up or not and the accessory's
// sense byte 3 set or not.
LocEmgRoute loc_emg_route_for(u32 selector, u8 headset, u8 accessory);
constexpr u32 LOC_EMG_FIELD_AUDIO_ROUTE = 0x12207;
enum : s32 {
    LOC_EMG_EVLOG_ROUTE = 106,  // route selector 3 or above 6 (selector, 0)
};
// 0x1CFA in the PERS task: a request of the user interface or the serial command interface (kind
// 0 start, 1 stop, 3 ended for the unit at 16); this module's own indications, which reach the
// PERS task under the same id on their way to the user interface, are left alone.
void loc_emg_on_request(const TaskMessage *message);
constexpr u32 LOC_EMG_FIELD_START_ALLOWED = 0x11544;  // per network
constexpr MessageId LOC_EMG_MSG_START_REQUEST = 0x2822;  // 16 bytes: node bytes, u32 13 at 12

// For tests: inactive, no callbacks, no services.
void loc_emg_reset_for_tests(void);
