// keys/kmm_delayed.h: the delayed acknowledgement (message 7): the exchanges answered later are
// recorded (at most 8) and acknowledged together after a random delay.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u32 KMM_DELAYED_ENTRIES = 8;

struct KmmDelayedEntry {
    u32 rsi;
    u8 mn_bits;
    u32 message_number;
    u8 status;
};

// Records an answered exchange; nothing when mn_bits is 0 or the number is already listed.
void kmm_delayed_ack_record(u32 rsi, u8 mn_bits, u32 message_number, u8 status);
// Starts the acknowledgement's timer (a random 60,000 to 3,600,000 ms).
void kmm_delayed_ack_schedule(void);
// Sends the acknowledgement now.
void kmm_delayed_ack_send_now(void);
// Body builder of message 7; ends with kmm_session_unsolicited_built.
void kmm_build_delayed_ack(void);

// The recorded entries (tests, the console).
u32 kmm_delayed_ack_count(void);
const KmmDelayedEntry *kmm_delayed_ack_entry(u32 index);
void kmm_delayed_ack_reset(void);
