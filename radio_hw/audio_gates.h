// radio_hw/audio_gates.h: the audio line gates, as the receive-audio gate asks them to be
// evaluated again when its audio client starts or ends.
//
// Calls: the CP task.
#pragma once

void audio_eval_rx_gates(void);
