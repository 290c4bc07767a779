// bluetooth/btapp_route.h: the Bluetooth headset's audio route and the route event the PERS task
// is told of.
//
// Headset audio mode: 0 the caller decides the route, 1 audio goes to the headset whenever a
// headset audio link is up, any other value never to the headset.
//
// Calls: the PERS task (the transmit sources' callers included).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId BTAPP_MSG_ROUTE_EVENT = 0x1CCB;  // 20 bytes to the PERS task
constexpr u32 BTAPP_ROUTE_EVENT_BYTES = 20;

// When a headset audio link is up: the headset route on for kind 5, off otherwise.
void btapp_route_on_call(u32 kind);
// Posts the route event 0x1CCB (kind, route): routes 0..8 as they are, above 9 as 1; route 9 is
// recorded and not sent.
void btapp_post_audio_route_event(u32 kind, u32 route);
// Tells the audio side whether audio goes to the headset: the flag in mode 0, the headset-audio
// state in mode 1, never in other modes.
void btapp_set_headset_route(u32 flag);
void btapp_set_headset_audio_mode(u32 mode);
u32 btapp_headset_audio_mode(void);

enum : s32 {
    BTAPP_EVLOG_ROUTE_9 = 1904,  // route 9 is not sent (kind, 0)
};
