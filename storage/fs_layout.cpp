// storage/fs_layout.cpp: the file system's on-volume operations (see fs_layout.h).
#include "storage/fs_layout.h"

#include <cstring>

#include "BaseLibrary/bitset.h"
#include "platform/byteorder.h"
#include "storage/fs_task.h"

namespace {

constexpr u32 QUOTA_RU_LIMIT = 2500;
constexpr u32 QUOTA_ERR_LIMIT = 8;

u32 rd16(const FsDev &dev, u32 block, u32 offset) {
    u8 b[2];
    dev.read(dev.context, block, offset, 2, b);
    return be16_get(b);
}
u32 rd32(const FsDev &dev, u32 block, u32 offset) {
    u8 b[4];
    dev.read(dev.context, block, offset, 4, b);
    return be32_get(b);
}
void wr16(const FsDev &dev, u32 block, u32 offset, u32 value) {
    u8 b[2];
    be16_put(b, static_cast<u16>(value));
    dev.write(dev.context, block, offset, 2, b);
}
void wr32(const FsDev &dev, u32 block, u32 offset, u32 value) {
    u8 b[4];
    be32_put(b, value);
    dev.write(dev.context, block, offset, 4, b);
}
void copy_block_bytes(const FsDev &dev, u32 from, u32 from_offset, u32 to, u32 to_offset, u32 n) {
    u8 b[FS_INLINE_BYTES];
    dev.read(dev.context, from, from_offset, n, b);
    dev.write(dev.context, to, to_offset, n, b);
}

bool pointer_ok(const FsDev &dev, u32 p) { return p != 0 && p < dev.blocks && p <= FS_BLOCK_LAST; }

bool double_indirect(const FsList &l) {
    return l.count > FS_HEADER_POINTERS || (l.count == FS_HEADER_POINTERS && l.pending);
}

// Where data pointer i lives: block and byte offset; 0 when the slot is out of reach.
int slot_of(const FsDev &dev, const FsList &l, u32 i, u32 *block, u32 *offset) {
    if (!double_indirect(l)) {
        if (i >= FS_HEADER_POINTERS) {
            return 0;
        }
        *block = l.header;
        *offset = FS_HEADER_DATA + 2 * i;
        return 1;
    }
    const u32 q = i / FS_INDEX_POINTERS;
    if (q >= FS_HEADER_POINTERS) {
        return 0;
    }
    const u32 ib = rd16(dev, l.header, FS_HEADER_DATA + 2 * q);
    if (!pointer_ok(dev, ib)) {
        return 0;
    }
    *block = ib;
    *offset = 2 * (i % FS_INDEX_POINTERS);
    return 1;
}

void write_free_size(FsVolume *vol) {
    wr32(vol->dev, 0, FS_HEADER_SIZE, fs_list_size_field(vol->free));
}

// Appends block b to the list (see fs_layout.h). 0 when the list cannot grow.
int list_push(const FsDev &dev, FsList *l, u32 b) {
    u32 blk;
    u32 off;
    if (l->pending) {
        if (!slot_of(dev, *l, l->count, &blk, &off)) {
            return 0;
        }
        wr16(dev, blk, off, b);
        ++l->count;
        l->pending = false;
        return 1;
    }
    if (l->count == 0) {
        if (!l->free_list) {
            copy_block_bytes(dev, l->header, FS_HEADER_DATA, b, 0, FS_INLINE_BYTES);
        }
        wr16(dev, l->header, FS_HEADER_DATA, b);
        l->count = 1;
        return 1;
    }
    if (l->count == FS_HEADER_POINTERS) {
        copy_block_bytes(dev, l->header, FS_HEADER_DATA, b, 0, 2 * FS_HEADER_POINTERS);
        wr16(dev, l->header, FS_HEADER_DATA, b);
        l->pending = true;
        return 1;
    }
    if (double_indirect(*l) && l->count % FS_INDEX_POINTERS == 0) {
        const u32 q = l->count / FS_INDEX_POINTERS;
        if (q >= FS_HEADER_POINTERS) {
            return 0;
        }
        wr16(dev, l->header, FS_HEADER_DATA + 2 * q, b);
        l->pending = true;
        return 1;
    }
    if (!slot_of(dev, *l, l->count, &blk, &off)) {
        return 0;
    }
    wr16(dev, blk, off, b);
    ++l->count;
    return 1;
}

// Takes the list's last block into *b: 1, or 0 when empty or damaged (*b 0).
int list_pop(const FsDev &dev, FsList *l, u32 *b) {
    *b = 0;
    if (l->pending) {
        u32 ib;
        if (l->count == FS_HEADER_POINTERS) {
            ib = rd16(dev, l->header, FS_HEADER_DATA);
            if (!pointer_ok(dev, ib)) {
                return 0;
            }
            copy_block_bytes(dev, ib, 0, l->header, FS_HEADER_DATA, 2 * FS_HEADER_POINTERS);
        } else {
            ib = rd16(dev, l->header, FS_HEADER_DATA + 2 * (l->count / FS_INDEX_POINTERS));
            if (!pointer_ok(dev, ib)) {
                return 0;
            }
        }
        l->pending = false;
        *b = ib;
        return 1;
    }
    if (l->count == 0) {
        return 0;
    }
    const bool was_double = double_indirect(*l);
    u32 blk;
    u32 off;
    if (!slot_of(dev, *l, l->count - 1, &blk, &off)) {
        return 0;
    }
    const u32 p = rd16(dev, blk, off);
    if (!pointer_ok(dev, p)) {
        return 0;
    }
    --l->count;
    if (was_double && (l->count % FS_INDEX_POINTERS == 0 || l->count == FS_HEADER_POINTERS)) {
        l->pending = true;
    }
    *b = p;
    return 1;
}

// Takes a free block; 0 when none is left.
u32 alloc_block(FsVolume *vol) {
    u32 b;
    if (!list_pop(vol->dev, &vol->free, &b)) {
        return 0;
    }
    write_free_size(vol);
    vol->dev.discard(vol->dev.context, b);
    return b;
}

int free_block(FsVolume *vol, u32 b) {
    vol->dev.discard(vol->dev.context, b);
    if (!list_push(vol->dev, &vol->free, b)) {
        return 0;
    }
    write_free_size(vol);
    return 1;
}

u32 capacity_of(const FsList &l) { return l.count == 0 ? FS_INLINE_BYTES : l.count * FS_BLOCK_BYTES; }

// Returns the file's blocks (and with_header its header) to the free list.
u32 free_file_blocks(FsVolume *vol, u32 header, bool with_header) {
    const u32 size = rd32(vol->dev, header, FS_HEADER_SIZE);
    FsList l = fs_list_of_file(header, size);
    const u32 had = fs_blocks_needed(size);
    u32 b;
    while (l.count != 0 || l.pending) {
        if (!list_pop(vol->dev, &l, &b) || !free_block(vol, b)) {
            return FS_DAMAGED;
        }
    }
    FileHandle h{};
    fs_load_header(vol->dev, header, &h);
    const u32 c = fs_quota_index(*vol, h.name[0] != 0 ? h.name : "");
    if (with_header) {
        if (!free_block(vol, header)) {
            return FS_DAMAGED;
        }
    } else {
        // The header stays, empty: its data area (the old inline bytes or pointers) is erased, so
        // that growing the file again never carries them into its first data block.
        u8 erased[FS_INLINE_BYTES];
        std::memset(erased, 0xFF, sizeof erased);
        vol->dev.write(vol->dev.context, header, FS_HEADER_DATA, sizeof erased, erased);
        wr32(vol->dev, header, FS_HEADER_SIZE, 0);
    }
    if (c < FS_QUOTA_CLASSES) {
        const u32 gone = had - (with_header ? 0 : 1);
        vol->quota[c].used = vol->quota[c].used > gone ? vol->quota[c].used - gone : 0;
    }
    return FS_DONE;
}

void write_name(const FsDev &dev, u32 block, const char *name) {
    char field[FS_NAME_BYTES] = {};
    const size_t n = strnlen(name, FS_NAME_BYTES);
    std::memcpy(field, name, n);
    dev.write(dev.context, block, 0, FS_NAME_BYTES, field);
}

u32 class_blocks_left(const FsVolume &vol, u32 c) {
    if (c >= FS_QUOTA_CLASSES) {
        return 0;
    }
    const FsQuota &q = vol.quota[c];
    return q.limit > q.used ? q.limit - q.used : 0;
}

// fail: records the check failure.
bool fail(FsCheckFailure *f, bool out, u32 kind, u32 check, u32 header, u32 aux_hi, u32 aux_lo) {
    f->code = (out ? 0x80000000u : 0) | kind << 29 | check << 16 | (header & 0xFFFF);
    f->aux = (aux_hi & 0xFFFF) << 16 | (aux_lo & 0xFFFF);
    return false;
}

// Checks and marks one block list (see fs_vol_check).
bool check_list(const FsDev &dev, const FsList &l, u16 *bitmap, FsCheckFailure *f) {
    const u32 h = l.header;
    if (h >= dev.blocks) {
        return fail(f, true, 0, FS_CHECK_HEADER_USED, h, h, 0);
    }
    if (bits_test(bitmap, h)) {
        return fail(f, false, 0, FS_CHECK_HEADER_USED, h, h, 0);
    }
    bits_set(bitmap, h);
    const bool dbl = double_indirect(l);
    u32 last_index = 0;
    auto check_index = [&](u32 i, u32 q) {
        if (q >= FS_HEADER_POINTERS) {
            return fail(f, true, 1, FS_CHECK_INDEX_RANGE, h, i, 0xFFFF);
        }
        const u32 ib = rd16(dev, h, FS_HEADER_DATA + 2 * q);
        if (ib == last_index) {
            return true;
        }
        if (ib >= dev.blocks || ib > FS_BLOCK_LAST) {
            return fail(f, true, 1, FS_CHECK_INDEX_RANGE, h, i, ib);
        }
        if (bits_test(bitmap, ib)) {
            return fail(f, false, 1, FS_CHECK_INDEX_USED, h, i, ib);
        }
        bits_set(bitmap, ib);
        last_index = ib;
        return true;
    };
    for (u32 i = 0; i < l.count; ++i) {
        u32 pb = h;
        u32 p;
        if (dbl) {
            if (!check_index(i, i / FS_INDEX_POINTERS)) {
                return false;
            }
            pb = last_index;
            p = rd16(dev, pb, 2 * (i % FS_INDEX_POINTERS));
        } else {
            p = rd16(dev, h, FS_HEADER_DATA + 2 * i);
        }
        if (p > FS_BLOCK_LAST) {
            return fail(f, true, 2, FS_CHECK_POINTER_RANGE, h, p, i);
        }
        if (p >= dev.blocks) {
            return fail(f, true, 2, FS_CHECK_DATA_RANGE, h, pb, p);
        }
        if (bits_test(bitmap, p)) {
            return fail(f, false, 2, FS_CHECK_DATA_USED, h, pb, p);
        }
        bits_set(bitmap, p);
    }
    if (l.pending && l.count != FS_HEADER_POINTERS) {
        return check_index(l.count, l.count / FS_INDEX_POINTERS);
    }
    return true;
}

}  // namespace

