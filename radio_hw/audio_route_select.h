// radio_hw/audio_route_select.h: the audio route selection other services ask the audio layer
// for (the emergency transmission's route): a (route, audio path) pair applied in the CP task, and
// the index of the audio layer's route entry for an audio path.
//
// Calls: audio_post_route_select from any task (it posts to the CP task); audio_route_index from
// any task.
#pragma once
#include "platform/types.h"

// Posts the selection of (route, audio path) to the CP task as a deferred call.
void audio_post_route_select(u32 route, u32 path);
// The index 0 to 3 of the audio layer's route entry for the audio path (3 when none matches).
u32 audio_route_index(u32 path);

// The last selection the CP task applied (for tests and the console's view); count 0: none yet.
struct AudioRouteSelection {
    u32 route;
    u32 path;
    u32 count;
};
AudioRouteSelection audio_route_selection(void);
void audio_route_select_reset_for_tests(void);
