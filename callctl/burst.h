// callctl/burst.h: the audio word burst sender: a buffer of 16-bit words (0xAAAA, the tone level
// word, the data) sent over the transmit audio path with tone generator B, four words at a time.
// It holds the DSP transmit path with its own callback table while it works and passes every
// path event on to its client's table.
//
// Calls: the CP task.
#pragma once
#include "features/signalling/txpath.h"
#include "platform/types.h"

constexpr u32 BURST_WORDS = 1024;
constexpr u32 BURST_DATA_WORDS_MAX = BURST_WORDS - 2;
constexpr u32 BURST_CHUNK_WORDS = 4;
constexpr u32 BURST_LEVEL_DEFAULT = 10900;

enum : u32 {
    BURST_IDLE = 0,
    BURST_PATH_ACTIVE = 1,
    BURST_CLAIMED = 2,
    BURST_READY = 3,
    BURST_SENDING = 5,
    BURST_SENT = 6,
    BURST_RELEASED = 7,
};

// 0 when claimed for owner; else the id of the owner that holds the path.
u32 burst_claim(u32 owner, const TxPathTable *client);
void burst_release(void);       // releases the path's owner and tells PERS (0x0C13)
void burst_notify_owner(void);  // 0x0C14 to PERS while the path has an owner
// 0xAAAA, the tone level, then the bytes two a word (an odd last byte with 0x55), at most 1022
// data words.
void burst_load(const u8 *data, u32 length);
void burst_start(void);
void burst_end_request(u32 type, u32 client_slot);  // CP 0x1008
u32 burst_released_unless(u32 result);
void burst_channel_setup(u32 kind);
u32 burst_level_param(u32 *value);
void burst_send_next(void);
u32 burst_state(void);
u16 burst_count(void);
u16 burst_sent(void);
const u16 *burst_buffer(void);
