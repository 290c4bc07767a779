// net/pdl.h: the packet-data link's receive entries in the CP task's receive path.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// What the link answers for a data header or block: status 0 more blocks, 1 one more block, 2
// done, any other abort; kind 1 unconfirmed blocks follow, else confirmed.
struct PdlBlockAnswer {
    u32 status;
    u32 kind;
};
constexpr u32 PDL_BLOCK_WORDS = 18;

// A received data header (header 1) or data block: 18 octets, one per word.
PdlBlockAnswer pdl_receive_block(const u16 *words, u32 header);
// A whole packet collected by the receive path (data header, then the octets of its blocks,
// the packet CRC last) that carries a link-control SAP (0x3D or 0x3F).
void pdl_receive_packet(u16 nac, const u8 *octets, u32 count);

// For tests: what the link was given.
struct PdlReceiveView {
    u32 blocks;
    u32 headers;
    u32 packets;
    u32 last_packet_count;
    u16 last_packet_nac;
    u8 last_packet_sap;
    PdlBlockAnswer answer;  // what pdl_receive_block answers
};
PdlReceiveView &pdl_receive_view(void);
