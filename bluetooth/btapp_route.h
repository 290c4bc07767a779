// bluetooth/btapp_route.h: the Bluetooth headset's route by transmit source kind, and the audio
// route event the PERS task is told of.
//
// Calls: PERS task.
#pragma once
#include "platform/types.h"

// When Bluetooth audio is present: the headset route on for kind 5, off otherwise.
void btapp_route_for_kind(u32 kind);
// Posts the audio route event 0x1CCB (kind, route code 0..8) to the PERS task.
void btapp_post_audio_route_event(u32 kind, u32 route);
