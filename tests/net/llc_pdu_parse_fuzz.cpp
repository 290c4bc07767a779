// tests/net/llc_pdu_parse_fuzz.cpp: a received packet-data PDU as the air hands it over (outside
// input): a 12-octet header, then confirmed (18-octet) or unconfirmed (12-octet) blocks, as the
// header's format says. Every accessor and check runs over it. Properties: the header check agrees
// with the CRC recomputed and sealed; a confirmed block sealed with its serial number passes its
// CRC-9 and keeps the number; the packet check agrees with a CRC written over the same data; the
// classes stay in their ranges (the sanitizers watch the reads).
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/llc_pdu.h"
#include "platform/byteorder.h"

namespace {

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < LLC_HEADER_OCTETS) {
        return 0;
    }
    u8 header[LLC_HEADER_OCTETS];
    std::memcpy(header, data, sizeof header);
    check(llc_hdr_format_class(header, 0) <= 3 && llc_hdr_format_class(header, 1) <= 3);
    check(llc_fsnf_class(llc_hdr_fsnf(header)) <= 3);
    (void)llc_mfid_passes(llc_hdr_mfid(header), llc_hdr_sap(header));
    check(llc_hdr_llid(header) <= 0xFFFFFF && llc_hdr_blocks(header) <= LLC_BLOCKS_MAX);
    const bool ok = llc_header_ok(header);
    u8 sealed[LLC_HEADER_OCTETS];
    std::memcpy(sealed, header, sizeof sealed);
    llc_header_seal(sealed);
    check(llc_header_ok(sealed));
    check(ok == (std::memcmp(sealed, header, sizeof header) == 0));

    const bool confirmed = llc_hdr_format_class(header, 1) == 2;
    const size_t block = confirmed ? LLC_CONFIRMED_OCTETS : LLC_UNCONFIRMED_OCTETS;
    std::vector<u8> octets;
    for (size_t at = LLC_HEADER_OCTETS, i = 0; at + block <= size && i < llc_hdr_blocks(header);
         at += block, ++i) {
        const u8 *b = data + at;
        if (confirmed) {
            (void)llc_block_ok(b);
            u8 copy[LLC_CONFIRMED_OCTETS];
            std::memcpy(copy, b, sizeof copy);
            llc_block_seal(copy, static_cast<u8>(i));
            check(llc_block_ok(copy) && copy[0] >> 1 == (i & 0x7F));
            octets.insert(octets.end(), b + 2, b + 18);
        } else {
            octets.insert(octets.end(), b, b + 12);
        }
    }
    if (octets.size() >= 4) {
        const u32 n = static_cast<u32>(octets.size());
        const bool packet = llc_packet_ok(octets.data(), n);
        check(packet == (be32_get(&octets[n - 4]) == llc_packet_crc(octets.data(), n - 4)));
        be32_put(&octets[n - 4], llc_packet_crc(octets.data(), n - 4));
        check(llc_packet_ok(octets.data(), n));
    }
    return 0;
}
