// radio_hw/audio_levels.h: the audio level the DSP applies to the loudspeaker (DSP command 142),
// from the voice-activity arbiter's output bits and the configured volume levels.
//
// Level 1 is the user's volume (CP message 0x1832 through audio_level_request); level 2 (field
// 0x12209 x 12.75) is the floor for announcements and audio modes (output bits 0 and 1); the
// alternate level (field 0x12202) serves while the latched alternate final routing is active. No
// output bit, level 0: the loudspeaker is silent.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// Output bits of the arbiter (radio_hw/audio_client.h).
enum : u16 {
    AUDIO_OUT_ANNOUNCEMENT = 1u << 0,  // source 13
    AUDIO_OUT_MODE = 1u << 1,          // source 12
    AUDIO_OUT_LEASE = 1u << 2,         // source 14
    AUDIO_OUT_VOICE = 1u << 3,         // sources 9, 5, 3, 1, 0 (0: the receive-audio gate)
};

enum : s32 {
    AUDIO_EVLOG_LEVEL2_RANGE = 317,  // field 0x12209 above 20: the default kept (value, 0)
};

constexpr u8 AUDIO_LEVEL_DEFAULT = 32;  // level 2 and the alternate level without database 1

// Start-up: levels 2 and alternate from database 1, DSP command 142 with 0, level 1 := level1.
void audio_levels_init(u32 level1);
void audio_set_level1(u32 level);
// kind 2 clears the level latch; with the latch set the level stays level 1; kind 1 sets it.
void audio_level_request(u32 level, u32 kind);
void audio_level_apply(u16 bits);  // the arbiter's output bits
void audio_level_reapply(void);
u32 audio_level_for(u16 bits);
u32 audio_level_is_low(u16 bits);  // 1 when the level for bits is at most 7

// The signalling classes' level update, run when level 1 or the level word changes (wired by
// system/).
using AudioLevelHook = void (*)(void);
void audio_levels_set_hook(AudioLevelHook hook);
// A 32-bit level word kept for the signalling classes.
void audio_level_set_word(u32 value);
u32 audio_level_word(void);
// The level class of a signalling-class request: 0 quiet, 1 audible, 2 bits 16.
struct AudioLevelRequest {
    u16 bits;
    u8 off;
    u8 forced;
};
u32 audio_level_class(const AudioLevelRequest &request);
u16 audio_level_request_bits(const AudioLevelRequest *request);

// Three DSP audio features (command 90 (index, on)): configured ones stay on; the others switch
// on above level 232 and off at 232 or less, unless the override is set.
constexpr u32 AUDIO_FEATURES = 3;
void audio_features_load(void);
void audio_feature_set(u32 index, u32 on);  // index above 2: fatal
void audio_feature_override(u32 on);        // 0 reloads the configured flags
u8 audio_feature_applied(u32 index);
void audio_agc_params_send(void);  // DSP command 72 from database 0 (defaults without it)
void audio_misc_flag_send(void);   // DSP command 139 from field 0x12628

// For tests.
u32 audio_level_applied(void);
// The audio output level on the scale 0 to 255 for a selector of output bits, as the output
// would get it: the alternate level while the latched alternate final routing holds, 0 for
// selector 0, at least the programmed level 2 when bit 0 or 1 is set (the serial data interface
// passes 2).
u8 audio_get_level_byte(u32 selector);
