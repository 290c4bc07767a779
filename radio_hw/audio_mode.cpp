// radio_hw/audio_mode.cpp
#include "radio_hw/audio_mode.h"

// MINIMAL BODY until the audio modes and the power-up path are built: no mode is ever entered.
void audio_post_powerup_stop(void) {}
void audio_post_powerup_check(void) {}
void audio_leave_mode(void) {}
