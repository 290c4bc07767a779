// tests/otap/otap_holes_fuzz.cpp: hole lists from a peer applied to a hole map, and the map's
// own hole list sent back. The map's count of holes always equals its clear bits; the list
// merged from the entries clears exactly the blocks the entries name within the map; the list
// made from the map, written into a HoleList and read back, names exactly the map's holes when
// it fits one datagram.
//
// Input: bytes 0-1 the map's block count (1 to 4,096), then HoleList entries of 5 bytes.
#include <cstdint>
#include <vector>

#include "hooks/heap.h"
#include "otap/transfer/otap_holemap.h"
#include "otap/transfer/otap_pdu.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"

namespace {

u32 clear_bits(const OtapHoleMap *m) {
    u32 n = 0;
    for (u32 b = 0; b < m->count; ++b) {
        n += otap_holemap_test(m, b) == 0 ? 1u : 0u;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kernel_init(KConfig{});
    libc_heap_init();
    mem_heap_init();
    otap_pdu_test_set_max_datagram(1472);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 2 + 5 * 280) {
        return 0;
    }
    const u32 count = 1 + ((u32{data[0]} << 8 | data[1]) % 4096);
    OtapHoleMap *map = otap_holemap_new(count);
    otap_holemap_fill(map);
    // The peer's HoleList, decoded and applied.
    std::vector<u8> pdu = {0x11, 0, 0, 0, 1};
    pdu.insert(pdu.end(), data + 2, data + size);
    OtapBuffer *in = otap_buf_from(pdu.data(), static_cast<u32>(pdu.size()));
    OtapBroadcastPdu *holes = otap_bpdu_parse(in);
    otap_buf_free(in);
    if (holes == nullptr) {
        __builtin_trap();
    }
    OtapHoleRange *list = otap_bpdu_holes(holes);
    otap_bpdu_free(holes);
    otap_holemap_clear_ranges(map, list);
    otap_hole_range_free_list(list);
    std::vector<bool> named(count, false);
    for (size_t at = 2; at + 5 <= size; at += 5) {
        const u32 first = u32{data[at]} << 12 | u32{data[at + 1]} << 4 | data[at + 2] >> 4;
        const u32 last = (u32{data[at + 2]} & 0xF) << 16 | u32{data[at + 3]} << 8 | data[at + 4];
        for (u32 b = first; b <= last && b < count; ++b) {
            named[b] = true;
        }
    }
    for (u32 b = 0; b < count; ++b) {
        if ((otap_holemap_test(map, b) == 0) != named[b]) {
            __builtin_trap();
        }
    }
    if (otap_holemap_holes(map) != clear_bits(map)) {
        __builtin_trap();
    }
    // The map's own list, through a HoleList, onto a full map: the same holes when it fits.
    OtapHoleRange *mine = otap_holemap_to_ranges(map, otap_bpdu_max_holes());
    OtapBroadcastPdu *out = otap_bpdu_new_control();
    otap_bpdu_set_control_type(out, OTAP_CTRL_HOLE_LIST);
    u32 ranges = 0;
    u32 covered = 0;
    for (const OtapHoleRange *r = mine; r != nullptr; r = r->next) {
        ++ranges;
        covered += r->last - r->first + 1;
    }
    const u32 written = otap_bpdu_set_holes(out, mine);
    otap_hole_range_free_list(mine);
    if (written == ranges && covered == otap_holemap_holes(map)) {
        OtapHoleMap *again = otap_holemap_new(count);
        otap_holemap_fill(again);
        if (written != 0) {
            OtapHoleRange *back = otap_bpdu_holes(out);
            otap_holemap_clear_ranges(again, back);
            otap_hole_range_free_list(back);
        }
        for (u32 b = 0; b < count; ++b) {
            if (otap_holemap_test(again, b) != otap_holemap_test(map, b)) {
                __builtin_trap();
            }
        }
        otap_holemap_free(again);
    }
    otap_bpdu_free(out);
    otap_holemap_free(map);
    return 0;
}
