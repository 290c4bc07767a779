// radio_hw/audio_gates.h: the audio line gates: the two programmable audio lines of the
// accessory connector (gate A and gate B) and the route-request mask. Four audio configurations read at start each give the
// two gates a line, a line mode and a condition mode, and an audio output type; one is active.
// The gates are evaluated whenever squelch, the subaudible decoder or the receive-audio gate
// change, can be forced through the override mask, and go to the DSP as commands 34 (gate A) and
// 33 (gate B), 0 meaning active.
//
// Condition modes: 0 always (not in configuration 3), 1 squelch open, 2 squelch open and the
// subaudible matching (or none configured), 3 the receive-audio gate open, 4 only in
// configuration 3, 5 and 6 never, 7 any audio resource held (gate B: never).
// Override bits: 0 gate A inactive, 1 gate A active, 2 gate B inactive, 3 gate B active, 4
// route-request bit 0 held.
// Route requesters: 0 override bit 4, 1 transmit arbitration, 2 test commands, 3 announcements,
// 5 digit tones of the message service.
//
// Calls: the CP task; the posts from any task. Failures: a configuration database that is closed
// or holds a line above 30, a line mode above 5 or the headset output type in configurations 2
// and 3 gives no line (or output type 1) with an event: the configuration never stops the radio.
#pragma once
#include "platform/types.h"

constexpr u32 AUDIO_CONFIGS = 4;
constexpr u32 AUDIO_CONFIG_DEFAULT = 3;
constexpr u32 AUDIO_LINE_DB_MAX = 30;
constexpr u32 AUDIO_LINE_MODE_DB_MAX = 5;
constexpr u32 AUDIO_OUT_TYPE_HEADSET_CAPABLE = 9;
constexpr u32 AUDIO_OUT_TYPE_HEADSET = 5;

struct AudioConfig {
    u32 output_type;
    u32 b_line, b_mode, b_cond;
    u32 a_line, a_mode, a_cond;
    u8 headset_capable;
};

// The configuration's fields as database 1 holds them (lines 0..30, modes 0..5), and the
// configuration they make (DSP lines and modes; 0 for no line).
struct AudioConfigFields {
    u32 output_type;
    u32 a_line, a_mode, a_cond;
    u32 b_line, b_mode, b_cond;
};
AudioConfig audio_config_build(u32 index, const AudioConfigFields &fields, u8 mapping);

// The RX gate's state (1 open), from call control (wired by system/).
using AudioRxGateQuery = u32 (*)(void);
void audio_gates_set_rx_gate_query(AudioRxGateQuery query);

void audio_line_gates_init(u32 unused);
void audio_select_config(u32 index);
u32 audio_find_config(u32 type);
void audio_set_headset_connected(u8 flag);
void audio_post_gate_override(u32 bit, u32 on);
void audio_gate_override(u32 bit, u32 on);
void audio_gate_force_b_off(void);
void audio_gate_force_release(void);
void audio_eval_gate_a(void);
void audio_eval_rx_gates(void);
void audio_post_output_type(u32 kind, u32 type);
void audio_output_type_request(u32 kind, u32 type);
void audio_route_request_apply(u32 op, u32 bits);

// DSP line of a database line 0..30 and DSP mode of a database mode 0..5.
u32 audio_line_map(u32 db_line);
u32 audio_line_mode_map(u32 db_mode);

// For tests.
struct AudioGatesView {
    u32 config;
    u32 output_type;
    u32 gate_a;
    u32 gate_b;
    u16 override;
    u32 route_requests;
    u8 latch;
};
AudioGatesView audio_gates_view(void);
const AudioConfig &audio_config(u32 index);
void audio_config_put_for_test(u32 index, const AudioConfig &config);

enum : s32 {
    AUDIO_GATES_EVLOG_KIND = 131,        // an output-type request of another kind (kind, type)
    AUDIO_GATES_EVLOG_LINE = 41181,      // a configured line above 30: no line (config, line)
    AUDIO_GATES_EVLOG_MODE = 41182,      // a configured line mode above 5: no line (config, mode)
    AUDIO_GATES_EVLOG_NO_DB = 41183,     // database 1 closed at start: no lines (0, 0)
    AUDIO_GATES_EVLOG_HEADSET = 41184,   // output type 9 in configuration 2 or 3: type 1 (config)
};
