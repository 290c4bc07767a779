// radio_hw/audio_mode.cpp
#include "radio_hw/audio_mode.h"

// MINIMAL BODY until the audio modes, the power-up path and the route requests are built: no
// mode is ever entered and no requester changes a route.
void audio_post_powerup_stop(void) {}
void audio_post_powerup_check(void) {}
void audio_leave_mode(void) {}
void audio_update_route_requests(u32, u32) {}
