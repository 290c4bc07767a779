// tests/otap/otap_pdu_fuzz.cpp: the OTAP datagram parsers, addressed and broadcast, on any bytes.
// What is accepted must make sense: an addressed PDU has at least its type's body and a trailer
// that seals back to the same bytes; a broadcast HoleList decodes to an ordered list of its
// whole entries; every trace text stays within the size it was given; no buffer outlives its
// input.
//
// Input: byte 0 picks the trace size, the rest is the datagram.
#include <cstdint>
#include <cstring>
#include <vector>

#include "hooks/heap.h"
#include "otap/transfer/otap_holemap.h"
#include "otap/transfer/otap_pdu.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kernel_init(KConfig{});
    libc_heap_init();
    mem_heap_init();
    otap_pdu_test_set_max_datagram(1472);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 1473) {
        return 0;
    }
    const u32 trace_len = data[0];
    OtapBuffer *in = otap_buf_from(data + 1, static_cast<u32>(size - 1));
    if (in == nullptr) {
        __builtin_trap();
    }
    std::vector<char> text(trace_len + 1 + 16, '\x7E');
    if (OtapPdu *p = otap_pdu_parse(in)) {
        const u32 type = otap_pdu_type(p);
        if (type < 1 || type > OTAP_PDU_TYPE_LAST || otap_pdu_body_len(p) < otap_pdu_min_body(type) ||
            !otap_pdu_check_ok(p)) {
            __builtin_trap();
        }
        if (otap_pdu_check_kind(p) == OTAP_CHECK_CRC16) {
            otap_pdu_seal(p);
            if (std::memcmp(otap_pdu_buffer(p)->data, data + 1, size - 1) != 0) {
                __builtin_trap();
            }
        }
        const u32 n = otap_fmt_pdu_trace(p, text.data(), trace_len);
        if (n > trace_len || text[n] != '\0' || text[trace_len + 1] != '\x7E') {
            __builtin_trap();
        }
        otap_pdu_free(p);
    }
    if (OtapBroadcastPdu *b = otap_bpdu_parse(in)) {
        if (!otap_bpdu_is_data(b) && otap_bpdu_control_type(b) == OTAP_CTRL_HOLE_LIST) {
            OtapHoleRange *list = otap_bpdu_holes(b);
            const u32 entries = (otap_buf_len(otap_bpdu_buffer(b)) - 5) / OTAP_HOLE_ENTRY_BYTES;
            u32 count = 0;
            for (const OtapHoleRange *r = list; r != nullptr; r = r->next, ++count) {
                if (r->next != nullptr && r->next->first < r->first) {
                    __builtin_trap();
                }
            }
            if (count > entries || (entries != 0 && count == 0)) {
                __builtin_trap();
            }
            otap_hole_range_free_list(list);
        }
        const u32 n = otap_bpdu_is_data(b) ? otap_fmt_data_pdu(b, text.data(), trace_len)
                                           : otap_fmt_broadcast_ctrl(b, text.data(), trace_len);
        if (n > trace_len || text[n] != '\0' || text[trace_len + 1] != '\x7E') {
            __builtin_trap();
        }
        otap_bpdu_free(b);
    }
    otap_buf_free(in);
    if (otap_buf_live_count() != 0) {
        __builtin_trap();
    }
    return 0;
}
