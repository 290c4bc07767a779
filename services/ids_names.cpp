// services/ids_names.cpp
#include "services/ids_names.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "callctl/cp_unit_lookup.h"
#include "features/feat_target.h"
#include "p25sig/trunking/trunk_home.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/p25app.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 F_TEXT = 0x14900;
constexpr u32 F_UNIT_NAME = 0x1CC04;
constexpr u32 F_GROUP_WACN = 0x1CA00;
constexpr u32 F_GROUP_SYSTEM = 0x1CA01;
constexpr u32 F_GROUP_TALKGROUP = 0x1CA02;
constexpr u32 F_GROUP_LIST = 0x1CA03;
constexpr u32 F_GROUP_NAME = 0x1CA04;
constexpr u32 F_KEY_NAME = 0x1DE00;
constexpr u32 F_KEY_ID = 0x1DE01;
constexpr u32 F_TEXT_ADDRESS = 0x1EB00;
constexpr u32 F_TEXT_ADDRESS_NET = 0x1EB02;
constexpr u32 F_TEXT_ADDRESS_NAME = 0x1EB03;
constexpr u32 F_NET_TEXT_SETTING = 0x11574;
constexpr u32 F_ROAMING_NAME = 0x1D604;
constexpr u32 kKeyLabelMax = 12;

struct History {
    IdHistoryEntry ring[IDS_HISTORY_ENTRIES]{};
    u16 newest = 0;
    u16 count = 0;
    u8 enabled = 0;
    u8 shown = 0;
    IdsHistoryRequestFn request = nullptr;
};
History g;

bool db1_open(void) { return db_initialised() && db_is_open(1); }

constexpr u32 F_NET_SYSTEM = 0x1E600;  // a network's own system and WACN
constexpr u32 F_NET_WACN = 0x1E601;

u32 cfg(u32 field, u16 instance) {
    if (!db1_open() || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, 32, false, false);
}

u16 count_of(u32 field) { return db1_open() ? db_record_count(nullptr, field | 0xFF) : 0; }

// Appends a bounded print at *len; the length accumulates up to size - 1.
__attribute__((format(printf, 4, 5))) void append(char *buf, u32 size, u32 *len,
                                                  const char *format, ...) {
    if (*len + 1 >= size) {
        return;
    }
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf + *len, size - *len, format, args);
    va_end(args);
    if (n > 0) {
        *len = *len + static_cast<u32>(n) < size ? *len + static_cast<u32>(n) : size - 1;
    }
}

bool name_out(u16 name_index, char *buf, u32 size, u32 *len) {
    if (name_index == 0) {
        return false;
    }
    const u32 n = ids_name_text(name_index, buf, size);
    if (len != nullptr) {
        *len = n;
    }
    return true;
}

void set_shown(void *payload) {
    u8 value;
    std::memcpy(&value, payload, 1);
    g.shown = value == 1 ? 1 : 0;
    p25app_fire_hook(g.shown != 0 ? 0 : 1);
}

}  // namespace

u32 ids_name_text(u16 name_index, char *buf, u32 size) {
    if (buf == nullptr || size == 0) {
        return 0;
    }
    buf[0] = '\0';
    if (!db1_open() || !db_has_instance(nullptr, F_TEXT, name_index)) {
        return 0;
    }
    const u16 n = db_read_string(nullptr, F_TEXT, name_index, static_cast<u16>(size - 1), 0, buf, false);
    buf[n] = '\0';
    return static_cast<u32>(std::strlen(buf));
}

u32 ids_format_id_name(const P25Address &address, u16 profile, u32 size, char *buf, u32 *len,
                       u16 *name_index) {
    if (buf != nullptr && size != 0) {
        buf[0] = '\0';
    }
    if (len != nullptr) {
        *len = 0;
    }
    if (name_index != nullptr) {
        *name_index = 0;
    }
    const u16 rec = cp_find_unit_record(address, profile);
    if (rec != 0xFFFF) {
        const u16 index = static_cast<u16>(cfg(F_UNIT_NAME, rec));
        if (index == 0) {
            return 0;
        }
        if (name_index != nullptr) {
            *name_index = index;
        }
        if (buf != nullptr && len != nullptr && size != 0) {
            *len = ids_name_text(index, buf, size);
        }
        return 1;
    }
    if (buf == nullptr || len == nullptr || size == 0) {
        return 0;
    }
    const u32 own_system = chan_get_system_id();
    const u32 own_wacn = chan_get_wacn();
    if (address.system_id == 0 || address.wacn == 0 ||
        (address.system_id == own_system && address.wacn == own_wacn)) {
        return 1;
    }
    append(buf, size, len, "ID: %lu", static_cast<unsigned long>(address.unit_id));
    append(buf, size, len, "...\n");
    char roaming[32];
    roaming_name(address.system_id, address.wacn, chan_get_network_index(), roaming, sizeof roaming);
    if (roaming[0] != '\0') {
        append(buf, size, len, "%s", roaming);
    } else {
        append(buf, size, len, "Sys: %05lX:%03hX", static_cast<unsigned long>(address.wacn),
               static_cast<unsigned short>(address.system_id));
    }
    return 1;
}