u32 fs_size_mode(u32 size) {
    if (size <= FS_INLINE_BYTES) {
        return 0;
    }
    return size <= FS_SINGLE_MAX ? 1 : 2;
}

u32 fs_capacity(u32 size) {
    if (fs_size_mode(size) == 0) {
        return FS_INLINE_BYTES;
    }
    return static_cast<u32>((u64{size} + FS_BLOCK_BYTES - 1) / FS_BLOCK_BYTES * FS_BLOCK_BYTES);
}

u32 fs_blocks_needed(u32 size) {
    switch (fs_size_mode(size)) {
    case 0:
        return 1;
    case 1:
        return (size - 1) / FS_BLOCK_BYTES + 2;
    default:
        return (size - 1) / FS_BLOCK_BYTES + (size - 1) / (FS_BLOCK_BYTES * FS_INDEX_POINTERS) + 3;
    }
}

u32 fs_free_count(u32 size_field) { return fs_list_blocks(fs_list_of_free(size_field)); }

FsList fs_list_of_file(u32 header, u32 size) {
    FsList l{header, 0, false, false};
    if (size > FS_INLINE_BYTES) {
        l.count = static_cast<u32>((u64{size} + FS_BLOCK_BYTES - 1) / FS_BLOCK_BYTES);
    }
    return l;
}

