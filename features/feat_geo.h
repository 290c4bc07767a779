// features/feat_geo.h: the UI event message 0x1C5C's channel-mode handlers and the geofence's
// UI-message pre-filter: the request handshake the geofence's automatic service requests wait on,
// and the channel-readiness flags they need.
//
// Calls: the PERS task, except feat_post_ui_event (features/feat_lines.h), which any task may
// call.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The geofence's own sub-address: UI messages whose destination sub-address (byte 9) is this
// are addressed to it.
constexpr u8 GEO_SUB_ADDRESS = 7;

// The request handshake state.
enum : u32 {
    GEO_REQ_IDLE = 0,
    GEO_REQ_SENT = 1,      // an automatic request went out
    GEO_REQ_ANSWERED = 2,  // a call began
    GEO_REQ_HOLDING = 3,   // the head waits out its hold time
};

// UI event kinds the channel-mode handlers send.
constexpr u32 FEAT_UI_EVENT_CHANNEL_MODE = 4;

// Nonzero: the message belongs to the geofence and goes nowhere else (not to the UI engine).
// Runs first in the PERS task's handler, for every message.
u8 geo_ui_prefilter(TaskMessage *message);

// The handshake step (event 0 to 4; mine: the message was addressed to the geofence).
void geo_req_event(u32 event, u8 mine);

// What the queue runner and the request sender share with the pre-filter.
u32 geo_req_state(void);
void geo_req_set_state(u32 state);
u8 geo_ready_flag(void);
u8 geo_trunked_flag(void);
void geo_clear_ready_flag(void);
u16 geo_last_channel(void);
void geo_set_stored_system_kind(u32 kind);
// At the feature's start: the current flags from their pending copies.
void geo_copy_pending_flags(void);

// Call-control notices of the channel mode (0x0C3D on, 0x0C3E off, 0x0C3F refused).
void feat_chanmode_on_notice(void);
void feat_chanmode_off_notice(void);
void feat_chanmode_refused_notice(void);
u32 feat_chanmode_flag_get(void);
// A message that needs no action.
void feat_ignore_message(const TaskMessage *message);

// What the pre-filter reads outside the features: whether the current channel runs network mode
// one (0 when missing).
struct FeatGeoOps {
    u8 (*net_mode_one)(void);
    // The priority of the data-service access winner (0 when missing).
    u32 (*winner_priority)(void);
    // The data-access status: 1 when available, with its group byte and selected value.
    u8 (*data_status)(u8 *group, u16 *selected);
    // The active selection (0 when missing).
    u16 (*active_selection)(void);
};
void feat_geo_set_ops(const FeatGeoOps *ops);
const FeatGeoOps &feat_geo_ops(void);

// For tests: the flags and how often the queue run was posted.
struct GeoFlagsForTests {
    u8 trunked, trunked_pending, ready, ready_pending, kick;
    u32 runs_posted;
};
GeoFlagsForTests geo_flags_for_tests(void);
void geo_reset_for_tests(void);

// ---------------------------------------------------------------------------------------------
// The geofence's action queue and request timer (features/feat_geo_queue.cpp).
void geo_queue_run(void);
// Posts geo_queue_run to the PERS task as a deferred call.
void geo_queue_kick(void);
void geo_queue_drop_head(void);
// Nonzero while the queue head is started and inside hold_ms of its start.
u8 geo_queue_head_holding(u32 hold_ms);
// The handshake hold time (ms) the geofence's configuration gives.
u32 geo_hold_time_ms(void);
void geo_req_timer_start(u32 ms);
void geo_req_timer_stop(void);
