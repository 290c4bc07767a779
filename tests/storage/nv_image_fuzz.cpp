// tests/storage/nv_image_fuzz.cpp: the load of the NV item store's image from volume 4. The input
// is the volume's bytes from block 0 on (the rest of the 64 KB reads as erased). Whatever the
// load accepts, the store writes back an image that loads to the same items: the reader and the
// writer agree on the format, and a damaged image leaves every item at its default.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kernel/kernel.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 VOLUME_BYTES = 128 * 512;

void image_read(void *context, u32 block, u32 offset, u32 length, void *dest) {
    const u8 *image = static_cast<const u8 *>(context);
    if (block * 512 + offset + length > VOLUME_BYTES) {
        __builtin_trap();  // the load reads only inside the volume
    }
    std::memcpy(dest, image + block * 512 + offset, length);
}

struct Item {
    int valid;
    std::vector<u8> value;
    bool operator==(const Item &) const = default;
};

std::vector<Item> items_now() {
    std::vector<Item> items(NV_ITEM_COUNT);
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        items[i].value.resize(nv_item_length(i));
        items[i].valid = nv_read(i, items[i].value.data(), nv_item_length(i));
    }
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        kernel_init(KConfig{});
        return true;
    }();
    (void)ready;
    static std::vector<u8> image(VOLUME_BYTES);
    std::memset(image.data(), 0xFF, VOLUME_BYTES);
    std::memcpy(image.data(), data, size < VOLUME_BYTES ? size : VOLUME_BYTES);

    nv_test_unload();
    nv_test_load_from(false, image_read, image.data());
    const std::vector<Item> loaded = items_now();

    static std::vector<u8> written(VOLUME_BYTES);
    nv_test_encode(written.data());
    nv_test_unload();
    nv_test_load_from(false, image_read, written.data());
    if (!(items_now() == loaded)) {
        __builtin_trap();
    }
    return 0;
}
