// radio_hw/audio_alert.cpp
#include "radio_hw/audio_alert.h"

// No transmit-request alert tone is defined for the audio side, so the request sounds nothing.
void audio_post_alert(u32 a, u32 ms) {
    (void)a;
    (void)ms;
}
