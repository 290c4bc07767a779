// tests/p25sig/mac_decode_fuzz.cpp: the two-slot channel's MAC PDU decoder on any record, on any
// channel set-up, each decoded message taken through the signalling registry.
//
// Input: byte 0 sets the channel up (bit 0 the slot the mode serves, bit 1 a trunked channel,
// bits 2-3 the channel word, bit 4 a colour code taken from the record, so push-to-talk PDUs
// get past the check); then the record's kind and status (byte 1: bits 0-2 kind, bits 3-4
// status, bit 5 slot) and up to 24 octets. The record is a heap copy of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "p25sig/rx/mac_decode.h"
#include "platform/regs/dsp_p25.h"
#include "tests/p25sig/p25rx_rig.h"

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
};

void run(const void *arg) {
    const Input &in = *static_cast<const Input *>(arg);
    const u8 setup = in.data[0];
    const u8 head = in.data[1];
    MacPduRecord *r = static_cast<MacPduRecord *>(std::malloc(sizeof(MacPduRecord)));
    std::memset(r, 0, sizeof *r);
    r->kind = head & 7u;
    r->status = (head >> 3) & 3u;
    r->slot = (head >> 5) & 1u;
    r->channel_word = (setup >> 2) & 3u;
    const size_t n = in.size - 2;
    std::memcpy(r->octets, in.data + 2, n < sizeof r->octets ? n : sizeof r->octets);

    P25ChannelState *s = cp_chanstate_modify();
    s->network_type = (setup & 2) != 0 ? P25_NET_TRUNKED : 0;
    s->expected_nac = (setup & 16) != 0
                          ? static_cast<u16>((r->octets[DSP_TDMA_COLOUR_OCTET] << 8 |
                                              r->octets[DSP_TDMA_COLOUR_OCTET + 1]) & 0xFFF)
                          : 0x2A5;
    s->tx_group = 0x1234;
    s->site_system_id = 0x2A1;
    s->site_wacn = 0x92B3C;

    static MacDecoded out;
    mac_decode_pdu(r, setup & 1u, &out);
    if (out.count > MAC_MAX_MESSAGES) {
        std::abort();
    }
    for (u32 i = 0; i < out.count; ++i) {
        sig_post_message(&out.messages[i]);
    }
    std::free(r);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    p25rx_rig::up_once();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const Input in{data, size};
    p25rx_rig::in_cp(run, &in);
    return 0;
}
