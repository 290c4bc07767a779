// radio_hw/audio_client.cpp
#include "radio_hw/audio_client.h"

// MINIMAL BODY until the arbiter is built: the receive-audio gate is the only client, and it holds
// the audio from its registration (its start switches its receive element on). Its source bit
// set makes it current (start) when it is not, cleared asks it to release (stop); its release
// report ends its turn. Other clients and sources are kept but never chosen.
namespace {
constexpr u32 CLIENTS = 16;
AudioClientCallbacks g_clients[CLIENTS];
u32 g_sources;
bool g_rx_current;
bool g_rx_releasing;
}  // namespace

void audio_register_client_cb(u32 id, const AudioClientCallbacks &callbacks) {
    if (id < CLIENTS) {
        g_clients[id] = callbacks;
        if (id == AUDIO_CLIENT_RX_GATE) {
            g_rx_current = true;
            g_rx_releasing = false;
        }
    }
}

void audio_unregister_client_cb(u32 id) {
    if (id < CLIENTS) {
        g_clients[id] = {};
    }
}

void audio_vact_source_update(u32 bit, u32 on) {
    if (bit >= 32) {
        return;
    }
    g_sources = on ? g_sources | 1u << bit : g_sources & ~(1u << bit);
    if (bit != AUDIO_VACT_SRC_RX) {
        return;
    }
    const AudioClientCallbacks &c = g_clients[AUDIO_CLIENT_RX_GATE];
    if (on && !g_rx_current) {
        g_rx_current = true;
        g_rx_releasing = false;
        if (c.start != nullptr) {
            c.start();
        }
    } else if (on && g_rx_current) {
        if (c.active != nullptr) {
            c.active();
        }
    } else if (!on && g_rx_current && !g_rx_releasing) {
        g_rx_releasing = true;
        if (c.stop != nullptr) {
            c.stop();
        }
    }
}

void audio_post_client_event(u32 id) {
    if (id == AUDIO_CLIENT_RX_GATE && g_rx_releasing) {
        g_rx_current = false;
        g_rx_releasing = false;
        if ((g_sources & 1u << AUDIO_VACT_SRC_RX) != 0) {
            audio_vact_source_update(AUDIO_VACT_SRC_RX, 1);  // opened again while releasing
        }
    }
}

void audio_client_reset_for_test(void) {
    for (AudioClientCallbacks &c : g_clients) {
        c = {};
    }
    g_sources = 0;
    g_rx_current = g_rx_releasing = false;
}