FsList fs_list_of_free(u32 size_field) {
    FsList l{0, size_field / FS_BLOCK_BYTES, false, true};
    // Bit 0 means something only where an appended block becomes an index block.
    l.pending = (size_field & 1) != 0 &&
                (l.count == FS_HEADER_POINTERS ||
                 (l.count > FS_HEADER_POINTERS && l.count % FS_INDEX_POINTERS == 0));
    return l;
}

u32 fs_list_size_field(const FsList &l) { return l.count * FS_BLOCK_BYTES + (l.pending ? 1 : 0); }

u32 fs_list_blocks(const FsList &l) {
    if (!double_indirect(l)) {
        return l.count;
    }
    u32 index = (l.count + FS_INDEX_POINTERS - 1) / FS_INDEX_POINTERS;
    if (l.pending && l.count % FS_INDEX_POINTERS == 0) {
        ++index;
    }
    return l.count + index;
}

int fs_block_of(const FsDev &dev, const FsList &l, u32 index, u32 *block, u32 *pointer_block) {
    if (l.count == 0) {
        if (index != 0) {
            return 0;
        }
        *block = l.header;
        *pointer_block = l.header;
        return 1;
    }
    u32 blk;
    u32 off;
    if (index >= l.count || !slot_of(dev, l, index, &blk, &off)) {
        return 0;
    }
    const u32 p = rd16(dev, blk, off);
    if (!pointer_ok(dev, p)) {
        return 0;
    }
    *block = p;
    *pointer_block = blk;
    return 1;
}

