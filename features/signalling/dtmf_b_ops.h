// features/signalling/dtmf_b_ops.h: what the channel-mode switch uses of instance B of the
// tone-digit transmitter (channel mode 2). The transmitter is call control's
// (callctl/dtmf_tx.h); call control lies beside the features and reaches them itself, so the
// switch reaches it through this table, which system/ fills at start. An empty entry does
// nothing (a mode-2 request then asks for the plain channel).
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

struct SignalTxDescriptor;

// Instance B's tone profile of a network (times in ms), kept in the channel's class record.
struct ToneProfileB {
    u8 valid;         // 0: the network's tone-timing fields are incomplete; nothing is applied
    u16 digit_ms;     // 0x13F00: the tone of 0-9 and A-D
    u16 symbol_ms;    // 0x13F01: the tone of # and *
    u16 gap_ms;       // 0x13F02
    u16 lead_in_ms;   // 0x13F03
    u16 tail_ms;      // 0x13F05
    u16 period_ms;    // 0x13F06
    u8 engine_byte;   // 0x13F04
    u16 level;        // database 0, 0x3604
    u8 local_tone;    // network 0x11507
    u8 flag;          // network 0x11508
    u8 value_b;       // low byte of network 0x11528
    u16 value_w;      // network 0x11536
    u8 entry_flag;    // 0x14001 of the network's system-table entry
};

struct DtmfBOps {
    void (*apply_profile)(const ToneProfileB *profile);
    void (*alloc_tx_buffer)(void);
    void (*free_tx_buffer)(void);
    void (*reset)(void);
    void (*on_request)(const SignalTxDescriptor *request);
};
void systab_set_dtmf_b_ops(const DtmfBOps *ops);
