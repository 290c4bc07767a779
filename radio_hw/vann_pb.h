// radio_hw/vann_pb.h: the playback of short audio items through the DSP (pauses, tone patterns,
// voice-announcement slots) and the voice recorder's state machine.
//
// The playback queue borrows the audio path as audio client 13 while items wait and plays them
// one after another; each item's completion gets its result. A tone pattern is a table of
// 12-byte entries {u16 mask, u8 bits used, u16 frequency A, u16 frequency B, u16 time per bit};
// byte 10 of the first entry is the index of the last entry. Each entry plays from bit 15 down:
// a run of equal bits is one segment (tone at the tone level, or silence) lasting the run's
// length times the time per bit, sent as DSP command 11's block and started with command 12; the
// DSP reports the segment's end (opcode 13) and the next follows. A slot item plays a stored
// announcement slot at the slot level; the DSP reports its end with opcode 14.
//
// Results handed to a completion: 0 done, 1 queue full, 2 closed, 3 rejected, 4 aborted,
// 7 removed by a stop or flush.
//
// Calls: vann_queue_playback from any task; the posts from any task; the machines, the DSP
// reports and the completions run in the CP task. vann_pb_init and vann_pb_deinit are the CP
// task's start and stop.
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
constexpr u16 VANN_DSP_SEGMENT_END = 13;  // the DSP's opcode: a tone segment ended
constexpr u16 VANN_DSP_SLOT_PLAY_END = 14;  // the DSP's opcode: a slot's playback ended
constexpr u32 VANN_PB_CLIENT = 13;        // the playback's audio client
constexpr u32 VANN_PB_QUEUE_MAX = 32;     // items waiting
constexpr u16 VANN_TONE_LEVEL_DEFAULT = 9000;
constexpr u8 VANN_STEP_MAX = 5;           // tone and slot volume steps 0..5

// One entry of a tone pattern table (12 bytes).
struct VannTonePattern {
    u16 mask;        // 0: played from bit 15 down
    u8 bits;         // 2: bits used
    u8 pad3;
    u16 freq_a;      // 4
    u16 freq_b;      // 6
    u16 bit_time;    // 8: ms per bit
    u8 last;         // 10: in the first entry, the index of the last entry
    u8 pad11;
};
static_assert(sizeof(VannTonePattern) == 12 && offsetof(VannTonePattern, freq_a) == 4 &&
              offsetof(VannTonePattern, bit_time) == 8 && offsetof(VannTonePattern, last) == 10);

using VannDoneFn = void (*)(u32 result);

// A playback item; the queue copies it (a tone item's table stays the caller's until the
// completion).
struct VannPlaybackItem {
    u32 kind;
    VannDoneFn done;                  // may be null
    const VannTonePattern *pattern;   // kind 1
    u16 number;                       // kind 0: pause in ms; kind 2: slot number
    u8 short_release;                 // the audio is given back after 60 ms instead of 100 ms
    u32 linger;                       // ms the audio is kept after the item, 0: none
};

// 0 queued; 5 when count is 0 or an item's kind is above 3, 1 when the queue cannot take them
// all (nothing queued); 2 when the playback is not started.
u32 vann_queue_playback(u32 count, const VannPlaybackItem *items);
// Flushes the queue (each queued item's completion gets 7), stops the sounding item (its
// completion gets 7 when it has stopped) and calls done with 7, in the CP task.
void vann_post_playback_stop(VannDoneFn done);

// The tone level step (byte 10 of the 12-byte record) and the slot volume step (byte 0): the
// levels 9000 >> (5 - step) and 0x7FFF >> (5 - step); a step above 5 is taken as 5.
constexpr u32 VANN_TONE_LEVEL_RECORD_BYTES = 12;
void vann_set_tone_level(const u8 *record);
void vann_set_slot_volume(const u8 *record);
// plat_post_vann_volume (radio_hw/plat_adapt.h) posts vann_set_slot_volume to the CP task.

// The activity hook: called with 1 when the playback takes the audio and 0 when it gives it back.
void vann_pb_set_activity_hook(void (*hook)(u32 active));

// The CP task's start and stop.
void vann_pb_init(void);
void vann_pb_deinit(void);

// Event lines (aux1, aux2).
enum : s32 {
    VANN_PB_EVLOG_EVENT = 304,      // an event the playback state does not take (state, event)
    VANN_REC_EVLOG_EVENT = 213,     // an event the recorder state does not take (state, event)
    VANN_REC_EVLOG_POOL = 424,      // the inhibit token pool could not be made (0, 0)
};

// The recorder (no recording is made on this board: its DSP steps are empty).
void vrec_request_start(void);
void vrec_request_stop(void);
void vrec_request_end(void);
u32 vrec_is_supported(void);
u32 vrec_time_available(void);
u32 vrec_length(void);
constexpr u32 VREC_INFO_BYTES = 36;
u32 vrec_get_info(u8 *out);
void vrec_inhibit_take(s32 *token);
void vrec_inhibit_give(s32 *token);
void vrec_init(void);
void vrec_deinit(void);

// For tests: the playback and recorder states, the levels.
u32 vann_pb_state(void);
u32 vrec_state(void);
u16 vann_pb_tone_level(void);
u16 vann_pb_slot_level(void);
