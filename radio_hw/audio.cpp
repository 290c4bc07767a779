// radio_hw/audio.cpp
#include "radio_hw/audio.h"

#include <cstring>

#include "hooks/fatal.h"

namespace {

constexpr u32 KEY_FREE = 0xFFFFFFFF;

struct KeyedValue {
    u32 kind;
    u32 key;
    u32 length;
    u8 data[AUDIO_KEYED_VALUE_MAX];
};
// Empty from the start, as after a clear.
KeyedValue g_values[AUDIO_KEYED_SLOTS] = {
    {0, KEY_FREE, 0, {}}, {0, KEY_FREE, 0, {}}, {0, KEY_FREE, 0, {}}, {0, KEY_FREE, 0, {}}};
static_assert(AUDIO_KEYED_SLOTS == 4);

}  // namespace

void audio_clear_keyed_values(void) {
    for (KeyedValue &v : g_values) {
        v = KeyedValue{};
        v.key = KEY_FREE;
    }
}

int audio_store_keyed_value(u32 kind, u32 key, const void *data, u32 length) {
    if (length == 0 || length > AUDIO_KEYED_VALUE_MAX) {
        fatal(length, AUDIO_KEYED_VALUE_MAX, SYS_HERE());
    }
    KeyedValue *slot = nullptr;
    for (KeyedValue &v : g_values) {
        if (v.key == key) {
            slot = &v;
            break;
        }
    }
    for (u32 i = 0; slot == nullptr && i < AUDIO_KEYED_SLOTS; ++i) {
        if (g_values[i].key == KEY_FREE) {
            slot = &g_values[i];
        }
    }
    if (slot == nullptr) {
        return 0;
    }
    slot->kind = kind;
    slot->key = key;
    slot->length = length;
    std::memset(slot->data, 0, sizeof slot->data);
    std::memcpy(slot->data, data, length);
    return 1;
}

u32 audio_keyed_value(u32 key, u8 *out, u32 size) {
    if (key == KEY_FREE) {
        return 0;
    }
    for (const KeyedValue &v : g_values) {
        if (v.key == key) {
            const u32 n = v.length < size ? v.length : size;
            std::memcpy(out, v.data, n);
            return v.length;
        }
    }
    return 0;
}
