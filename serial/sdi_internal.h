// serial/sdi_internal.h: the serial data interface's state shared by its frame handlers and its
// query tables (PERS task only).
#pragma once
#include "platform/types.h"
#include "serial/sdi.h"

struct SdiSettings {
    u32 rx_freq;
    u32 tx_freq;
    u32 tone_a;
    u32 tone_b;
    u32 code_c;
    u32 code_d;
    u32 channel_mode;
    u32 p;
    u32 k_mode;
    u32 k_flag;
    u32 digit_len;
    u32 n_digit;
    u32 j;
    u32 m;
    u16 profile;
    u32 request_id;
    u8 busy;
    u8 tones_allowed;
    u8 codes_allowed;
    u8 sig_allowed;
    u8 extended;
    u8 rx_set;
    u8 tx_set;
};

struct SdiState {
    SciPortContext *context;
    u8 enabled;
    u8 allocated;
    u8 test_active;       // made active by a test without a context
    SdiSettings *settings;
    char *address;        // 12 characters and the terminator
    u8 *stored;           // the stored frame (64 bytes, never filled)
    u32 busy_mask;
    u16 uzc_sequence;
    u8 uzc_on;
    u8 extended_query;
};
SdiState &sdi_state(void);
const SdiOps &sdi_ops(void);

// The 'U' frame's parameters (after the 'U'); a result code. The query tables send their records
// before the 'U' frame itself is answered.
u32 sdi_query_dispatch(u32 length, const u8 *parameters);
// The query state back to its start (the interface's start and stop).
void sdi_query_stop(void);
// The answer of call control to a UZF read (message 0x2C59).
void sdi_query_chan_params(const TaskMessage *message);

// Digit parsers: exactly count digits; 1 when all were valid.
u32 sdi_parse_dec(const u8 *p, u32 count, u32 *out);
u32 sdi_parse_hex(const u8 *p, u32 count, u32 *out);
// A kind-0x7e message to task: the body (length - 8 bytes) copied behind the head.
void sdi_send_message(u32 task, MessageId id, const void *body, u32 body_length);
