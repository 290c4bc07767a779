// tests/p25sig/p25_decoders_fuzz.cpp: the trunking block, trunking packet and link-control
// decoders on any input, on any channel set-up, each message taken through the signalling
// registry.
//
// Input: byte 0 picks the decoder (low two bits: 0 single block, 1 packet, 2 link control in the
// voice form, 3 in the terminator form) and bit 2 seals a packet with its CRC-32; byte 1 sets
// the channel up (network type, site identity pending, key available, traffic kind); the rest
// is the block, the word or the packet (header first, at most 700 octets). The packet decoder
// reads from a heap copy of exactly the octets collected.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "BaseLibrary/crc.h"
#include "p25sig/trunking/trunk_link.h"
#include "tests/p25sig/p25rx_rig.h"

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
};

void run(const void *arg) {
    const Input &in = *static_cast<const Input *>(arg);
    const u8 pick = in.data[0];
    const u8 setup = in.data[1];
    P25ChannelState *s = cp_chanstate_modify();
    s->network_type = (setup & 1) != 0 ? P25_NET_TRUNKED : 0;
    s->site_identity_pending = (setup >> 1) & 1;
    s->decrypt_active = (setup >> 2) & 1;
    s->own_unit_id = 0x00BEEF;
    s->site_system_id = 0x2A1;
    s->site_wacn = 0x92B3C;
    trunk_set_traffic_kind((setup >> 3) & 3);
    const u8 *body = in.data + 2;
    const size_t n = in.size - 2;
    switch (pick & 3) {
    case 0: {
        u8 block[12] = {};
        std::memcpy(block, body, n < 12 ? n : 12);
        tsbk_decode_osp(0x293, block);
        break;
    }
    case 1: {
        static P25RxPacket p;
        p = {};
        p.nac = 0x293;
        p.count = static_cast<u16>(n < P25RX_PACKET_BYTES ? n : P25RX_PACKET_BYTES);
        std::memcpy(p.octets, body, p.count);
        p.format = p.octets[0] & 0x1F;
        if ((pick & 4) != 0 && p.count >= 16) {
            const u32 crc = crc_crc32_msb(p.octets + 12, p.count - 16u);
            for (u32 i = 0; i < 4; ++i) {
                p.octets[p.count - 4 + i] = static_cast<u8>(crc >> (24 - 8 * i));
            }
        }
        // The decoder gets a heap block that ends with the last octet collected, so the
        // sanitizer sees a read past the collected length (the receive path's packet has room
        // for 700 octets whatever it collected).
        constexpr size_t head = offsetof(P25RxPacket, octets);
        u8 *exact = static_cast<u8 *>(std::malloc(head + p.count));
        std::memcpy(exact, &p, head + p.count);
        tsbk_decode_mbt(reinterpret_cast<const P25RxPacket *>(exact));
        std::free(exact);
        break;
    }
    default: {
        u8 word[18] = {};
        std::memcpy(word, body, n < 18 ? n : 18);
        P25LcRecord record{};
        p25rx_decode_link_control(word, &record, (pick & 3) == 2 ? P25LC_FORM_VOICE
                                                                  : P25LC_FORM_TERMINATOR);
        break;
    }
    }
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