IdsGroupName ids_find_group_name(const P25GroupAddress &group, u16 list, bool wildcard, char *buf,
                                 u32 size, u32 *len) {
    IdsGroupName out{false, 0xFFFF};
    if (buf != nullptr && size != 0) {
        buf[0] = '\0';
    }
    if (len != nullptr) {
        *len = 0;
    }
    if (!db1_open() || !db_has_instance(nullptr, F_GROUP_LIST, 0) ||
        !db_has_instance(nullptr, F_GROUP_TALKGROUP, 0)) {
        return out;
    }
    u16 first = 0;
    u16 last = count_of(F_GROUP_LIST);
    if (!db_find_range(nullptr, F_GROUP_LIST, list, &first, &last) ||
        !db_find_range(nullptr, F_GROUP_TALKGROUP, group.talkgroup, &first, &last)) {
        return out;
    }
    const u32 own_system = chan_get_system_id();
    const u32 own_wacn = chan_get_wacn();
    u16 fallback = 0xFFFF;
    for (u16 i = first; i < last; ++i) {
        u32 wacn = cfg(F_GROUP_WACN, i);
        u32 system = cfg(F_GROUP_SYSTEM, i);
        if (wildcard) {
            wacn = wacn == 0 ? own_wacn : wacn;
            system = system == 0 ? own_system : system;
        } else if (fallback == 0xFFFF) {
            fallback = i;
        }
        if (wacn == group.wacn && system == group.system_id) {
            out.instance = i;
            out.found = name_out(static_cast<u16>(cfg(F_GROUP_NAME, i)), buf, size, len);
            return out;
        }
        out.instance = i;
    }
    if (fallback != 0xFFFF) {
        out.instance = fallback;
        out.found = name_out(static_cast<u16>(cfg(F_GROUP_NAME, fallback)), buf, size, len);
    }
    return out;
}

bool ids_key_name(u16 key_id, char *buf, u32 size, u32 *len) {
    if (buf != nullptr && size != 0) {
        buf[0] = '\0';
    }
    if (len != nullptr) {
        *len = 0;
    }
    if (key_id == 0) {
        return false;
    }
    const u16 n = count_of(F_KEY_ID);
    for (u16 i = 0; i < n; ++i) {
        if (cfg(F_KEY_ID, i) == key_id) {
            return name_out(static_cast<u16>(cfg(F_KEY_NAME, i)), buf, size, len);
        }
    }
    return false;
}

void ids_key_label(u16 key_id, char *out, u32 *len) {
    std::snprintf(out, kKeyLabelMax + 1, "%05u", static_cast<unsigned>(key_id));
    const u16 n = count_of(F_KEY_ID);
    for (u16 i = 0; i < n; ++i) {
        if (cfg(F_KEY_ID, i) == key_id) {
            const u16 index = static_cast<u16>(cfg(F_KEY_NAME, i));
            if (index != 0) {
                char name[kKeyLabelMax + 1];
                if (ids_name_text(index, name, sizeof name) != 0) {
                    std::memcpy(out, name, sizeof name);
                }
            }
            break;
        }
    }
    if (len != nullptr) {
        *len = static_cast<u32>(std::strlen(out));
    }
}

bool ids_text_address_name(const char *text, u16 channel, char *buf, u32 size, u32 *len) {
    if (buf != nullptr && size != 0) {
        buf[0] = '\0';
    }
    if (len != nullptr) {
        *len = 0;
    }
    if (text == nullptr || !db1_open()) {
        return false;
    }
    const u32 setting = cfg(F_NET_TEXT_SETTING, cfg_channel_network(channel));
    const u16 n = count_of(F_TEXT_ADDRESS);
    const size_t want = std::strlen(text);
    for (u16 i = 0; i < n; ++i) {
        if (cfg(F_TEXT_ADDRESS_NET, i) != setting || !db_has_instance(nullptr, F_TEXT_ADDRESS, i)) {
            continue;
        }
        char stored[64] = {};
        db_read_string(nullptr, F_TEXT_ADDRESS, i, sizeof stored - 1, 0, stored, false);
        if (std::strlen(stored) == want && std::memcmp(stored, text, want) == 0) {
            return name_out(static_cast<u16>(cfg(F_TEXT_ADDRESS_NAME, i)), buf, size, len);
        }
    }
    return false;
}

