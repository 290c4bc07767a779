// radio_hw/audio_out.cpp
#include "radio_hw/audio_out.h"

// Both are without effect: the output selection keeps no board state of its own at start-up.
void audio_out_board_state(void) {}
void audio_out_nop(void) {}

// MINIMAL BODY until the headset's audio output is built: the link report is not used yet.
void audio_hs_post_link_up(u32 type) { (void)type; }
// MINIMAL BODY until the headset's audio output is built: the link report is not used yet.
void audio_hs_post_link_down(void) {}
// MINIMAL BODY until the headset's audio output is built: the route wish is not used yet.
void audio_hs_post_request_a(u32 on) { (void)on; }
