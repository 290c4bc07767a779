// bluetooth/btpin.cpp
#include "bluetooth/btpin.h"

#include <cstring>

#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

bool read_pin(u16 instance, char *pin, u32 *length) {
    char text[BTPIN_MAX + 1] = {};
    db_read_string(nullptr, BTPIN_FIELD_PIN, instance, sizeof text - 1, 0, text, false);
    const u32 n = static_cast<u32>(std::strlen(text));
    if (n == 0) {
        return false;
    }
    std::memcpy(pin, text, n + 1);
    *length = n;
    std::memset(text, 0, sizeof text);
    return true;
}

}  // namespace

u32 btpin_lookup(const char *name, char *pin, u32 *length) {
    *length = 0;
    if (!db_is_open(1) || !db_has_instance(nullptr, BTPIN_FIELD_NAME, 0)) {
        return BTPIN_NONE;
    }
    const u16 count = db_record_count(nullptr, BTPIN_FIELD_COUNT);
    s32 fallback = -1;
    for (u16 i = 0; i < count; ++i) {
        char entry[33] = {};
        db_read_string(nullptr, BTPIN_FIELD_NAME, i, sizeof entry - 1, 0, entry, false);
        if (name != nullptr && std::strcmp(entry, name) == 0 && read_pin(i, pin, length)) {
            return BTPIN_OWN;
        }
        if (fallback < 0 && std::strcmp(entry, "*") == 0) {
            fallback = i;
        }
    }
    if (fallback >= 0 && read_pin(static_cast<u16>(fallback), pin, length)) {
        return BTPIN_DEFAULT;
    }
    return BTPIN_NONE;
}
