// features/feat_req.h: the source request table: up to three request sources (a one-byte source
// key, the node of a control head) each hold a set of numbered requests for the audio output.
// The table combines them into one output level (0, 1 or 2) that the audio output control
// applies, and drives the user interface's request indicator.
//
// Calls: the CP task (0x1061) and the UI engine task (0x1CCD) run its steps on the one table.
// Each step changes the table under the scheduler lock, with no kernel call inside it, so the
// steps of the two tasks never interleave; the audio and indicator operations run after it.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 FEAT_REQ_SLOTS = 3;
constexpr u32 FEAT_REQ_NONE = 0xFF;   // no slot: a fourth source
constexpr u32 FEAT_REQ_LATCH_REPORTED = 5;  // requests 0 to 4 are reported when latched
constexpr MessageId FEAT_REQ_MSG_CP = 0x1061;
constexpr MessageId FEAT_REQ_MSG_UI = 0x1CCD;

// Event lines.
constexpr s32 FEAT_REQ_EV_FULL = 11300;     // a fourth source key refused (aux1: key)
constexpr s32 FEAT_REQ_EV_NUMBER = 11301;   // a request number above 15 (aux1: number)

struct ReqSlot {
    u8 used;
    u8 source_key;
    u16 bits_a;  // bit n: request n is on
    u8 flag_a;   // forces level 0
    u8 flag_b;   // forces level 1
    u16 bits_b;  // latched requests
};

struct ReqSummary {
    u16 bits;  // bits A of all used slots
    u8 flag_a;
    u8 flag_b;
};

// The audio side and the indicator (installed by the start-up wiring; unset entries do nothing,
// the permission and the suppression answer 0).
struct FeatReqOps {
    u32 (*permission)(void);        // the audio side permits request 2 alone
    u32 (*suppressed)(u16 bits);    // the audio side holds the output off for these bits
    void (*apply_level)(u32 level); // 0, 1 or 2
    void (*post_latched)(u8 key, u32 number);  // 0x1CC8 to the CP task
    void (*indicator)(u32 present, u8 set);
};
void feat_req_set_ops(const FeatReqOps &ops);

// Clears the three slots and enables the table (the CP task's start and the UI engine's start).
void feat_req_init(void);
u8 feat_req_enabled(void);
const ReqSlot *feat_req_slot(u32 index);  // index 0..2
// The used slot of key, else the first free one (taken for key); FEAT_REQ_NONE when all three
// belong to other sources (recorded).
u32 feat_req_slot_for_source(u8 key);
// The request message (0x1061 or 0x1CCD): byte 10 the key, u32 at 12 the number, byte 16 set
// (1) or clear (0), byte 17 latch as well.
void feat_req_update(const TaskMessage *message);
void feat_req_summary(ReqSummary *out);
// The level of a summary: any flag A 0; any flag B 1; no bits 0; request 2 alone 0 unless
// permitted; request 4 alone 2; else 0 when suppressed, 1 otherwise.
u32 feat_req_level(const ReqSummary &summary, u32 permitted, u32 suppressed);
void feat_req_apply_level(void);
void feat_req_flush_latched(void);
// Flags A and B of a source (the UI engine's own request handlers), then the level.
void feat_req_set_flags(u8 key, u8 flag_a, u8 flag_b);
