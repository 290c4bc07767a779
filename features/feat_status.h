// features/feat_status.h: the status-record and serial-command feature: two callbacks that carry
// a caller's record into the PERS task, where the feature's handlers take the copy over.
//
// Calls: the two post routines from any task (the record is borrowed for the call: the caller
// may reuse it at once); the handlers in the PERS task.
#pragma once
#include "platform/types.h"

constexpr u32 FEAT_STATUS_VALUES = 20;

// Filled by the status source.
struct FeatStatusRecord {
    u32 state;  // 0 to 5
    u8 flag;
    u8 count;   // at most FEAT_STATUS_VALUES
    u16 values[FEAT_STATUS_VALUES];
    u8 pad[2];
};
static_assert(sizeof(FeatStatusRecord) == 48);

// Filled by the serial command.
struct SciFeatureRequest {
    u32 kind;  // 0, 1 or 2
    u16 value;
    u8 pad[2];
};
static_assert(sizeof(SciFeatureRequest) == 8);

// Post a copy to the PERS task: the 48-byte record on the heap, the 8-byte request inline.
void feat_status_record_post(const FeatStatusRecord *record);
void feat_sci_request_post(const SciFeatureRequest *request);

// In the PERS task the copies go to the geofence's zone state (geo_zone_on_target,
// geo_zone_on_single).

// Whether the feature layer blocks a status send now (1), and the end of a status request.
u32 feat_status_check(void);
void feat_status_done(u32 slot);
