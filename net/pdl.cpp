// net/pdl.cpp
#include "net/pdl.h"

namespace {
PdlReceiveView g_view = {.blocks = 0, .headers = 0, .packets = 0, .last_packet_count = 0,
                         .last_packet_nac = 0, .last_packet_sap = 0, .answer = {2, 0}};
}  // namespace

// MINIMAL BODY until the packet-data link is built: the block is counted and the answer kept in
// the view is given (by default "done").
PdlBlockAnswer pdl_receive_block(const u16 *, u32 header) {
    ++g_view.blocks;
    if (header != 0) {
        ++g_view.headers;
    }
    return g_view.answer;
}

// MINIMAL BODY until the packet-data link is built: the packet is counted.
void pdl_receive_packet(u16 nac, const u8 *octets, u32 count) {
    ++g_view.packets;
    g_view.last_packet_count = count;
    g_view.last_packet_nac = nac;
    g_view.last_packet_sap = count > 1 ? static_cast<u8>(octets[1] & 0x3F) : 0;
}

PdlReceiveView &pdl_receive_view(void) { return g_view; }
