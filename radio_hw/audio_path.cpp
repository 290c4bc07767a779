// radio_hw/audio_path.cpp
#include "radio_hw/audio_path.h"

// MINIMAL BODY until the audio path state is built: every operation does the least (nothing, or 0).
void audio_participant_set_function(u32, AudioParticipantFn) {}
void audio_participant_set_active(u32) {}
void audio_participant_clear(u32) {}
u32 audio_participant_is_ready(u32) { return {}; }
void audio_prepare_rx_parts(void) {}
void audio_prepare_tx_parts(void) {}
void audio_participants_reset(void) {}
void audio_cp_participant_rearm(void) {}
void audio_tone_a_set_params(u32, u16, u16) {}
void audio_tone_a_store_params(const ToneAParams *) {}
void audio_tone_a_set_preset(void) {}
void audio_tone_a_send_params(void) {}
void audio_tone_a_start(void) {}
void audio_tone_a_stop(void) {}
u32 audio_tone_a_get_type(void) { return {}; }
void audio_tone_a_send_cmd16(void) {}
void audio_send_cmd17_if_ready(void) {}
u32 audio_tone_b_set_params(u32, u16) { return {}; }
void audio_tone_b_store_params(const ToneBParams *) {}
void audio_tone_b_set_mode(u16, u32, const u16 *) {}
void audio_tone_b_send_params(void) {}
void audio_tone_b_start(void) {}
void audio_tone_b_stop(void) {}
u32 audio_tone_b_send_update(u32, const u16 *) { return {}; }
void audio_send_cmd18_if_ready(void) {}
void audio_set_tone_b_level(u16) {}
u32 audio_tone_b_is_kind1(void) { return {}; }
void audio_tone_flush_params(void) {}
void audio_set_tone_level(u16) {}
u16 audio_get_tone_level(void) { return {}; }
u32 audio_tone_state(void) { return {}; }
void audio_stop_word_set(u32) {}
void audio_stop_word_clear(u32) {}
u32 audio_stop_word_is_clear(void) { return {}; }
void audio_set_radio_path_mode(u32) {}
u32 audio_radio_path_busy(void) { return {}; }
void audio_rx_params_load(void) {}
void audio_rx_params_send(void) {}
void audio_tone_a_encode(const ToneAParams &, u8 *) {}
void audio_tone_b_encode(const ToneBParams &, u8 *) {}
void audio_path_reset_for_test(void) {}
