// radio_hw/audio_profile.h: the two output profiles (DSP commands 166 to 169, 88 and 145) and the
// per-channel profile selection. A profile's levels A and B, plus the selection's offset for
// output type 1 or 2 and limited to 28, go into words 2 and 3 of its command-166 record; the
// selection's level adjust is added to word 1 of its command-167 record. Output type 5 (the
// headset) sends command 145 with 0 in place of the record.
//
// Calls: the CP task; audio_profile_post_channel from any task. Failures: a channel whose
// profile id is not in the range table (or in it more than once) is recorded and takes the
// default selection.
#pragma once
#include "platform/types.h"

constexpr u32 AUDIO_PROFILES = 2;
constexpr u16 AUDIO_PROFILE_LEVEL_MAX = 28;

struct AudioProfileSelection {
    u32 index;      // 0 or 1
    s16 offset1;    // for output type 1
    s16 offset2;    // for output type 2
    u32 adjust;     // added to word 1 of the command-167 record
};

void audio_profile_set_type(u32 type);  // nothing when unchanged
void audio_profile_apply(u32 type);
void audio_profile_reset(void);
void audio_profile_select(const AudioProfileSelection *selection);
void audio_profile_for_channel(u16 channel);
void audio_profile_post_channel(u16 channel);
// The command-166 record (11 words, big-endian) the selected profile sends for a type.
void audio_profile_record166(u32 type, u8 out[22]);
// CP late start: command 139, the features, the profile reset, command 72.
void audio_output_init(void);
u32 audio_profile_last_type(void);

enum : s32 {
    AUDIO_PROFILE_EVLOG_CHANNEL = 34,  // the channel's profile id not found once (channel, id)
};
