// radio_hw/audio_path.h: the audio path's state besides the route table: the twelve audio
// participants (DSP functions whose configuration is sent again whenever the receive or transmit
// path is prepared), the two tone generators (tone A on the receive path, tone B on the transmit
// path), the audio stop word and the radio path mode, and the receive parameter words.
//
// Calls: the CP task; the RF receive and transmit operations prepare the participants and record
// the radio path mode. The stop word may be changed from any task (it is changed with interrupts
// masked); the rest is written whole from the CP task and the RF and instrumentation paths.
#pragma once
#include "platform/types.h"

constexpr u32 AUDIO_PARTICIPANTS = 12;
enum : u32 {
    AUDIO_PART_SUBAUD_RX = 0,
    AUDIO_PART_SUBAUD_TX = 1,
    AUDIO_PART_SUBAUD_RX2 = 2,
    AUDIO_PART_SUBAUD_TX2 = 3,
    AUDIO_PART_TONE_A = 4,
    AUDIO_PART_TONE_B = 5,
    AUDIO_PART_SIGCLS_RX = 6,
    AUDIO_PART_SIGCLS_TX = 7,
    AUDIO_PART_SIGENG = 8,
    AUDIO_PART_SIGCLS_RX2 = 9,
    AUDIO_PART_SIBT_RX = 10,
    AUDIO_PART_SIBT_TX = 11,  // not tracked: never called by the path
};

using AudioParticipantFn = void (*)(void);

struct AudioParticipant {
    u8 tx_side;
    u8 rx_side;
    AudioParticipantFn function;  // re-sends the participant's configuration to the DSP
    u8 tracked;
};

// Tone A (DSP command 14): ten big-endian u16 words.
struct ToneAParams {
    u16 rate;        // 1800 for type 1, else 1500
    u16 tone_count;  // 1 when both tones are equal, else 2
    u16 first_tone;
    u16 second_tone;
    u16 fixed[3];    // 0x99A7, 0x1333, 0x2000
    u16 start;       // 1 in the record that starts the tone
    u16 zero;
    u16 type;        // 0, 1 or 2
};
static_assert(sizeof(ToneAParams) == 20);
// Tone B (DSP command 15): nine big-endian u16 words.
struct ToneBParams {
    u16 level;
    u16 start;
    u16 count;       // 0 to 4
    u16 values[4];
    u16 value;
    u16 kind;
};
static_assert(sizeof(ToneBParams) == 18);

enum : u32 { AUDIO_TONE_IDLE = 0, AUDIO_TONE_A = 1, AUDIO_TONE_B = 2 };
enum : u32 { AUDIO_RADIO_PATH_NONE = 0, AUDIO_RADIO_PATH_RX = 1, AUDIO_RADIO_PATH_TX = 2 };

// Stop requesters (bits of the stop word).
enum : u32 {
    AUDIO_STOP_RFCTL = 1u << 1,     // radio channel control; also the instrumentation
    AUDIO_STOP_RX_UNLOCK = 1u << 2, // transmit arbitration, while the receive synthesizer is unlocked
    AUDIO_STOP_RFCTL_B = 1u << 4,   // radio channel control
};

// Event lines.
enum : s32 {
    AUDIO_EVLOG_TONE_B_COUNT = 686,  // tone B mode with more than four values (count, 0)
    AUDIO_EVLOG_TONE_A_OVER_B = 266, // tone A started while tone B plays (tone state, 0)
    AUDIO_EVLOG_TONE_A_HELD = 784,   // tone A record pending, participant 4 not in path
    AUDIO_EVLOG_TONE_B_HELD = 807,   // tone B record pending, participant 5 not in path
    AUDIO_EVLOG_RX_PARAM = 182,      // the receive level field unreadable (result, 0)
};

// Participants.
void audio_participant_set_function(u32 index, AudioParticipantFn fn);  // owners, at wiring
void audio_participant_set_active(u32 index);
void audio_participant_clear(u32 index);
u32 audio_participant_is_ready(u32 index);
void audio_prepare_rx_parts(void);
void audio_prepare_tx_parts(void);
void audio_participants_reset(void);
void audio_cp_participant_rearm(void);

// Tone A.
void audio_tone_a_set_params(u32 type, u16 first, u16 second);
void audio_tone_a_store_params(const ToneAParams *params);
void audio_tone_a_set_preset(void);
void audio_tone_a_send_params(void);
void audio_tone_a_start(void);
void audio_tone_a_stop(void);
u32 audio_tone_a_get_type(void);
void audio_tone_a_send_cmd16(void);
void audio_send_cmd17_if_ready(void);

// Tone B.
u32 audio_tone_b_set_params(u32 kind, u16 value);
void audio_tone_b_store_params(const ToneBParams *params);
void audio_tone_b_set_mode(u16 start, u32 count, const u16 *values);
void audio_tone_b_send_params(void);
void audio_tone_b_start(void);
void audio_tone_b_stop(void);
u32 audio_tone_b_send_update(u32 count, const u16 *words);
void audio_send_cmd18_if_ready(void);
void audio_set_tone_b_level(u16 level);
u32 audio_tone_b_is_kind1(void);
void audio_tone_flush_params(void);
void audio_set_tone_level(u16 level);
u16 audio_get_tone_level(void);
u32 audio_tone_state(void);

// Path.
void audio_stop_word_set(u32 bits);
void audio_stop_word_clear(u32 bits);
u32 audio_stop_word_is_clear(void);
void audio_set_radio_path_mode(u32 mode);
u32 audio_radio_path_mode(void);  // 0..3, as last set
u32 audio_radio_path_busy(void);
void audio_rx_params_load(void);
void audio_rx_params_send(void);

// The byte images of the tone records as the DSP takes them.
void audio_tone_a_encode(const ToneAParams &p, u8 out[20]);
void audio_tone_b_encode(const ToneBParams &p, u8 out[18]);

// For tests: all state as at start.
void audio_path_reset_for_test(void);
