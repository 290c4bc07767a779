// callctl/p25_air.h: constants of the P25 air interface shared by the receive path, the transmit
// engine and the air simulator: the radio maker's manufacturer id. The data unit ids are the DSP
// contract's (DSP_DUID_* in platform/regs/dsp_p25.h).
#pragma once
#include "platform/types.h"

// The manufacturer id of this radio's maker-specific link control and signalling.
constexpr u8 MAKER_MFID = 0x7E;

