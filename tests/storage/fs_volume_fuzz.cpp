// tests/storage/fs_volume_fuzz.cpp: the file system's start-up check over damaged volumes. The
// input is the bytes of a 64-block volume from block 0 on (the rest reads as 0xFF). The mount's
// format test, the drop of later headers of a name, the check, the repair of a volume that passed
// it and the quota recount run on it as at a start; the layout code must stay inside the volume
// (the RAM device traps otherwise) and finish. Before and after the start's work a listing shows
// each name once, with the size a read returns. A volume that passed the check comes out of the
// repair with every block in exactly one list, passes the check again, and takes a create, a
// write and a delete that keep it so.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BaseLibrary/bitset.h"
#include "platform/byteorder.h"
#include "sim/fsinspect.h"
#include "storage/fs_layout.h"
#include "storage/fs_task.h"

namespace {

constexpr u32 BLOCKS = 64;

bool check(const FsVolume &vol, std::vector<u16> &bits) {
    std::fill(bits.begin(), bits.end(), 0);
    FsCheckFailure f{};
    return fs_vol_check(vol, bits.data(), &f);
}

// Every block is block 0, a file's or free, once.
void require_whole(FsVolume &vol, std::vector<u16> &bits) {
    if (!check(vol, bits) || bits_find(bits.data(), 0, BLOCKS, 0) != BLOCKS) {
        __builtin_trap();
    }
    u8 size[4];
    vol.dev.read(vol.dev.context, 0, FS_HEADER_SIZE, 4, size);
    u32 used = 1 + fs_free_count(be32_get(size));
    for (const auto &e : fsinspect::list(vol.dev)) {
        used += fs_blocks_needed(e.size);
    }
    if (used != BLOCKS) {
        __builtin_trap();
    }
}

// Each name listed once, at the header its lookup finds, with the size a read returns (when the
// read gets through; with whole set every listed file must read).
void require_listing(const FsDev &dev, bool whole) {
    std::vector<std::string> names;
    for (const auto &e : fsinspect::list(dev)) {
        if (std::find(names.begin(), names.end(), e.name) != names.end()) {
            __builtin_trap();
        }
        names.push_back(e.name);
        u32 prev, block, next;
        if (fs_dir_lookup(dev, e.name.c_str(), &prev, &block, &next) != 0 || block != e.header) {
            __builtin_trap();
        }
        const auto data = fsinspect::cat(dev, e.name);
        if ((whole && !data) || (data && data->size() != e.size)) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<u8> image(BLOCKS * FS_BLOCK_BYTES, 0xFF);
    std::memcpy(image.data(), data, std::min(size, image.size()));
    fsinspect::RamVolume ram(std::move(image));
    FsVolume vol = ram.volume();
    (void)fs_volume_formatted(vol.dev);
    require_listing(vol.dev, false);
    std::vector<u32> seen(BLOCKS);
    (void)fs_vol_drop_duplicates(&vol, seen.data());
    std::vector<u16> bits((BLOCKS + 15) / 16);
    if (!check(vol, bits)) {
        return 0;
    }
    fs_vol_recover(&vol, bits.data());
    if (fs_vol_account(&vol, true) < 0) {
        __builtin_trap();
    }
    require_whole(vol, bits);
    // Every file reads back whole, each name once.
    require_listing(vol.dev, true);
    // A change on top keeps the volume whole, whether or not it finds room.
    u32 header;
    if (fs_vol_create(&vol, "ru/fuzz", 700, &header) == FS_DONE) {
        const u8 bytes[40] = {1, 2, 3};
        if (fs_vol_write(&vol, header, 650, sizeof bytes, bytes) != FS_DONE) {
            __builtin_trap();
        }
        require_whole(vol, bits);
        if (fs_vol_delete(&vol, "ru/fuzz") != FS_DONE) {
            __builtin_trap();
        }
        require_whole(vol, bits);
    }
    return 0;
}
