// radio_hw/audio_out.h: audio output selection, headset audio and the output hand-over.
//
// The output configuration word says where the audio leaves: 0 the internal loudspeaker, 1 an
// external loudspeaker on the accessory connector, 2 a Bluetooth headset, 3 none (until the
// first selection). A selection sets the output level base (DSP command 87) and the output route
// (DSP command 144, the board's audio selector, and 0x2C3B or 0x2C3C to the PERS task). The
// headset side asks the Bluetooth task to connect headset audio when audio is wanted (request A,
// the headset's own; request B, the output type 5) and the link is up: one request record per
// link type, posted through AudioOutOps::bt_post; its completion with 0 (failed) clears the wish
// and selects the output again (a headset without audio is left for the loudspeaker).
// A hand-over machine moves the output route in 50 ms steps when the signalling classes take
// or release it.
//
// Calls: the CP task unless stated; audio_hs_post_* and audio_out_post_* from any task; the
// headset request flags under their mutex (the completion runs in the Bluetooth task).
// Failures: impossible states (a route outside 0..2, an offset mode outside 0..2, a hand-over or
// mode event outside its table) are our own faults (fatal).
#pragma once
#include "platform/types.h"

enum : u32 { AUDIO_OUT_INTERNAL = 0, AUDIO_OUT_EXTERNAL = 1, AUDIO_OUT_HEADSET = 2,
             AUDIO_OUT_NONE = 3 };
constexpr u16 AUDIO_OUT_MSG_ROUTE_EXT = 0x2C3B;  // to PERS: the external (or headset) route
constexpr u16 AUDIO_OUT_MSG_ROUTE_INT = 0x2C3C;
constexpr u16 AUDIO_OUT_MSG_ANNOUNCE = 0x1CC9;   // to CP, 12 bytes
constexpr u16 AUDIO_OUT_MSG_SLOT = 0x1CC8;       // to CP, 16 bytes
constexpr u32 AUDIO_OUT_STEP_MS = 50;
constexpr u32 AUDIO_OUT_FIELD_FLAG_INT = 0x1260F;
constexpr u32 AUDIO_OUT_FIELD_FLAG_EXT = 0x12620;

// The Bluetooth side's audio connect request: {requesting task, 1, 0, completion, 1}. The
// completion is called (in any task) with non-zero when connected, 0 when it failed.
struct AudioHsRequest {
    u32 task;
    u32 one;
    u32 zero;
    void (*complete)(u32 result);
    u8 flag;
};

// The ways up (system/ wires them; null members read 0 or are skipped).
struct AudioOutOps {
    u32 (*input_byte3)(void);             // the accessory's external loudspeaker input
    void (*slot_update)(void);            // the signalling classes' request slots
    void (*apply_level)(void);            // the signalling classes' level update
    u32 (*install_input_cb)(void (*cb)(u32 value));  // the change callback of input byte 3
};
void audio_out_set_ops(const AudioOutOps &ops);
// The Bluetooth side's headset audio connect (link type not 0), run in the BLUETOOTH_MAIN task
// with the request record; it calls request->complete(result) when done. Without one (and for a
// link of type 0, which carries no audio connect) a request completes with 0, no link.
using AudioHsConnectFn = void (*)(const AudioHsRequest *request);
void audio_hs_set_connect_handler(AudioHsConnectFn fn);

// Output selection.
void audio_out_select(u32 force);
void audio_out_route_apply(void);
void audio_out_set_route(u32 route);
u32 audio_out_cfg_is_type1(void);
void audio_out_set_gain_skip(u32 on);
void audio_out_set_custom_level(u16 level);
void audio_out_input_changed(u32 value);
void audio_out_offsets_mode1(void);
void audio_out_offsets_mode2(void);
void audio_out_post_offsets_mode1(void);
void audio_out_post_offsets_mode2(void);
void audio_out_input_cb(u32 value);

// Headset.
void audio_hs_init(void);
void audio_hs_link_up(u32 type);
void audio_hs_link_down(void);
void audio_hs_post_link_up(u32 type);
void audio_hs_post_link_down(void);
void audio_hs_post_request_a(u32 on);
void audio_hs_request_a(u32 on);
void audio_hs_set_request_b(u32 on);
void audio_hs_post_request(void);
u32 audio_hs_link_is_up(void);

// Applies an audio output type (the active audio configuration's or a lease's): 1, 2, 5
// (headset) and 6 go to the DSP as command 143 with 0, 1, 2, 3.
void audio_send_mode(u32 type);

// Hand-over: kind 0 release, 1 take, 2 refresh (another kind: fatal).
void audio_out_route_request(u32 kind);
void audio_out_handover_init(void);
void audio_out_post_mode_event(u32 mode, u32 event);
void audio_out_mode_event(u32 mode, u32 event);

void audio_out_announce(void);
// The source request table's ways out. A latched request reported when the level fell to 0:
// message 0x1CC8 {key at 8, platform code at 10, request number at 12} to the CP task.
void audio_post_req_latched(u8 key, u32 number);
// The table's level through the hand-over machine: 0 posts the release step, 1 the take step, 2
// the refresh step (another level is our own fault: fatal).
void audio_apply_req_level(u32 level);
// The board's audio state at start-up, and the no-operation of the CP message handler.
void audio_out_board_state(void);
void audio_out_nop(void);
void audio_out_shutdown(void);

enum : s32 {
    AUDIO_OUT_EVLOG_HS_CONNECT = 41161,  // the headset's audio connect failed: output reselected (type, 0)
};

// For tests.
struct AudioOutView {
    u32 word;
    u32 route;
    u32 handover_state;
    u8 external_present;
    u8 hs_link_up;
    u8 hs_wanted;
    u8 hs_in_flight;
    u32 output_type;
    u8 accessory_mode_a;
    u8 accessory_mode_b;
    u8 accessory_active;
};
AudioOutView audio_out_view(void);
void audio_out_set_external_present(u8 present);

// Calls posted to the CP task: the accessory audio mode's two bytes and the accessory-active state
// (kept until power-down, read in the view).
void audio_post_accessory_mode(u8 a, u8 b);
void audio_post_accessory_active(u32 active);
