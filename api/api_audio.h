// api/api_audio.h: the audio group: audio/v0/output (GET the output state, PUT claims the radio's
// audio output for the interface, DELETE gives it back) and audio/v0/volume (GET the loudspeaker
// volume in percent, PUT sets it, DELETE hands it back to the radio's volume control). Both are
// observable; a change of either is announced to its observers at once, volume changes at most
// every 500 ms (the last one at the end of the hold-off).
//
// Calls: the PERS task, except api_audio_output_state (the CP task: it only posts).
#pragma once
#include "api/coap/coap_resource.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 API_AUDIO_HOLDOFF_MS = 500;
// The output is claimed as the audio lease of outside owners (radio_hw/audio_mode.h, lease Y)
// with this output type; the lease's start (0) makes it active, its end (5) inactive.
constexpr u32 API_AUDIO_OUTPUT_TYPE = 2;
constexpr u8 API_AUDIO_RELEASE_PERCENT = 10;

u8 api_audio_level_to_percent(u8 level);
u8 api_audio_percent_to_level(u32 percent);

int api_audio_output_handler(CoapMessage *request, CoapMessage *response);
int api_audio_output_observe(CoapObserver *observer, CoapMessage *notification);
int api_audio_volume_handler(CoapMessage *request, CoapMessage *response);
int api_audio_volume_observe(CoapObserver *observer, CoapMessage *notification);
void api_audio_output_state(u32 code);
void api_audio_output_update(u32 code);
void api_audio_volume_changed(void);
void api_audio_holdoff_end(void);

// For tests: the output flag; the group as at power-on.
u8 api_audio_output_active(void);
void api_audio_test_reset(void);

enum : s32 {
    API_EVLOG_AUDIO_ENCODE = 14150,  // a body could not be encoded (which: 0 status, 1 volume)
    API_EVLOG_AUDIO_NOTIFY = 14151,  // a notification could not be started (result)
};