void fs_load_header(const FsDev &dev, u32 block, FileHandle *handle) {
    u8 h[FS_HEADER_DATA];
    dev.read(dev.context, block, 0, FS_HEADER_DATA, h);
    std::memcpy(handle->name, h, FS_NAME_BYTES);
    handle->size = be32_get(h + FS_HEADER_SIZE);
    handle->header = block;
}

bool fs_name_matches(const char *stored, const char *name) {
    return std::strncmp(stored, name, FS_NAME_BYTES) == 0;
}

u32 fs_dir_lookup(const FsDev &dev, const char *name, u32 *previous, u32 *block, u32 *next) {
    *previous = 0;
    *block = 0;
    *next = 0;
    u32 link = rd16(dev, 0, FS_HEADER_NEXT);
    u32 prev = 0;
    for (u32 seen = 0; link != 0; ++seen) {
        if (link >= dev.blocks || seen >= dev.blocks) {
            return FS_DAMAGED;
        }
        u8 h[FS_HEADER_DATA];
        dev.read(dev.context, link, 0, FS_HEADER_DATA, h);
        const u32 after = be16_get(h + FS_HEADER_NEXT);
        if (fs_name_matches(reinterpret_cast<const char *>(h), name)) {
            *previous = prev;
            *block = link;
            *next = after;
            return 0;
        }
        prev = link;
        link = after;
    }
    *previous = prev;
    return 0;
}

