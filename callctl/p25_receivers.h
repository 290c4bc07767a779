// callctl/p25_receivers.h: the receivers of the DSP receive interface that belong to the P25
// signalling, and the P25 stack's start. Their owners are not built yet: each is a marked minimal
// body that keeps what it was given, so the interface's tests and the simulators can see it.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// The received block record the receive interface hands to the data-unit decoder.
struct RxBlockRecord {
    u32 status;      // 0 result 0, 2 result 12, 1 result 13
    u16 block;       // the requested block class
    u8 data[18];     // the nine confirmation words, big-endian
};

// The data-unit dispatcher: a data unit started with its NID (NAC, DUID).
void p25rx_dispatch_unit(u16 nac, u16 duid);
// The data-unit decoder: one received block.
void p25rx_handle_block(const RxBlockRecord *block);
// The trunking link control's start and the registration-exempt flag (on entry to P25 state).
void trunk_link_start(void);
void cp_reg_load_exempt(void);
// The P25 receive checks the receive-audio gate reads, and the air-interface log's audio line
// ("UNMUTE %d" / "MUTE %d" with the gate's event number).
u32 p25rx_nac_accepted(void);
u32 p25rx_call_audio_allowed(void);
u32 p25rx_trunk_audio_allowed(void);  // p25rx_call_audio_allowed on trunked networks, else 1
u32 p25rx_gate_veto(void);
void p25log_audio_mute(u32 unmute, u32 value);

// What the minimal bodies saw, for tests.
struct P25ReceiverLog {
    u32 units;
    u16 last_nac;
    u16 last_duid;
    u32 blocks;
    RxBlockRecord last_block;
    u32 trunk_starts;
    u32 reg_loads;
    u32 mute_lines;
    u32 last_unmute;
    u32 last_mute_value;
};
P25ReceiverLog &p25_receiver_log(void);
