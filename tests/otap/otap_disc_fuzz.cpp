// tests/otap/otap_disc_fuzz.cpp: a discovery request (GET_DISC_FILE_DATA) as a server may send it,
// any bytes: when it parses, the piece it gets from a file of any size lies inside the file and
// inside one datagram.
//
// Input: bytes 0-3 the file size, 4-5 the datagram size, the rest the datagram.
#include <cstdint>
#include <cstring>

#include "hooks/heap.h"
#include "otap/activation/otap_activation.h"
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
    if (size < 7 || size > 6 + 1472) {
        return 0;
    }
    u32 file_size = 0;
    std::memcpy(&file_size, data, 4);
    file_size &= 0xFFFFF;
    const u32 datagram = static_cast<u32>(data[4] << 8 | data[5]);
    OtapBuffer *in = otap_buf_from(data + 6, static_cast<u32>(size - 6));
    if (in == nullptr) {
        __builtin_trap();
    }
    if (OtapPdu *p = otap_pdu_parse(in)) {
        if (otap_pdu_type(p) == OTAP_GET_DISC_FILE_DATA) {
            const u32 offset = otap_disc_req_offset(p);
            const u32 length = otap_disc_req_length(p);
            if (offset > 0xFFFFF || length > 0xFFFF) {
                __builtin_trap();
            }
            u32 start = 0;
            u32 taken = 0;
            otap_disc_piece(offset, length, file_size, datagram, &start, &taken);
            if (start > file_size || start + taken > file_size || taken > length ||
                (datagram >= 9 && 9 + taken > datagram) || (datagram < 9 && taken != 0)) {
                __builtin_trap();
            }
        }
        otap_pdu_free(p);
    }
    otap_buf_free(in);
    return 0;
}
