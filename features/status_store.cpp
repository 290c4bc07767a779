// features/status_store.cpp
#include "features/status_store.h"

#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 DB = 1;
constexpr u32 FIELD_ITEM_TEXT = 0x14900;

struct State {
    u16 profile = STATUS_STORE_NONE;
    u16 entry = STATUS_STORE_NONE;
};
State g;

bool open(void) { return db_initialised() && db_is_open(DB); }

u32 field(u32 id, u16 instance) {
    if (!open() || !db_has_instance(nullptr, id, instance)) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, 16, false, false);
}

bool entry_of_profile(u16 entry, u16 profile) {
    return entry != STATUS_STORE_NONE && profile != STATUS_STORE_NONE && open() &&
           db_has_instance(nullptr, STATUS_STORE_FIELD_CODE, entry) &&
           field(STATUS_STORE_FIELD_KEY, entry) == field(STATUS_STORE_FIELD_NET_KEY, profile);
}

}  // namespace

void status_store_select_profile(u16 profile) {
    g.profile = profile;
    if (!entry_of_profile(g.entry, profile)) {
        g.entry = STATUS_STORE_NONE;
    }
}

u32 status_store_select_entry(u16 entry) {
    if (!entry_of_profile(entry, g.profile)) {
        return 0;
    }
    g.entry = entry;
    return 1;
}

u16 status_store_entry(void) { return g.entry; }

u16 status_store_value(void) {
    if (g.entry == STATUS_STORE_NONE) {
        return 0;
    }
    return static_cast<u16>(field(STATUS_STORE_FIELD_CODE, g.entry));
}

u32 status_store_text(char *buffer, u32 size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    if (g.entry == STATUS_STORE_NONE || !open()) {
        return 0;
    }
    const u16 item = static_cast<u16>(field(STATUS_STORE_FIELD_NAME, g.entry));
    if (item == 0 || !db_has_instance(nullptr, FIELD_ITEM_TEXT, item)) {
        return 0;
    }
    const u16 n = db_read_string(nullptr, FIELD_ITEM_TEXT, item, static_cast<u16>(size - 1), 0,
                                 buffer, false);
    buffer[n] = '\0';
    return n;
}

void status_store_reset(void) { g = State{}; }
