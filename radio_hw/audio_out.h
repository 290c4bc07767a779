// radio_hw/audio_out.h: the audio output selection's operations that the CP task's start-up and
// message handler call.
//
// Calls: the CP task.
#pragma once

// The board's audio state at start-up, and the no-operation of the CP message handler.
void audio_out_board_state(void);
void audio_out_nop(void);

// The headset's audio link, as the Bluetooth side reports it (posted to the CP task): up with its
// link type, down; and whether audio should go to a connected headset with an audio link.
#include "platform/types.h"
void audio_hs_post_link_up(u32 type);
void audio_hs_post_link_down(void);
void audio_hs_post_request_a(u32 on);
