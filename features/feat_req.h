// features/feat_req.h: the source request table: up to three request sources (a one-byte source
// key, the node of a control head) each hold a set of numbered requests for the audio output.
//
// Calls: the CP task and the UI engine task run its steps on the one table; each step is short.
#pragma once
#include "platform/types.h"

constexpr u32 FEAT_REQ_SLOTS = 3;

struct ReqSlot {
    u8 used;
    u8 source_key;
    u16 bits_a;  // bit n: request n is on
    u8 flag_a;   // forces level 0
    u8 flag_b;   // forces level 1
    u16 bits_b;  // latched requests
};

// Clears the three slots and enables the table (the CP task's start and the UI engine's start).
void feat_req_init(void);
u8 feat_req_enabled(void);
const ReqSlot *feat_req_slot(u32 index);  // index 0..2
