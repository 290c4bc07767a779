// callctl/p25_air.h: constants of the P25 air interface shared by the receive path, the transmit
// engine and the air simulator: the radio maker's manufacturer id and the data unit ids.
#pragma once
#include "platform/types.h"

// The manufacturer id of this radio's maker-specific link control and signalling.
constexpr u8 MAKER_MFID = 0x7E;

// Data unit ids (DUID) of the network identifier.
enum : u16 {
    P25_DUID_HDU = 0,
    P25_DUID_TDU = 3,
    P25_DUID_LDU1 = 5,
    P25_DUID_TSBK = 7,
    P25_DUID_LDU2 = 10,
    P25_DUID_PDU = 12,
    P25_DUID_TDULC = 15,
};
