// callctl/p25_receivers.cpp
#include "callctl/p25_receivers.h"

namespace {
P25ReceiverLog g_log;
}  // namespace

P25ReceiverLog &p25_receiver_log(void) { return g_log; }

// MINIMAL BODY until the data-unit dispatcher is built: the NID is kept.
void p25rx_dispatch_unit(u16 nac, u16 duid) {
    ++g_log.units;
    g_log.last_nac = nac;
    g_log.last_duid = duid;
}

// MINIMAL BODY until the data-unit decoder is built: the block is kept.
void p25rx_handle_block(const RxBlockRecord *block) {
    ++g_log.blocks;
    g_log.last_block = *block;
}

// MINIMAL BODY until the trunking link control is built (its start also resets the DSP request
// service then).
void trunk_link_start(void) { ++g_log.trunk_starts; }

// MINIMAL BODY until the registration is built: the exempt flag stays clear.
void cp_reg_load_exempt(void) { ++g_log.reg_loads; }

// MINIMAL BODY until the P25 receive checks are built: every received NAC and call is accepted
// and nothing vetoes the audio.
u32 p25rx_nac_accepted(void) { return 1; }
u32 p25rx_call_audio_allowed(void) { return 1; }
u32 p25rx_trunk_audio_allowed(void) { return 1; }
u32 p25rx_gate_veto(void) { return 0; }

// MINIMAL BODY until the air-interface log is built: the line is counted, not written.
void p25log_audio_mute(u32 unmute, u32 value) {
    ++g_log.mute_lines;
    g_log.last_unmute = unmute;
    g_log.last_mute_value = value;
}
