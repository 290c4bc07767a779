// bluetooth/btapp_route.cpp
#include "bluetooth/btapp_route.h"

// MINIMAL BODY until the Bluetooth headset's routes are built: no route changes.
void btapp_route_for_kind(u32) {}
// MINIMAL BODY until the Bluetooth audio routes are built: no event is posted.
void btapp_post_audio_route_event(u32, u32) {}
