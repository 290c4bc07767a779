// radio_hw/audio_client.h: the audio clients and the voice-activity arbiter.
//
// Several functions want the loudspeaker at once (received calls through the receive-audio gate,
// announcements, tones, local audio modes). Each is an audio client with a fixed priority; a
// client asks for the audio by setting its bit in the arbiter's source mask, and other functions
// block the audio with bits of the blocker mask. From the two masks the arbiter decides whether
// voice activity is on, holds the audio resources the winning sources need, passes its output
// bits to the audio level (radio_hw/audio_levels.h) and hands the audio from the current client
// to the requested one through the clients' start, active and stop callbacks.
//
// Calls: the CP task; other tasks post (audio_post_client_event).
#pragma once
#include "platform/types.h"

constexpr u32 AUDIO_CLIENT_RX_GATE = 0;  // the receive-audio gate
constexpr u32 AUDIO_VACT_SRC_RX = 0;     // the receive-audio source bit
constexpr u32 AUDIO_CLIENTS = 16;
constexpr u32 AUDIO_CLIENT_NONE = 17;    // the index standing for no client
constexpr u32 AUDIO_RESOURCES = 5;

struct AudioClientCallbacks {
    void (*active)(void);  // the client stays current
    void (*start)(void);   // the client becomes current
    void (*stop)(void);    // the client must release (it then calls audio_post_client_event)
};

enum : s32 {
    AUDIO_EVLOG_CLIENT_ID = 85,      // a client id outside the table (id, 16)
    AUDIO_EVLOG_CLIENT_STEP = 129,   // the client machine refused an event (state, event)
    AUDIO_EVLOG_NO_CLASS = 250,      // a client without a resource class asked for the audio
    AUDIO_EVLOG_RES_EARLY_NODE = 302,  // a node announced before the resources started (node)
    AUDIO_EVLOG_RES_NODES_FULL = 329,  // a fifth node (node, 4)
    AUDIO_EVLOG_RES_EARLY_ACK = 341,   // an acknowledgement before the resources started
    AUDIO_EVLOG_RES_ACK_INDEX = 41131, // an acknowledgement of no resource: dropped (index, node)
};

// Clients.
void audio_client_init(void);
void audio_register_client_cb(u32 id, const AudioClientCallbacks &callbacks);
void audio_unregister_client_cb(u32 id);
void audio_post_client_event(u32 id);  // the client finished releasing
u32 audio_client_index(u32 id);
s32 audio_client_priority(u32 index);
s32 audio_client_class(u32 index);     // -2: none
u32 audio_client_top(const u16 *mask);
s32 audio_client_top_priority(const u16 *mask);
u32 audio_client_both_class(s32 cls);

// The arbiter.
void audio_vact_init(void);
void audio_vact_set_source(u32 bit, u32 on);
void audio_vact_set_blocker(u32 bit, u32 on);
void audio_vact_evaluate(void);
void audio_vact_source_update(u32 bit, u32 on);
void audio_vact_blocker_update(u32 bit, u32 on);
u32 audio_vact_inactive(void);
// Voice-activity observers, called in the CP task on every change of the result with it (1
// active) and copies of the source and blocker masks, valid during the call. The add and the
// removal are posted to the CP task; an observer is kept once; a fifth is fatal (4 slots).
using AudioVactObserver = void (*)(u32 active, const u16 *sources, const u16 *blockers);
void audio_vact_post_observer_add(AudioVactObserver observer);
void audio_vact_post_observer_remove(AudioVactObserver observer);

// Resources. Each request is announced with the 20-byte message 0x1061 to the CP task {u16
// length 20, u16 id, u32 0, u8 4, u8 2, u8 this unit's platform code, u8 sub-address, u32 index,
// u8 on (1 request, 0 end), u8 wait flag} (host order, a task message). A resource with the wait
// flag (resource 0) is granted once every registered node acknowledged it (0x1CC8: node in byte
// 10, u32 index at byte 12), or after 600 ms. A timed request releases itself after its delay.
constexpr u16 AUDIO_RES_MSG_ID = 0x1061;
constexpr u32 AUDIO_RES_MSG_BYTES = 20;
constexpr u32 AUDIO_RES_WAIT_MS = 600;
constexpr u32 AUDIO_RES_NODES = 4;
void audio_res_init(void);
void audio_res_hold(u32 index);
void audio_res_release(u32 index);
void audio_res_request(u32 index, u32 delay_ms);
void audio_res_request_now(u32 index);
void audio_res_post_request(u32 index, u32 delay_ms);
u32 audio_res_any_held(void);
u32 audio_res_is_granted(u32 index);
u32 audio_res_state(u32 index);  // 0 idle, 1 requesting, 2 granted, 3 releasing, 4 ending
void audio_res_message(u32 index, u8 on, u8 wait, u8 *out);  // the 20 bytes of 0x1061
u32 audio_res_messages_sent(u8 on);  // for tests: requests (1) and ends (0) announced
void audio_res_node_register(u8 node);
struct TaskMessage;
void audio_res_ack(const TaskMessage *message);

// For tests: the current client's index and the machine state.
struct AudioClientView {
    u32 current;
    u32 requested;
    u32 state;
    u16 sources;
    u16 blockers;
    u16 output_bits;
};
AudioClientView audio_client_view(void);
void audio_client_reset_for_test(void);
