// radio_hw/audio_alert.cpp
#include "radio_hw/audio_alert.h"

// MINIMAL BODY until the audio side's transmit-request alert is built: nothing sounds.
void audio_post_alert(u32 a, u32 ms) {
    (void)a;
    (void)ms;
}
