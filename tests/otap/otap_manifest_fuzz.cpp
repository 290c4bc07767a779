// tests/otap/otap_manifest_fuzz.cpp: the manifest body from any bytes. The reader never reads
// beyond the bytes it has, and a manifest it accepts keeps the counts it read, answers its
// lookups for every SUFI it lists, and is freed without a trace.
#include <cstdint>
#include <vector>

#include "hooks/heap.h"
#include "otap/install/otap_manifest.h"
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
    // A copy of exactly the input's size: a read past it is caught by the sanitizer.
    std::vector<u8> bytes(data, data + size);
    u32 consumed = 0;
    OtapManifest *m = otap_manifest_read_bytes(bytes.data(), static_cast<u32>(size), &consumed);
    if (m == nullptr) {
        return 0;
    }
    if (consumed > size) {
        __builtin_trap();
    }
    std::vector<OtapManifestRecord *> records(otap_manifest_record_count(m) + 1u);
    std::vector<u32> sufis(otap_manifest_sufi_count(m) + 1u);
    if (otap_manifest_records(m, records.data()) != otap_manifest_record_count(m) ||
        otap_manifest_sufis(m, sufis.data()) != otap_manifest_sufi_count(m)) {
        __builtin_trap();
    }
    u8 ids[256];
    for (u32 i = 0; i < otap_manifest_sufi_count(m); ++i) {
        const u32 n = otap_manifest_sufi_networks(m, sufis[i], ids);
        if (n != otap_manifest_sufi_networks_length(m, sufis[i]) ||
            (n == 0 && !otap_manifest_sufi_applies(m, sufis[i], 77))) {
            __builtin_trap();
        }
    }
    for (u32 i = 0; i < otap_manifest_record_count(m); ++i) {
        OtapManifestHwid h;
        OtapManifestVersion v;
        if (otap_manifest_hwid_get(records[i], &h) == otap_manifest_version_get(records[i], &v)) {
            __builtin_trap();
        }
    }
    otap_manifest_free(m);
    return 0;
}
