// otap/transfer/otap_holemap.cpp: hole maps, hole-range lists and the transfer descriptor with
// its progress record.
#include "otap/transfer/otap_holemap.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "storage/fs_volume.h"

namespace {

constexpr u32 kWordBits = 32;

bool block_ok(const OtapHoleMap *map, u32 block, const void *caller) {
    if (block < map->count) {
        return true;
    }
    evlog_record(OTAP_HOLEMAP_EVLOG_BLOCK, caller, block, map->count);
    return false;
}

// The bits of the last word that lie beyond the map: never blocks, kept clear.
u32 tail_mask(u32 count) {
    const u32 bits = count % kWordBits;
    return bits == 0 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

u32 bits_set(u32 w) {
    w = w - ((w >> 1) & 0x55555555u);
    w = (w & 0x33333333u) + ((w >> 2) & 0x33333333u);
    return (((w + (w >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

u32 count_clear(const OtapHoleMap *map) {
    const u32 words = otap_holemap_word_count(map->count);
    u32 present = 0;
    for (u32 i = 0; i < words; ++i) {
        const u32 w = i + 1 == words ? map->words[i] & tail_mask(map->count) : map->words[i];
        present += bits_set(w);
    }
    return map->count - present;
}

void refuse_record(u32 reason, u32 value) {
    evlog_record(OTAP_HOLEMAP_EVLOG_BAD_RECORD, __builtin_return_address(0), reason, value);
}

// Bytes left in the file after its position.
u32 remaining(FileHandle *file) {
    const u32 size = fs_size(file);
    const u32 pos = fs_tell(file);
    return size > pos ? size - pos : 0;
}

bool append_bytes(BufferSegment **chain, const void *data, u32 len) {
    BufferSegment *seg = bbuf_seg_create_copy(data, static_cast<u16>(len));
    BufferSegment *joined = bbuf_chain_append(*chain, seg);
    if (joined == nullptr) {
        bbuf_seg_free(seg);
        return false;
    }
    *chain = joined;
    return true;
}

}  // namespace

u32 otap_holemap_word_count(u32 blocks) { return (blocks + kWordBits - 1) / kWordBits; }

OtapHoleMap *otap_holemap_new(u32 count) {
    if (count > OTAP_HOLEMAP_MAX_BLOCKS) {
        evlog_record(OTAP_HOLEMAP_EVLOG_TOO_MANY, __builtin_return_address(0), count, 0);
    }
    OtapHoleMap *map = mem_new<OtapHoleMap>();
    const u32 words = otap_holemap_word_count(count);
    map->words = words != 0 ? static_cast<u32 *>(mem_calloc(words, sizeof(u32))) : nullptr;
    map->count = count;
    map->holes = count;
    return map;
}

OtapHoleMap *otap_holemap_clone(const OtapHoleMap *map) {
    OtapHoleMap *copy = otap_holemap_new(map->count);
    const u32 words = otap_holemap_word_count(map->count);
    if (words != 0) {
        std::memcpy(copy->words, map->words, words * sizeof(u32));
    }
    copy->holes = map->holes;
    return copy;
}

void otap_holemap_free(OtapHoleMap *map) {
    if (map == nullptr) {
        return;
    }
    mem_free(map->words);
    mem_delete(map);
}

void otap_holemap_set(OtapHoleMap *map, u32 block) {
    if (!block_ok(map, block, __builtin_return_address(0))) {
        return;
    }
    u32 &word = map->words[block / kWordBits];
    const u32 bit = 1u << (block % kWordBits);
    if ((word & bit) != 0) {
        return;
    }
    word |= bit;
    if (map->holes == 0) {
        evlog_record(OTAP_HOLEMAP_EVLOG_HOLES, __builtin_return_address(0), block, map->count);
        return;
    }
    --map->holes;
}

void otap_holemap_clear(OtapHoleMap *map, u32 block) {
    if (!block_ok(map, block, __builtin_return_address(0))) {
        return;
    }
    u32 &word = map->words[block / kWordBits];
    const u32 bit = 1u << (block % kWordBits);
    if ((word & bit) != 0) {
        word &= ~bit;
        ++map->holes;
    }
}

int otap_holemap_test(const OtapHoleMap *map, u32 block) {
    if (!block_ok(map, block, __builtin_return_address(0))) {
        return 0;
    }
    return (map->words[block / kWordBits] >> (block % kWordBits)) & 1;
}

void otap_holemap_fill(OtapHoleMap *map) {
    const u32 words = otap_holemap_word_count(map->count);
    for (u32 i = 0; i < words; ++i) {
        map->words[i] = 0xFFFFFFFFu;
    }
    map->holes = 0;
}

// A range that reaches past the map (a peer's HoleList is outside input) is recorded once and
// cleared only up to the map's last block: a range of a million blocks costs one event.
void otap_holemap_clear_ranges(OtapHoleMap *map, const OtapHoleRange *ranges) {
    for (const OtapHoleRange *r = ranges; r != nullptr; r = r->next) {
        u32 last = r->last;
        if (last >= map->count) {
            evlog_record(OTAP_HOLEMAP_EVLOG_BLOCK, __builtin_return_address(0), last, map->count);
            if (map->count == 0) {
                continue;
            }
            last = map->count - 1;
        }
        for (u32 b = r->first; b <= last; ++b) {
            otap_holemap_clear(map, b);
        }
    }
}

int otap_holemap_first_hole(const OtapHoleMap *map, u32 *block) {
    *block = 0;
    if (map->holes == 0) {
        return 0;
    }
    const u32 words = otap_holemap_word_count(map->count);
    for (u32 i = 0; i < words; ++i) {
        if (map->words[i] == 0xFFFFFFFFu) {
            continue;
        }
        const u32 b = i * kWordBits + static_cast<u32>(__builtin_ctz(~map->words[i]));
        if (b < map->count) {
            *block = b;
            return 1;
        }
        return 0;
    }
    return 0;
}

OtapHoleRange *otap_holemap_to_ranges(const OtapHoleMap *map, u32 max) {
    OtapHoleRange *head = nullptr;
    OtapHoleRange *open = nullptr;
    OtapHoleRange **tail = &head;
    u32 closed = 0;
    for (u32 b = 0; b < map->count && closed <= max && closed <= map->holes; ++b) {
        const bool present = ((map->words[b / kWordBits] >> (b % kWordBits)) & 1) != 0;
        if (open == nullptr && !present) {
            open = otap_hole_range_new(b, map->count - 1);
            *tail = open;
            tail = &open->next;
        } else if (open != nullptr && present) {
            open->last = b - 1;
            open = nullptr;
            ++closed;
        }
    }
    return head;
}

int otap_holemap_serialize(const OtapHoleMap *map, BufferSegment **chain) {
    const u32 words = otap_holemap_word_count(map->count);
    if (map->count == 0 || words == 0) {
        return 0;
    }
    const u32 len = OTAP_PROGRESS_MAP_HEAD_BYTES + 4 * words;
    if (len > 0xFFFF) {
        return 0;
    }
    u8 *bytes = static_cast<u8 *>(mem_alloc(len));
    be32_put(bytes, map->count);
    be32_put(bytes + 4, map->holes);
    for (u32 i = 0; i < words; ++i) {
        be32_put(bytes + OTAP_PROGRESS_MAP_HEAD_BYTES + 4 * i, map->words[i]);
    }
    const bool ok = append_bytes(chain, bytes, len);
    mem_free(bytes);
    return ok ? 1 : 0;
}

// The map is outside input once it is on flash (a cut or damaged file): the count is bounded
// before anything is allocated, the words must lie within the file, and holes must agree with
// the words.
OtapHoleMap *otap_holemap_read(FileHandle *file) {
    if (remaining(file) < OTAP_PROGRESS_MAP_HEAD_BYTES) {
        refuse_record(1, remaining(file));
        return nullptr;
    }
    u8 head[OTAP_PROGRESS_MAP_HEAD_BYTES];
    fs_read(file, FS_OFFSET_CURRENT, sizeof head, head);
    const u32 count = be32_get(head);
    const u32 holes = be32_get(head + 4);
    if (count == 0 || count > OTAP_PROGRESS_MAX_BLOCKS || holes > count) {
        refuse_record(2, count);
        return nullptr;
    }
    const u32 words = otap_holemap_word_count(count);
    if (remaining(file) < 4 * words) {
        refuse_record(3, count);
        return nullptr;
    }
    OtapHoleMap *map = otap_holemap_new(count);
    u8 *bytes = static_cast<u8 *>(mem_alloc(4 * words));
    fs_read(file, FS_OFFSET_CURRENT, 4 * words, bytes);
    for (u32 i = 0; i < words; ++i) {
        map->words[i] = be32_get(bytes + 4 * i);
    }
    mem_free(bytes);
    map->words[words - 1] &= tail_mask(count);
    if (count_clear(map) != holes) {
        refuse_record(4, holes);
        otap_holemap_free(map);
        return nullptr;
    }
    map->holes = holes;
    return map;
}

u32 otap_holemap_count(const OtapHoleMap *map) { return map->count; }
u32 otap_holemap_holes(const OtapHoleMap *map) { return map->holes; }

// ---- Ranges -----------------------------------------------------------------------------------

OtapHoleRange *otap_hole_range_new(u32 first, u32 last) {
    OtapHoleRange *r = mem_new<OtapHoleRange>();
    r->first = first;
    r->last = last;
    r->next = nullptr;
    return r;
}

void otap_hole_range_free_list(OtapHoleRange *list) {
    while (list != nullptr) {
        OtapHoleRange *next = list->next;
        mem_delete(list);
        list = next;
    }
}

// Takes the head with the lower first block (b's on a tie); a head of the other list that starts
// within it is folded in and freed. A folded range is not compared again with later ones, so
// the result may still hold overlaps: clearing a block twice is harmless.
OtapHoleRange *otap_hole_range_merge(OtapHoleRange *a, OtapHoleRange *b) {
    if (a == nullptr && b == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    OtapHoleRange *head = nullptr;
    OtapHoleRange *tail = nullptr;
    while (a != nullptr || b != nullptr) {
        OtapHoleRange *taken;
        if (a == nullptr || (b != nullptr && b->first <= a->first)) {
            taken = b;
            b = b->next;
            if (a != nullptr && a->first <= taken->last) {
                OtapHoleRange *other = a;
                a = a->next;
                taken->last = other->last > taken->last ? other->last : taken->last;
                mem_delete(other);
            }
        } else {
            taken = a;
            a = a->next;
            if (b != nullptr && b->first <= taken->last) {
                OtapHoleRange *other = b;
                b = b->next;
                taken->last = other->last > taken->last ? other->last : taken->last;
                mem_delete(other);
            }
        }
        taken->next = nullptr;
        if (tail == nullptr) {
            head = taken;
        } else {
            if (tail->next != nullptr) {
                fatal(0, 1, SYS_HERE());
            }
            tail->next = taken;
        }
        tail = taken;
    }
    return head;
}

u32 otap_hole_range_first(const OtapHoleRange *range) { return range->first; }
u32 otap_hole_range_last(const OtapHoleRange *range) { return range->last; }
OtapHoleRange *otap_hole_range_next(const OtapHoleRange *range) { return range->next; }

// ---- Descriptor -------------------------------------------------------------------------------

OtapTransferDesc *otap_xfer_desc_new(u32 sufi, u32 peer_id, u32 target, u16 block_size,
                                     u32 block_count) {
    OtapTransferDesc *d = mem_new<OtapTransferDesc>();
    d->sufi = sufi;
    d->block_size = block_size;
    d->map = otap_holemap_new(block_count);
    d->peer_id = peer_id;
    d->target = target;
    return d;
}

void otap_xfer_desc_free(OtapTransferDesc *desc) {
    if (desc == nullptr) {
        return;
    }
    otap_holemap_free(desc->map);
    mem_delete(desc);
}

u32 otap_xfer_desc_sufi(const OtapTransferDesc *desc) { return desc->sufi; }
u16 otap_xfer_desc_block_size(const OtapTransferDesc *desc) { return desc->block_size; }
OtapHoleMap *otap_xfer_desc_map(OtapTransferDesc *desc) { return desc->map; }
u32 otap_xfer_desc_peer_id(const OtapTransferDesc *desc) { return desc->peer_id; }
void otap_xfer_desc_set_peer_id(OtapTransferDesc *desc, u32 peer_id) { desc->peer_id = peer_id; }
u32 otap_xfer_desc_target(const OtapTransferDesc *desc) { return desc->target; }
void otap_xfer_desc_set_target(OtapTransferDesc *desc, u32 target) { desc->target = target; }
void otap_xfer_desc_set_block(OtapTransferDesc *desc, u32 block) { otap_holemap_set(desc->map, block); }
void otap_xfer_desc_fill(OtapTransferDesc *desc) { otap_holemap_fill(desc->map); }
void otap_xfer_desc_clear_ranges(OtapTransferDesc *desc, const OtapHoleRange *ranges) {
    otap_holemap_clear_ranges(desc->map, ranges);
}
int otap_xfer_desc_first_hole(const OtapTransferDesc *desc, u32 *block) {
    return otap_holemap_first_hole(desc->map, block);
}
u32 otap_xfer_desc_block_count(const OtapTransferDesc *desc) { return desc->map->count; }
u32 otap_xfer_desc_holes(const OtapTransferDesc *desc) { return desc->map->holes; }

int otap_xfer_desc_serialize(const OtapTransferDesc *desc, BufferSegment **chain) {
    u8 head[OTAP_PROGRESS_HEAD_BYTES];
    be32_put(head, desc->sufi);
    be32_put(head + 4, desc->map->count);
    be16_put(head + 8, desc->block_size);
    be32_put(head + 10, desc->target);
    be32_put(head + 14, desc->peer_id);
    if (!append_bytes(chain, head, sizeof head)) {
        return 0;
    }
    return otap_holemap_serialize(desc->map, chain);
}

OtapTransferDesc *otap_xfer_desc_read(FileHandle *file) {
    if (remaining(file) < OTAP_PROGRESS_HEAD_BYTES) {
        refuse_record(5, remaining(file));
        return nullptr;
    }
    u8 head[OTAP_PROGRESS_HEAD_BYTES];
    fs_read(file, FS_OFFSET_CURRENT, sizeof head, head);
    OtapHoleMap *map = otap_holemap_read(file);
    if (map == nullptr) {
        return nullptr;
    }
    const u32 count = be32_get(head + 4);
    if (count != map->count) {
        refuse_record(6, count);
        otap_holemap_free(map);
        return nullptr;
    }
    OtapTransferDesc *d = mem_new<OtapTransferDesc>();
    d->sufi = be32_get(head);
    d->block_size = be16_get(head + 8);
    d->target = be32_get(head + 10);
    d->peer_id = be32_get(head + 14);
    d->map = map;
    return d;
}