bool ids_address_alias(u32 base, u16 key, const char *address, u32 length, char *buf, u32 size,
                       u32 *len) {
    if (buf != nullptr && size != 0) {
        buf[0] = '\0';
    }
    if (len != nullptr) {
        *len = 0;
    }
    if (address == nullptr || length == 0 || !db1_open()) {
        return false;
    }
    const u16 n = count_of(base);
    for (u16 i = 0; i < n; ++i) {
        if (!db_has_instance(nullptr, base + 1, i) || cfg(base, i) != key) {
            continue;
        }
        char stored[64] = {};
        db_read_string(nullptr, base + 1, i, sizeof stored - 1, 0, stored, false);
        if (std::strlen(stored) == length && std::memcmp(stored, address, length) == 0) {
            return name_out(static_cast<u16>(cfg(base + 2, i)), buf, size, len);
        }
    }
    return false;
}

bool ids_unit_alias(const P25Address &address, u16 network, char *buf, u32 size, u32 *len) {
    if (buf != nullptr && size != 0) {
        buf[0] = '\0';
    }
    if (len != nullptr) {
        *len = 0;
    }
    const u16 rec = cp_find_roaming_unit(address, network);
    if (rec == 0xFFFF) {
        return false;
    }
    return name_out(static_cast<u16>(cfg(F_ROAMING_NAME, rec)), buf, size, len);
}

u32 ids_lookup_name(u32 value, u16 network, char *text, u32 max, u32, u32) {
    if (text != nullptr && max != 0) {
        text[0] = '\0';
    }
    if (text == nullptr || max == 0) {
        return 0;
    }
    // The stored names are those of the network's unit records; the value is a unit of the
    // network's own system.
    const P25Address a{value, static_cast<u16>(cfg(F_NET_SYSTEM, network)),
                       cfg(F_NET_WACN, network)};
    const u16 rec = cp_find_unit_record(a, network);
    if (rec == 0xFFFF) {
        return 0;
    }
    const u16 index = static_cast<u16>(cfg(F_UNIT_NAME, rec));
    if (index == 0) {
        return 0;
    }
    return ids_name_text(index, text, max) != 0 ? 1 : 0;
}

void ids_set_history_enabled(u8 flag) { g.enabled = flag; }
u8 ids_history_enabled(void) { return g.enabled; }

void ids_note_received_id(u32 unit_id) {
    const P25Address a{unit_id, static_cast<u16>(chan_get_system_id()), chan_get_wacn()};
    u16 index = 0;
    ids_format_id_name(a, chan_get_network_index(), 0, nullptr, nullptr, &index);
    if (g.enabled != 0) {
        ids_history_add(IDS_HISTORY_KIND_UNIT, a, index);
    }
}

void ids_history_add(u8 kind, const P25Address &address, u16 name_index) {
    if (name_index == 0xFFFF) {
        return;
    }
    if (g.count != 0) {
        const IdHistoryEntry &n = g.ring[g.newest];
        if (n.unit_id == address.unit_id && n.system_id == address.system_id &&
            n.wacn == address.wacn) {
            return;
        }
    }
    // The newest slot advances before the write: the first entries fill slots 1, 2, ...
    g.newest = static_cast<u16>((g.newest + 1) % IDS_HISTORY_ENTRIES);
    if (g.count < IDS_HISTORY_ENTRIES) {
        ++g.count;
    }
    IdHistoryEntry &e = g.ring[g.newest];
    e = IdHistoryEntry{};
    e.kind = kind;
    e.unit_id = address.unit_id;
    e.system_id = address.system_id;
    e.wacn = address.wacn;
    e.name_index = name_index;
}

void ids_set_history_request(IdsHistoryRequestFn request) { g.request = request; }

u32 ids_note_and_finish(u32 unit_id, u32 a, u32 b) {
    if (unit_id != 0) {
        ids_note_received_id(unit_id);
    }
    if (unit_id == chan_get_unit_id()) {
        feat_report_target_error(FEAT_TARGET_IS_SELF);
        return 0;
    }
    if (g.enabled != 0) {
        g.enabled = 0;
        if (g.request != nullptr) {
            g.request(unit_id, a, b);
        }
        return 0;
    }
    return 1;
}

u8 ids_history_shown(void) { return g.shown; }

void ids_set_history_shown(u8 value) {
    void *p = msg_alloc_call(TASK_PERS, set_shown, 1);
    std::memcpy(p, &value, 1);
    msg_post(TASK_PERS);
}

void ids_history_gate_client(const u32 *state) { ids_set_history_shown(*state == 1 ? 1 : 0); }

void ids_history_reset(void) {
    std::memset(g.ring, 0, sizeof g.ring);
    g.newest = 0;
    g.count = 0;
}

u16 ids_history_count(void) { return g.count; }
u16 ids_history_newest(void) { return g.newest; }

const IdHistoryEntry *ids_history_slot(u16 slot) {
    return slot < IDS_HISTORY_ENTRIES ? &g.ring[slot] : nullptr;
}

const IdHistoryEntry *ids_history_entry(u32 age) {
    if (age >= g.count) {
        return nullptr;
    }
    return &g.ring[(g.newest + IDS_HISTORY_ENTRIES - age) % IDS_HISTORY_ENTRIES];
}