bool fs_dir_is_first(const FsDev &dev, u32 index, const char *stored) {
    u32 link = rd16(dev, 0, FS_HEADER_NEXT);
    for (u32 seen = 0; seen <= index && link != 0 && link < dev.blocks; ++seen) {
        char name[FS_NAME_BYTES];
        dev.read(dev.context, link, 0, FS_NAME_BYTES, name);
        if (std::strncmp(name, stored, FS_NAME_BYTES) == 0) {
            return seen == index;
        }
        link = rd16(dev, link, FS_HEADER_NEXT);
    }
    return false;
}

bool fs_handle_live(const FsDev &dev, const FileHandle *handle) {
    if (handle->header == 0 || handle->header >= dev.blocks) {
        return false;
    }
    u32 link = rd16(dev, 0, FS_HEADER_NEXT);
    for (u32 seen = 0; link != 0 && link < dev.blocks && seen < dev.blocks; ++seen) {
        if (link == handle->header) {
            return true;
        }
        link = rd16(dev, link, FS_HEADER_NEXT);
    }
    return false;
}

u32 fs_read_data(const FsDev &dev, u32 header, u32 size, u32 offset, u32 length, void *dest) {
    const FsList l = fs_list_of_file(header, size);
    u8 *out = static_cast<u8 *>(dest);
    while (length != 0) {
        u32 blk;
        u32 pb;
        if (!fs_block_of(dev, l, offset / FS_BLOCK_BYTES, &blk, &pb)) {
            return FS_DAMAGED;
        }
        const u32 start = offset % FS_BLOCK_BYTES + (l.count == 0 ? FS_HEADER_DATA : 0);
        const u32 n = length < FS_BLOCK_BYTES - start ? length : FS_BLOCK_BYTES - start;
        dev.read(dev.context, blk, start, n, out);
        out += n;
        offset += n;
        length -= n;
    }
    return 0;
}

bool fs_volume_formatted(const FsDev &dev) {
    u8 h[FS_VOLUME_BLOCKS_FIELD + 4];
    dev.read(dev.context, 0, 0, sizeof h, h);
    return std::memcmp(h, FS_VOLUME_MARKER, sizeof FS_VOLUME_MARKER) == 0 &&
           be32_get(h + FS_VOLUME_BLOCKS_FIELD) == dev.blocks;
}

void fs_quota_reset(FsVolume *vol) {
    const u32 n = vol->dev.blocks;
    const u32 fixed = QUOTA_RU_LIMIT + QUOTA_ERR_LIMIT + 1;
    vol->quota[0] = {"ru/", QUOTA_RU_LIMIT, 0};
    vol->quota[1] = {"err/", QUOTA_ERR_LIMIT, 0};
    vol->quota[2] = {"", n > fixed ? n - fixed : (n > 1 ? n - 1 : 1), 0};
}

u32 fs_quota_index(const FsVolume &vol, const char *name) {
    for (u32 c = 0; c < FS_QUOTA_CLASSES; ++c) {
        const FsQuota &q = vol.quota[c];
        if (q.limit != 0 && std::strncmp(name, q.prefix, std::strlen(q.prefix)) == 0) {
            return c;
        }
    }
    return FS_QUOTA_CLASSES;
}

void fs_vol_load_free(FsVolume *vol) {
    vol->free = fs_list_of_free(rd32(vol->dev, 0, FS_HEADER_SIZE));
}

