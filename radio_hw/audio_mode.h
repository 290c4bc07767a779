// radio_hw/audio_mode.h: the audio modes and the audio power-up path, and the audio route
// requests, as call control uses them.
//
// Calls: the CP task; the audio_post_* operations from any task.
#pragma once
#include "platform/types.h"

void audio_post_powerup_stop(void);
void audio_post_powerup_check(void);
void audio_leave_mode(void);
// op 0 adds, 1 removes the requester bits.
void audio_update_route_requests(u32 op, u32 bits);
