// radio_hw/audio.cpp
#include "radio_hw/audio.h"

#include <cstring>

#include "hooks/fatal.h"

namespace {

struct Record {
    u8 data[RECSTORE_RECORD_MAX];
    u8 used;
    u8 kind;
    u8 length;
    u32 id;
};
Record g_slots[RECSTORE_SLOTS] = {};

Record *find(u32 id) {
    for (Record &r : g_slots) {
        if (r.used != 0 && r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace

void recstore_init(void) {
    for (Record &r : g_slots) {
        r = Record{};
    }
}

int recstore_put(u32 kind, u32 id, const void *data, u32 len) {
    if (len == 0 || len > RECSTORE_RECORD_MAX) {
        fatal(len, RECSTORE_RECORD_MAX, SYS_HERE());
    }
    Record *slot = find(id);
    for (u32 i = 0; slot == nullptr && i < RECSTORE_SLOTS; ++i) {
        const u32 k = RECSTORE_SLOTS - 1 - i;  // the last free slot
        if (g_slots[k].used == 0) {
            slot = &g_slots[k];
        }
    }
    if (slot == nullptr) {
        return 0;
    }
    std::memset(slot->data, 0, sizeof slot->data);
    std::memcpy(slot->data, data, len);
    slot->used = 1;
    slot->kind = static_cast<u8>(kind);
    slot->length = static_cast<u8>(len);
    slot->id = id;
    return 1;
}

u32 recstore_get(u32 id, u8 *out) {
    const Record *r = find(id);
    if (r == nullptr) {
        fatal(id, 0, SYS_HERE());
    }
    std::memcpy(out, r->data, r->length);
    return r->length;
}

int recstore_find_kind1_16(u32 *id) {
    for (const Record &r : g_slots) {
        if (r.used != 0 && r.kind == 1 && r.length == 16) {
            *id = r.id;
            return 1;
        }
    }
    *id = 0;
    return 0;
}

int recstore_has_kind12(void) {
    for (const Record &r : g_slots) {
        if (r.used != 0 && (r.kind == 1 || r.kind == 2)) {
            return 1;
        }
    }
    return 0;
}

int recstore_all_valid(void) {
    for (const Record &r : g_slots) {
        if (r.used == 0 || (r.kind != 1 && r.kind != 2)) {
            continue;
        }
        bool empty = true;
        for (u32 i = 0; i < r.length; ++i) {
            empty = empty && r.data[i] == 0;
        }
        if (empty) {
            return 0;
        }
    }
    return 1;
}

u32 recstore_length(u32 id) {
    const Record *r = find(id);
    return r == nullptr ? 0 : r->length;
}