u32 fs_vol_resize(FsVolume *vol, u32 header, u32 size) {
    const u32 old = rd32(vol->dev, header, FS_HEADER_SIZE);
    if (size <= old) {
        return FS_DONE;
    }
    FileHandle h{};
    fs_load_header(vol->dev, header, &h);
    char name[FS_NAME_BYTES + 1] = {};
    std::memcpy(name, h.name, FS_NAME_BYTES);
    const u32 c = fs_quota_index(*vol, name);
    const u32 more = fs_blocks_needed(size) - fs_blocks_needed(old);
    if (more > class_blocks_left(*vol, c)) {
        return FS_NO_ROOM;
    }
    FsList l = fs_list_of_file(header, old);
    while (capacity_of(l) < size) {
        const u32 b = alloc_block(vol);
        if (b == 0) {
            return FS_NO_ROOM;
        }
        if (!list_push(vol->dev, &l, b)) {
            return FS_NO_ROOM;
        }
    }
    wr32(vol->dev, header, FS_HEADER_SIZE, size);
    vol->quota[c].used += more;
    return FS_DONE;
}

u32 fs_vol_create(FsVolume *vol, const char *name, u32 size, u32 *header) {
    u32 prev;
    u32 block;
    u32 next;
    *header = 0;
    if (fs_dir_lookup(vol->dev, name, &prev, &block, &next) != 0) {
        return FS_DAMAGED;
    }
    if (block != 0) {
        const u32 r = free_file_blocks(vol, block, false);
        if (r != FS_DONE) {
            return r;
        }
    } else {
        const u32 c = fs_quota_index(*vol, name);
        if (class_blocks_left(*vol, c) < 1) {
            return FS_NO_ROOM;
        }
        block = alloc_block(vol);
        if (block == 0) {
            return FS_NO_ROOM;
        }
        write_name(vol->dev, block, name);
        wr16(vol->dev, block, FS_HEADER_NEXT, 0);
        wr32(vol->dev, block, FS_HEADER_SIZE, 0);
        wr16(vol->dev, prev, FS_HEADER_NEXT, block);
        vol->quota[c].used += 1;
    }
    *header = block;
    if (size != 0) {
        return fs_vol_resize(vol, block, size);
    }
    return FS_DONE;
}

u32 fs_vol_write(FsVolume *vol, u32 header, u32 offset, u32 length, const void *data) {
    if (header == 0 || header >= vol->dev.blocks || u64{offset} + length > 0xFFFFFFFFu) {
        return FS_DAMAGED;
    }
    u32 size = rd32(vol->dev, header, FS_HEADER_SIZE);
    if (offset + length > size) {
        const u32 r = fs_vol_resize(vol, header, offset + length);
        if (r != FS_DONE) {
            return r;
        }
        size = offset + length;
    }
    const FsList l = fs_list_of_file(header, size);
    const u8 *in = static_cast<const u8 *>(data);
    u8 fill[FS_BLOCK_BYTES];
    if (in == nullptr) {
        std::memset(fill, 0xFF, sizeof fill);
    }
    while (length != 0) {
        u32 blk;
        u32 pb;
        if (!fs_block_of(vol->dev, l, offset / FS_BLOCK_BYTES, &blk, &pb)) {
            return FS_DAMAGED;
        }
        const u32 start = offset % FS_BLOCK_BYTES + (l.count == 0 ? FS_HEADER_DATA : 0);
        const u32 n = length < FS_BLOCK_BYTES - start ? length : FS_BLOCK_BYTES - start;
        vol->dev.write(vol->dev.context, blk, start, n, in != nullptr ? in : fill);
        if (in != nullptr) {
            in += n;
        }
        offset += n;
        length -= n;
    }
    return FS_DONE;
}

u32 fs_vol_delete(FsVolume *vol, const char *name) {
    u32 prev;
    u32 block;
    u32 next;
    if (fs_dir_lookup(vol->dev, name, &prev, &block, &next) != 0) {
        return FS_DAMAGED;
    }
    if (block == 0) {
        return FS_NOT_FOUND;
    }
    wr16(vol->dev, prev, FS_HEADER_NEXT, next);
    return free_file_blocks(vol, block, true);
}

