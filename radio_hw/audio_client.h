// radio_hw/audio_client.h: the audio clients and the voice-activity arbiter, as their users call
// them: a client registers its callbacks, sources report activity, and a client that was asked
// to release reports when it is done.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

constexpr u32 AUDIO_CLIENT_RX_GATE = 0;  // the receive-audio gate
constexpr u32 AUDIO_VACT_SRC_RX = 0;     // the receive-audio source bit

struct AudioClientCallbacks {
    void (*active)(void);  // the client stays current
    void (*start)(void);   // the client becomes current
    void (*stop)(void);    // the client must release (it then calls audio_post_client_event)
};

void audio_register_client_cb(u32 id, const AudioClientCallbacks &callbacks);
void audio_unregister_client_cb(u32 id);
void audio_vact_source_update(u32 bit, u32 on);
void audio_post_client_event(u32 id);

// For tests: no client registered, no source active.
void audio_client_reset_for_test(void);
