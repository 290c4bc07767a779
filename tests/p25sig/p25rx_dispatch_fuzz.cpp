// tests/p25sig/p25rx_dispatch_fuzz.cpp: the data-unit dispatcher and its decoders on any
// sequence of network identifiers and blocks, as the DSP could report them, with every decoded
// message taken through the signalling registry.
//
// Input: one byte of channel set-up (network type, open mode, key, trunking link state and
// traffic kind), then records. A record's first byte: bit 0 clear, a network identifier (NAC in
// the next two bytes, DUID in the low four bits of the third); bit 0 set, a block: bits 1-2 the
// result (0 delivered, 1 decode failure, 2 lost), bit 3 "seal": octets 10 and 11 become the
// CRC-16 of octets 0 to 9 (so trunking blocks and data headers pass their check), bit 4 "any
// class": the block claims the class in bits 5-7 of the byte after the 18 octets instead of the
// class asked for.
#include <cstddef>
#include <cstdint>

#include "BaseLibrary/crc.h"
#include "p25sig/trunking/trunk_link.h"
#include "tests/p25sig/p25rx_rig.h"

namespace {

const u8 *g_data;
size_t g_size;

void set_up(const void *arg) {
    const u8 b = *static_cast<const u8 *>(arg);
    static constexpr u32 kTypes[4] = {0, P25_NET_TRUNKED, 6, 2};
    p25rx_reset_for_tests();
    p25rx_reset_unit_state();
    p25rx_clear_lc_marker();
    P25ChannelState *s = cp_chanstate_modify();
    s->network_type = kTypes[b & 3];
    s->audio_open_mode = (b >> 2) % 3;
    s->decrypt_active = (b >> 4) & 1;
    s->mixed_sub_mode = 2;
    s->own_unit_id = 0x00BEEF;
    trunk_set_link_state((b >> 5) % 5);
    trunk_set_traffic_kind((b >> 7) != 0 ? 2 : 0);
}

void nid(const void *arg) {
    const u8 *r = static_cast<const u8 *>(arg);
    p25rx_dispatch_unit(static_cast<u16>(r[0] << 8 | r[1]), r[2] & 0x0F);
}

void block(const void *arg) {
    p25rx_handle_block(static_cast<const RxBlockRecord *>(arg));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    p25rx_rig::up_once();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    g_data = data;
    g_size = size;
    p25rx_rig::in_cp(set_up, data);
    size_t at = 1;
    while (at < size) {
        const u8 op = data[at++];
        if ((op & 1) == 0) {
            if (at + 3 > size) {
                break;
            }
            p25rx_rig::in_cp(nid, data + at);
            at += 3;
            continue;
        }
        if (at + 18 > size) {
            break;
        }
        u8 octets[18];
        std::memcpy(octets, data + at, 18);
        at += 18;
        if ((op & 8) != 0) {
            const u16 crc = crc_crc16_ccitt(octets, 10);
            octets[10] = static_cast<u8>(crc >> 8);
            octets[11] = static_cast<u8>(crc);
        }
        RxBlockRecord r = p25rx_rig::block_of(octets, (op >> 1) & 3);
        if ((op & 0x10) != 0 && at < size) {
            r.block = static_cast<u16>(data[at++] >> 5) + 2;  // classes 2 to 9
        }
        p25rx_rig::in_cp(block, &r);
    }
    return 0;
}
