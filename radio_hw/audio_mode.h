// radio_hw/audio_mode.h: the audio modes, the power-up path and the two audio leases.
//
// Modes put the audio path into a special configuration for call processing and the signalling
// classes (source bit 12 of the arbiter and an audio mode of the route table); the power-up path
// serves the instrumentation (source bit 14, audio mode 3). Lease X (audio client 14, source
// bit 14) and lease Y (audio client 1, source bit 1) let an outside owner (the user interface,
// the PERS task) take the audio output and be told when it starts, becomes active, is stopped and
// ends. Owner event codes: 0 started, 1 stopped, 2 active, 3 busy, 4 not the owner, 5 ended.
// Lease Y with output type 1 tells the PERS task once with 0x1CC6 (value 1), and with value 0
// when that ends.
//
// Calls: the CP task; every *_post_* operation from any task. Failures: wrong requests and
// releases are recorded and answered through the caller's callback; impossible machine steps
// and a check byte of 1 to 6 or above 11 are our own faults (fatal).
#pragma once
#include "platform/types.h"

constexpr u16 AUDIO_LEASE_MSG_NOTICE = 0x1CC6;
constexpr u32 AUDIO_LEASE_NO_OWNER_VALUE = 12;
enum : u32 { AUDIO_LEASE_STARTED = 0, AUDIO_LEASE_STOPPED = 1, AUDIO_LEASE_ACTIVE = 2,
             AUDIO_LEASE_BUSY = 3, AUDIO_LEASE_NOT_OWNER = 4, AUDIO_LEASE_ENDED = 5 };

using AudioLeaseOwner = void (*)(u32 event);

// Modes.
void audio_enter_mode(u32 type);
void audio_leave_mode(void);
void audio_mode_mark_pending(void);
u8 audio_mode_entered(void);
void audio_post_lock(void);
void audio_post_unlock(void);

// Power-up path.
void audio_powerup_start(void);
void audio_powerup_stop(void);
void audio_post_powerup_stop(void);
void audio_post_powerup_check(void);
u8 audio_powerup_active(void);

// Lease X (client 14).
void audio_lease_x_post_request(u32 value, AudioLeaseOwner owner);
void audio_lease_x_post_release(AudioLeaseOwner owner);
u32 audio_lease_x_owner_is(AudioLeaseOwner fn);
u32 audio_lease_x_value(void);
void audio_lease_x_post_flags(u8 mode_wanted, u8 second);
void audio_lease_x_post_mode(u32 on);
void audio_lease_x_mode(u32 on);
// Lease Y (client 1): the value is the audio output type.
void audio_lease_y_post_request(u32 type, u8 keep, AudioLeaseOwner owner);
void audio_lease_y_post_release(AudioLeaseOwner owner);
u32 audio_lease_y_owner_is(AudioLeaseOwner fn);
u32 audio_lease_y_value(void);
u32 audio_lease_state(u32 which);  // 0 X, 1 Y: state 0..5

void audio_client14_post_start(u32 type);
void audio_client14_post_stop(void);
void audio_post_check_byte(u8 a, u8 b);

// op 0 adds, 1 removes the requester bits (radio_hw/audio_gates.cpp).
void audio_update_route_requests(u32 op, u32 bits);

void audio_mode_reset_for_test(void);

enum : s32 {
    AUDIO_LEASE_EVLOG_X_STEP = 178,        // lease X refused a step (state, event)
    AUDIO_LEASE_EVLOG_Y_STEP = 151,
    AUDIO_LEASE_EVLOG_X_NO_OWNER = 450,    // a request without an owner callback
    AUDIO_LEASE_EVLOG_Y_NO_OWNER = 318,
    AUDIO_LEASE_EVLOG_X_BUSY = 457,        // a request by another caller
    AUDIO_LEASE_EVLOG_Y_BUSY = 325,
    AUDIO_LEASE_EVLOG_X_RELEASE = 488,     // a release without an owner
    AUDIO_LEASE_EVLOG_Y_RELEASE = 353,
};
