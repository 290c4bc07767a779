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

// For tests.
u32 audio_level_applied(void);
