// tests/otap/otap_file_header_fuzz.cpp: the OTAP file header and its entries from any bytes. The
// parser never reads beyond the bytes it has (the byte source stops the process, as the file
// system does for a read past the end of a file); a header it accepts, written back, carries the
// same fields and a CRC the parser accepts again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "hooks/heap.h"
#include "otap/transfer/otap_file_header.h"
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
    u32 consumed = 0;
    OtapFileHeader *h = otap_parse_header_bytes(data, static_cast<u32>(size), &consumed);
    if (h == nullptr) {
        return 0;
    }
    if (consumed > size || h->sufi == 0xFFFFFFFF || h->format > OTAP_HDR_FORMAT_LAST) {
        __builtin_trap();
    }
    std::vector<u8> again(otap_hdr_size(h) + size_t{h->data_length});
    if (otap_hdr_serialize(h, again.data(), otap_hdr_size(h)) != otap_hdr_size(h)) {
        __builtin_trap();
    }
    u32 used = 0;
    OtapFileHeader *h2 = otap_parse_header_bytes(again.data(), static_cast<u32>(again.size()), &used);
    if (h2 == nullptr || h2->sufi != h->sufi || h2->format != h->format ||
        h2->data_length != h->data_length || h2->data_crc != h->data_crc ||
        used != otap_hdr_size(h)) {
        __builtin_trap();
    }
    const OtapHdrTlv *a = h->tlvs;
    const OtapHdrTlv *b = h2->tlvs;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (a->tag != b->tag || a->length != b->length ||
            (a->length != 0 && std::memcmp(a->value, b->value, a->length) != 0)) {
            __builtin_trap();
        }
    }
    if (a != nullptr || b != nullptr) {
        __builtin_trap();
    }
    otap_hdr_free(h2);
    otap_hdr_free(h);
    return 0;
}
