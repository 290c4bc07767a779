// keys/kmm_delayed.h: the delayed acknowledgement (message 7). The outcomes of the commands that
// asked for a delayed answer are kept in an eight-entry ring (the oldest overwritten when full)
// and acknowledged together after a random wait of 60 to 3600 s; each message 7 reports the
// entries held at that moment, oldest first. The ring is not emptied by sending.
//
// Calls: the PERS task; the timer's expiry only posts a deferred call there.
#pragma once
#include "platform/types.h"

constexpr u32 KMM_DELAYED_ENTRIES = 8;
constexpr u32 KMM_DELAYED_MIN_MS = 60'000;
constexpr u32 KMM_DELAYED_MAX_MS = 3'600'000;

struct KmmDelayedEntry {
    u32 rsi;
    u8 mn_bits;
    u32 message_number;
    u8 status;
};

// Records an answered exchange; nothing when mn_bits is 0 or the pair (RSI, number) is listed.
void kmm_delayed_ack_record(u32 rsi, u8 mn_bits, u32 message_number, u8 status);
// (Re)starts the acknowledgement's timer with a random 60,000 to 3,600,000 ms.
void kmm_delayed_ack_schedule(void);
// Sends the acknowledgement now (as the next job) when one is scheduled; otherwise nothing.
void kmm_delayed_ack_send_now(void);
// Body builder of message 7; ends with kmm_session_unsolicited_built.
void kmm_build_delayed_ack(void);

// The recorded entries, oldest first (tests, the console); whether the timer runs.
u32 kmm_delayed_ack_count(void);
const KmmDelayedEntry *kmm_delayed_ack_entry(u32 index);
bool kmm_delayed_ack_scheduled(void);
void kmm_delayed_ack_reset(void);

enum : s32 {
    KMM_DELAYED_EVLOG_REFUSED = 8060,  // message 7 refused by the queue (count, 0)
    KMM_DELAYED_EVLOG_WRITE = 8061,    // a missing cursor or a short write of the body (entry, 0)
};
