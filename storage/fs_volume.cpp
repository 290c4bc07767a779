// storage/fs_volume.cpp: the file system's reading side. Every call opens the volume's current
// version for itself and reads through it, so a reader sees one committed state per call and
// never waits for the FILESYSTEM task.
#include "storage/fs_volume.h"

#include <cstring>

#include "platform/byteorder.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "storage/fs_internal.h"
#include "storage/lbm.h"

namespace {

constexpr u32 DIR_MAGIC = 0x46534449;  // "FSDI"

void version_read(void *context, u32 block, u32 offset, u32 length, void *dest) {
    lbm_read(static_cast<LbmVersion *>(context), block, offset, length, dest);
}

// The current version, fatal before the mount or when the block manager does not give it.
LbmVersion *open_or_fatal(const void *caller) {
    if (!fs_is_mounted()) {
        fatal(0, 0, caller);
    }
    LbmVersion *v = lbm_open_volume(FS_VOLUME);
    if (v == nullptr) {
        fatal(FS_VOLUME, 0, caller);
    }
    return v;
}

void copy_name(char *out, const char *stored) {
    std::memcpy(out, stored, FS_NAME_BYTES);
    out[FS_NAME_BYTES] = 0;
}

}  // namespace

FsDev fs_version_dev(LbmVersion *version) {
    return FsDev{version, lbm_volume_blocks(FS_VOLUME), version_read, nullptr, nullptr};
}

int fs_exists(const char *name) {
    if (!fs_is_mounted() || fs_format_pending() || name == nullptr) {
        return 0;
    }
    LbmVersion *v = open_or_fatal(__builtin_return_address(0));
    u32 prev;
    u32 block;
    u32 next;
    const u32 r = fs_dir_lookup(fs_version_dev(v), name, &prev, &block, &next);
    lbm_handle_release(&v);
    return r == 0 && block != 0 ? 1 : 0;
}

int fs_open(FileHandle **handle, const char *name) {
    *handle = nullptr;
    LbmVersion *v = open_or_fatal(__builtin_return_address(0));
    if (fs_format_pending() || name == nullptr) {
        lbm_handle_release(&v);
        return 1;
    }
    const FsDev dev = fs_version_dev(v);
    u32 prev;
    u32 block;
    u32 next;
    const u32 r = fs_dir_lookup(dev, name, &prev, &block, &next);
    if (r != 0 || block == 0) {
        if (r != 0) {
            evlog_record(FS_EVLOG_OPEN_LOOKUP, __builtin_return_address(0), r, 0);
        }
        lbm_handle_release(&v);
        return 1;
    }
    FileHandle *h = static_cast<FileHandle *>(mem_calloc(1, sizeof(FileHandle)));
    fs_load_header(dev, block, h);
    lbm_handle_release(&v);
    *handle = h;
    return 0;
}

int fs_read(FileHandle *handle, u32 offset, u32 length, void *buffer) {
    if (handle == nullptr) {
        fatal(0, 0, __builtin_return_address(0));
    }
    LbmVersion *v = open_or_fatal(__builtin_return_address(0));
    const FsDev dev = fs_version_dev(v);
    if (handle->header == 0 || handle->header >= dev.blocks) {
        fatal(handle->header, 0, __builtin_return_address(0));
    }
    if (!fs_handle_live(dev, handle)) {
        lbm_handle_release(&v);
        return FS_READ_GONE;
    }
    fs_load_header(dev, handle->header, handle);
    const bool current = offset == FS_OFFSET_CURRENT;
    if (current) {
        offset = handle->position;
    }
    if (u64{offset} + length > handle->size) {
        fatal(offset + length, handle->size, __builtin_return_address(0));
    }
    if (fs_read_data(dev, handle->header, handle->size, offset, length, buffer) != 0) {
        fatal(handle->header, offset, __builtin_return_address(0));
    }
    lbm_handle_release(&v);
    if (current) {
        handle->position += length;
    }
    return 0;
}

