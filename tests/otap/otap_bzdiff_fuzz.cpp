// tests/otap/otap_bzdiff_fuzz.cpp: a "BZDIFF40" header and its control stream from any bytes,
// and the update descriptor in front of them. The first bytes are the descriptor, the next 32 the
// patch header, the rest the blocks. An accepted header keeps its blocks inside the input; the
// control block is inflated as the applier reads it, 24 bytes a triple, and every accepted triple
// keeps the new position within the new size, whatever the extra lengths and moves claim.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "hooks/heap.h"
#include "otap/install/otap_patch.h"
#include "otap/install/otap_update.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kernel_init(KConfig{});
    libc_heap_init();
    mem_heap_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 70000) {
        return 0;
    }
    // Copies of exactly the sizes given: a read past them is caught by the sanitizer.
    const u32 desc_bytes =
        size < OTAP_UPDATE_DESC_BYTES ? static_cast<u32>(size) : OTAP_UPDATE_DESC_BYTES;
    std::vector<u8> desc(data, data + desc_bytes);
    OtapUpdateDescriptor d{};
    if (otap_update_desc_parse(desc.data(), desc_bytes, &d) &&
        (d.method > OTAP_METHOD_BZDIFF || d.target > 2)) {
        __builtin_trap();
    }
    const u8 *patch = data + desc_bytes;
    const u32 left = static_cast<u32>(size) - desc_bytes;
    const u32 have = left < BZDIFF_HEADER_BYTES ? left : BZDIFF_HEADER_BYTES;
    std::vector<u8> header(patch, patch + have);
    BzdiffHeader h{};
    const u32 room = 0x540000;
    if (patch_header_read(header.data(), have, left - have, room, &h) != PATCH_DONE) {
        return 0;
    }
    if (u64{h.control_length} + h.diff_length > left - have || h.new_size > room) {
        __builtin_trap();
    }
    std::vector<u8> control(patch + have, patch + have + h.control_length);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return 0;
    }
    z.next_in = control.data();
    z.avail_in = static_cast<uInt>(control.size());
    u32 position = 0;
    for (u32 n = 0; n < 4096 && position < h.new_size; ++n) {
        u8 t[BZDIFF_TRIPLE_BYTES];
        z.next_out = t;
        z.avail_out = sizeof t;
        const int r = inflate(&z, Z_NO_FLUSH);
        if (z.avail_out != 0 || (r != Z_OK && r != Z_STREAM_END)) {
            break;
        }
        BzdiffTriple triple{};
        if (patch_triple_read(t, position, h.new_size, &triple) != PATCH_DONE) {
            break;
        }
        position += triple.add_length;
        if (position > h.new_size) {
            __builtin_trap();
        }
        if (u64{position} + triple.extra_length > h.new_size) {
            break;  // the applier ends here with a bad patch
        }
        position += triple.extra_length;
    }
    inflateEnd(&z);
    return 0;
}