u32 fs_vol_rename(FsVolume *vol, const char *name, const char *new_name) {
    u32 prev;
    u32 block;
    u32 next;
    if (fs_name_matches(name, new_name)) {
        // The same name: nothing to move, nothing to replace.
        if (fs_dir_lookup(vol->dev, name, &prev, &block, &next) != 0) {
            return FS_DAMAGED;
        }
        return block != 0 ? FS_DONE : FS_NOT_FOUND;
    }
    const u32 r = fs_vol_delete(vol, new_name);
    if (r != FS_DONE && r != FS_NOT_FOUND) {
        return r;
    }
    if (fs_dir_lookup(vol->dev, name, &prev, &block, &next) != 0) {
        return FS_DAMAGED;
    }
    if (block == 0) {
        return FS_NOT_FOUND;
    }
    const u32 from = fs_quota_index(*vol, name);
    const u32 to = fs_quota_index(*vol, new_name);
    if (from != to) {
        const u32 blocks = fs_blocks_needed(rd32(vol->dev, block, FS_HEADER_SIZE));
        if (blocks > class_blocks_left(*vol, to)) {
            return FS_NO_ROOM;
        }
        if (from < FS_QUOTA_CLASSES) {
            vol->quota[from].used -= vol->quota[from].used > blocks ? blocks : vol->quota[from].used;
        }
        vol->quota[to].used += blocks;
    }
    write_name(vol->dev, block, new_name);
    return FS_DONE;
}

void fs_vol_format(FsVolume *vol) {
    const FsDev &dev = vol->dev;
    for (u32 b = 0; b < dev.blocks; ++b) {
        dev.discard(dev.context, b);
    }
    vol->free = FsList{0, 0, false, true};
    for (u32 b = 1; b < dev.blocks; ++b) {
        list_push(dev, &vol->free, b);
    }
    u8 h[FS_HEADER_DATA] = {};
    std::memcpy(h, FS_VOLUME_MARKER, sizeof FS_VOLUME_MARKER);
    be32_put(h + FS_VOLUME_BLOCKS_FIELD, dev.blocks);
    be16_put(h + FS_HEADER_NEXT, 0);
    be32_put(h + FS_HEADER_SIZE, fs_list_size_field(vol->free));
    dev.write(dev.context, 0, 0, FS_HEADER_DATA, h);
    fs_quota_reset(vol);
}

void fs_vol_mark_format(FsVolume *vol) { wr32(vol->dev, 0, FS_VOLUME_BLOCKS_FIELD, 0); }

bool fs_vol_check(const FsVolume &vol, u16 *bitmap, FsCheckFailure *failure) {
    const FsDev &dev = vol.dev;
    u32 link = rd16(dev, 0, FS_HEADER_NEXT);
    while (link != 0) {
        // A header met twice (a loop in the chain) fails as a header already used.
        if (link >= dev.blocks) {
            return fail(failure, true, 0, FS_CHECK_HEADER_USED, link, link, 0);
        }
        const u32 size = rd32(dev, link, FS_HEADER_SIZE);
        if (!check_list(dev, fs_list_of_file(link, size), bitmap, failure)) {
            return false;
        }
        link = rd16(dev, link, FS_HEADER_NEXT);
    }
    FsList free = fs_list_of_free(rd32(dev, 0, FS_HEADER_SIZE));
    return check_list(dev, free, bitmap, failure);
}

u32 fs_vol_recover(FsVolume *vol, const u16 *bitmap) {
    u32 recovered = 0;
    fs_vol_load_free(vol);
    for (u32 b = 1; b < vol->dev.blocks; ++b) {
        if (!bits_test(bitmap, b) && list_push(vol->dev, &vol->free, b)) {
            ++recovered;
        }
    }
    if (recovered != 0) {
        write_free_size(vol);
    }
    for (u32 i = 0; i < vol->free.count; ++i) {
        u32 blk;
        u32 pb;
        if (fs_block_of(vol->dev, vol->free, i, &blk, &pb)) {
            vol->dev.discard(vol->dev.context, blk);
        }
    }
    return recovered;
}