u32 fs_size(FileHandle *handle) {
    if (handle == nullptr) {
        return 0;
    }
    LbmVersion *v = open_or_fatal(__builtin_return_address(0));
    const FsDev dev = fs_version_dev(v);
    if (fs_handle_live(dev, handle)) {
        fs_load_header(dev, handle->header, handle);
    }
    lbm_handle_release(&v);
    return handle->size;
}

u32 fs_tell(const FileHandle *handle) { return handle != nullptr ? handle->position : 0; }

void fs_seek(FileHandle *handle, u32 position) {
    if (handle != nullptr) {
        handle->position = position;
    }
}

void fs_close(FileHandle **handle) {
    if (handle == nullptr || *handle == nullptr) {
        return;
    }
    mem_free(*handle);
    *handle = nullptr;
}

void fs_dir_open(FsDirIterator *iterator, const char *prefix) {
    *iterator = FsDirIterator{};
    iterator->magic = DIR_MAGIC;
    if (prefix != nullptr) {
        std::strncpy(iterator->prefix, prefix, FS_NAME_BYTES);
    }
    iterator->version = open_or_fatal(__builtin_return_address(0));
    if (fs_format_pending()) {
        return;
    }
    u8 link[2];
    lbm_read(iterator->version, 0, FS_HEADER_NEXT, 2, link);
    iterator->next = be16_get(link);
}

int fs_dir_next(FsDirIterator *iterator, FsDirEntry *entry) {
    if (iterator == nullptr || iterator->magic != DIR_MAGIC) {
        fatal(0, 0, __builtin_return_address(0));
    }
    const FsDev dev = fs_version_dev(iterator->version);
    const size_t prefix_length = std::strlen(iterator->prefix);
    while (iterator->next != 0) {
        if (iterator->next >= dev.blocks || iterator->visited >= dev.blocks) {
            evlog_record(FS_EVLOG_DIR_CHAIN, __builtin_return_address(0), iterator->next,
                         iterator->visited);
            iterator->next = 0;
            return 0;
        }
        const u32 index = iterator->visited;
        FileHandle h{};
        fs_load_header(dev, iterator->next, &h);
        u8 link[2];
        lbm_read(iterator->version, iterator->next, FS_HEADER_NEXT, 2, link);
        iterator->next = be16_get(link);
        ++iterator->visited;
        char name[FS_NAME_BYTES + 1];
        copy_name(name, h.name);
        // A later header of a name shown already (damage) is out of reach: not shown.
        if (std::strncmp(name, iterator->prefix, prefix_length) == 0 &&
            fs_dir_is_first(dev, index, h.name)) {
            entry->size = h.size;
            std::memcpy(entry->name, name, sizeof entry->name);
            return 1;
        }
    }
    return 0;
}

void fs_dir_close(FsDirIterator *iterator) {
    if (iterator == nullptr || iterator->magic != DIR_MAGIC) {
        return;
    }
    lbm_handle_release(&iterator->version);
    iterator->magic = 0;
}

void fs_stats(FsStats *out) {
    *out = FsStats{};
    out->blocks = lbm_volume_blocks(FS_VOLUME);
    if (!fs_is_mounted()) {
        return;
    }
    if (fs_format_pending()) {
        out->free_blocks = out->blocks - 1;
        return;
    }
    LbmVersion *v = open_or_fatal(__builtin_return_address(0));
    const FsDev dev = fs_version_dev(v);
    out->files = fs_vol_file_count(dev);
    u8 size[4];
    lbm_read(v, 0, FS_HEADER_SIZE, 4, size);
    out->free_blocks = fs_free_count(be32_get(size));
    lbm_handle_release(&v);
}

u32 fs_quota_count(void) { return FS_QUOTA_CLASSES; }

const FsQuota *fs_quota_class(u32 i) {
    if (i >= FS_QUOTA_CLASSES) {
        evlog_record(FS_EVLOG_QUOTA_CLASS, __builtin_return_address(0), i, 0);
        return nullptr;
    }
    return &fs_state_volume()->quota[i];
}

const FsQuota *fs_quota_of(const char *name) {
    const FsVolume *vol = fs_state_volume();
    const u32 c = fs_quota_index(*vol, name);
    return c < FS_QUOTA_CLASSES ? &vol->quota[c] : nullptr;
}
