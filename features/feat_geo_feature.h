// features/feat_geo_feature.h: the geofence feature's lifecycle: its start on the radio
// services' start message and its stop, the positions of its location trigger, the serialised
// evaluations of those positions, the hand-over of the target while the position is valid or
// not, and the persistent record (NV item 40) that keeps the remembered zones, the executed zone
// events and the last target across a power cycle. The record is written at power-down only.
//
// Calls: the PERS task only, except geo_fix_post (the location trigger's callback, any task).
#pragma once
#include "features/feat_geo_eval.h"
#include "platform/types.h"

struct GeoTargetRecord;

// A position from the location trigger: the events that fired, whether the fix is valid, and
// the two coordinate records.
struct GeoFix {
    u32 events;
    u8 valid;
    GeoPosRecord longitude;
    GeoPosRecord latitude;
};
constexpr u32 GEO_FIX_REFERENCE_ONLY = 0x20;  // the reference event alone evaluates nothing

// The location service's trigger as the feature opens it (set by the start-up wiring): open
// returns the handle (0: none), with interval 1000 ms, the fix and usability events.
struct GeoTriggerOps {
    u16 (*open)(void);
    void (*close)(u16 handle);
};
void geo_set_trigger_ops(const GeoTriggerOps *ops);
// The trigger's callback: the fix goes to the PERS task.
void geo_fix_post(const GeoFix *fix);
void geo_on_fix(const GeoFix *fix);

// Start (0x1D40 of the radio services) and stop.
void geo_feature_start(u32 restore, u32 value, u32 enable);
void geo_feature_stop(void);

void geo_position_update(u8 valid, const GeoPosRecord *longitude, const GeoPosRecord *latitude);
// The evaluation cycle after the membership update: the next evaluation waits for the queue.
void geo_eval_cycle_done(void);

// 1 once the power-down has begun: evaluations and queue-driven updates stop.
u8 geo_shutting_down(void);
// The position-valid flag in mode 1, else 0; and the flag itself.
u8 geo_position_valid(void);
u8 geo_position_valid_raw(void);
// 1 when kind-5 targets are configured.
u8 geo_target_mode(void);

// The remembered zones (at most 20): the zones the radio was in, kept across a restart.
void geo_remember_zone(u16 zone);
void geo_forget_zone(u16 zone);
u32 geo_remembered_zones(u16 *out, u32 max);
void geo_remembered_clear(void);

// A target handed over: kept as the last target for a restart.
void geo_target_store(const GeoTargetRecord *target);

// The persistent record, 320 bytes big-endian in NV item 40.
constexpr u32 GEO_NV_ITEM = 40;
constexpr u32 GEO_RECORD_BYTES = 320;
struct GeoRecord {
    u32 target_kind;
    u16 target_first_id;
    GeoPosRecord longitude;
    GeoPosRecord latitude;
    u16 zones[GEO_INSIDE_MAX];
    u16 zone_count;
    GeoZoneEvent events[GEO_EVENTS_MAX];
    u16 event_count;
};
void geo_record_encode(const GeoRecord *record, u8 *out320);
void geo_record_decode(const u8 *in320, GeoRecord *record);
const GeoRecord &geo_record(void);
// The power-down hook: stops evaluations, writes the record (only when it changed since it was
// read or last written), then calls done.
void geo_save(void (*done)(u32 result));

// Event lines (aux1, aux2).
enum : s32 {
    GEO_EVLOG_NO_TRIGGER = 105,  // no location trigger could be opened
};

// For tests: stopped, nothing read; the record as if NV item 40 held image; evaluations started.
void geo_feature_reset_for_tests(void);
void geo_record_load_for_tests(const u8 *image);
u32 geo_evaluations_for_tests(void);