int fs_vol_account(FsVolume *vol, bool delete_over) {
    for (FsQuota &q : vol->quota) {
        q.used = 0;
    }
    int deleted = 0;
    u32 link = rd16(vol->dev, 0, FS_HEADER_NEXT);
    for (u32 seen = 0; link != 0 && link < vol->dev.blocks && seen < vol->dev.blocks; ++seen) {
        FileHandle h{};
        fs_load_header(vol->dev, link, &h);
        link = rd16(vol->dev, link, FS_HEADER_NEXT);
        char name[FS_NAME_BYTES + 1] = {};
        std::memcpy(name, h.name, FS_NAME_BYTES);
        const u32 c = fs_quota_index(*vol, name);
        if (c >= FS_QUOTA_CLASSES) {
            continue;
        }
        const u32 blocks = fs_blocks_needed(h.size);
        if (delete_over && vol->quota[c].used + blocks > vol->quota[c].limit) {
            // The delete takes the file from its class, which has not counted it yet.
            u32 used[FS_QUOTA_CLASSES];
            for (u32 k = 0; k < FS_QUOTA_CLASSES; ++k) {
                used[k] = vol->quota[k].used;
            }
            if (fs_vol_delete(vol, name) != FS_DONE) {
                return -1;
            }
            for (u32 k = 0; k < FS_QUOTA_CLASSES; ++k) {
                vol->quota[k].used = used[k];
            }
            ++deleted;
            continue;
        }
        vol->quota[c].used += blocks;
    }
    return deleted;
}

namespace {

// A 16-bit hash of a stored name (up to its terminator or 32 bytes).
u32 name_hash(const u8 *name) {
    u32 h = 2166136261u;
    for (u32 i = 0; i < FS_NAME_BYTES && name[i] != 0; ++i) {
        h = (h ^ name[i]) * 16777619u;
    }
    return (h ^ h >> 16) & 0xFFFF;
}

}  // namespace

u32 fs_vol_drop_duplicates(FsVolume *vol, u32 *seen) {
    const FsDev &dev = vol->dev;
    u32 count = 0;  // headers kept so far, each as hash << 16 | block
    u32 dropped = 0;
    u32 prev = 0;
    u32 link = rd16(dev, 0, FS_HEADER_NEXT);
    for (u32 walked = 0; link != 0 && link < dev.blocks && walked < dev.blocks; ++walked) {
        u8 name[FS_NAME_BYTES];
        dev.read(dev.context, link, 0, FS_NAME_BYTES, name);
        const u32 next = rd16(dev, link, FS_HEADER_NEXT);
        const u32 hash = name_hash(name);
        bool earlier = false;
        for (u32 i = 0; i < count; ++i) {
            if ((seen[i] & 0xFFFF) == link) {
                return dropped;  // a loop: left as it is for the check to find
            }
            if (earlier || seen[i] >> 16 != hash) {
                continue;
            }
            u8 other[FS_NAME_BYTES];
            dev.read(dev.context, seen[i] & 0xFFFF, 0, FS_NAME_BYTES, other);
            earlier = std::strncmp(reinterpret_cast<const char *>(name),
                                   reinterpret_cast<const char *>(other), FS_NAME_BYTES) == 0;
        }
        if (earlier) {
            // The lookup finds the earlier one: this one is out of reach. It leaves the chain and
            // its blocks count as lost, for the check's repair to take back.
            wr16(dev, prev, FS_HEADER_NEXT, next);
            ++dropped;
        } else {
            seen[count++] = hash << 16 | link;
            prev = link;
        }
        link = next;
    }
    return dropped;
}

u32 fs_vol_file_count(const FsDev &dev) {
    u32 n = 0;
    u32 link = rd16(dev, 0, FS_HEADER_NEXT);
    while (link != 0 && link < dev.blocks && n < dev.blocks) {
        ++n;
        link = rd16(dev, link, FS_HEADER_NEXT);
    }
    return n;
}
