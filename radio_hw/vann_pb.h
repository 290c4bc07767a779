// radio_hw/vann_pb.h: the playback queue of short audio items (pauses, tone step lists,
// voice-announcement slots) that the CP task plays through the DSP one after another, and the
// indication tone settings.
//
// A tone step list plays step by step: each step is one DSP tone block (command 11, source 0,
// the step's two time values added up as its duration in tenths of a millisecond) and a start
// (command 12); the DSP reports the end of the step (opcode 13, the u16 step sequence number) and
// the next step follows; after the last one the item's completion gets 0. A stop (command 13)
// ends the sounding item with 7.
//
// Results handed to a completion: 0 done, 1 queue full, 2 closed, 3 rejected, 4 aborted,
// 7 removed by a stop or flush.
//
// Calls: vann_queue_playback, vann_post_playback_stop, vann_post_tone_setting and
// vann_set_indication_volume from any task; the completions run in the CP task.
#pragma once
#include <cstddef>

#include "platform/types.h"

enum : u32 { VANN_ITEM_PAUSE = 0, VANN_ITEM_TONE = 1, VANN_ITEM_SLOT = 2, VANN_ITEM_NONE = 3 };
enum : u32 {
    VANN_PB_DONE = 0,
    VANN_PB_QUEUE_FULL = 1,
    VANN_PB_CLOSED = 2,
    VANN_PB_REJECTED = 3,
    VANN_PB_ABORTED = 4,
    VANN_PB_KILLED = 7,
};
constexpr u16 VANN_DSP_TONE_STEP_REPORT = 13;  // the DSP's opcode: a tone step ended

// One step of a tone step list (12 bytes, as the indication queue builds it).
struct VannToneStep {
    u16 value_a;   // 0
    u8 value_b;    // 2
    u8 pad3;
    s16 time_1;    // 4
    s16 time_2;    // 6
    u16 value_c;   // 8
    u8 remaining;  // 10: steps after this one
    u8 pad11;
};
static_assert(sizeof(VannToneStep) == 12 && offsetof(VannToneStep, time_1) == 4 &&
              offsetof(VannToneStep, value_c) == 8 && offsetof(VannToneStep, remaining) == 10);

using VannDoneFn = void (*)(u32 result);

// A playback item; the queue copies it (a tone item's step list stays the caller's until the
// completion).
struct VannPlaybackItem {
    u32 kind;
    VannDoneFn done;            // may be null
    const VannToneStep *steps;  // kind 1
    u32 step_count;             // kind 1
    u16 number;                 // kind 0: pause in ms; kind 2: slot number
    u8 flag;                    // the short-release flag
    u32 linger;                 // the linger value (50)
};

// 0 queued; 5 when count is 0 or an item's kind is above 3 (nothing queued); 2 when the
// playback is not started.
u32 vann_queue_playback(u32 count, const VannPlaybackItem *items);
// Flushes the queue (each queued item's completion gets 7), stops the sounding item and calls
// done with 7, in the CP task.
void vann_post_playback_stop(VannDoneFn done);

// The tone setting of the indication that sounds (12 bytes as the indication services send it).
struct VannToneSetting {
    u32 marker_1;
    u32 marker_2;
    u16 code;
    u16 style;
};
static_assert(sizeof(VannToneSetting) == 12);
void vann_post_tone_setting(const VannToneSetting &setting);
void vann_set_indication_volume(u8 volume);

// The CP task's start and stop.
void vann_pb_init(void);
void vann_pb_deinit(void);

// For tests: the last tone setting and volume, and whether an item sounds.
VannToneSetting vann_pb_last_tone_setting(void);
u8 vann_pb_indication_volume(void);
bool vann_pb_busy(void);
