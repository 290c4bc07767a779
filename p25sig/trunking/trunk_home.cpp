// p25sig/trunking/trunk_home.cpp
#include "p25sig/trunking/trunk_home.h"

#include <cstring>

#include "callctl/cp_chanstate.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "p25sig/trunking/trunk_site.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 CONFIG_DB = 1;
constexpr u32 F_LIST_ENABLED = 0x1E62C;   // hunt record of the network: the roaming list is used
constexpr u32 F_HOME_PARAMETER = 0x1E631; // the home system's parameter A
constexpr u32 F_NET_LIST = 0x11526;       // network settings: the roaming list number
constexpr u32 F_LIST_KEY = 0x1E200;
constexpr u32 F_LIST_SYSTEM = 0x1E201;
constexpr u32 F_LIST_CLASS = 0x1E202;
constexpr u32 F_SYS_NAME = 0x1E301;
constexpr u32 F_SYS_WACN = 0x1E302;
constexpr u32 F_SYS_ID = 0x1E303;
constexpr u32 F_SYS_FLAGS = 0x1E304;
constexpr u32 F_SYS_B = 0x1E305;
constexpr u32 F_SYS_C = 0x1E306;
constexpr u32 F_SYS_D = 0x1E307;
constexpr u32 F_SYS_A = 0x1E308;
constexpr u16 NO_NETWORK = 0xFFFF;
constexpr u32 MIN_CAPACITY = 4;

struct Roaming {
    HomeSystem home{0xFFFFFFFFu, 0xFFFF, 0, 0};
    RoamingSystem *systems = nullptr;
    u32 count = 0;
    u32 capacity = 0;
    u16 network = NO_NETWORK;
} g;

bool trunked(void) { return cp_chanstate_get()->network_type == P25_NET_TRUNKED; }

// A configured value, 0 when the database, the instance or the field is missing: a programmed
// configuration without roaming records is an ordinary one.
u32 cfg(u32 id, u16 instance) {
    if (!db_is_open(CONFIG_DB) || !db_has_instance(nullptr, id, instance) ||
        db_field_element_count(nullptr, id, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, 32, false, false);
}

u16 record_instances(u32 record_field) {
    return db_is_open(CONFIG_DB) ? db_record_count(nullptr, record_field) : 0;
}

// The list number of the network, or none when the network has no roaming list.
bool list_number(u16 network, u32 *number) {
    if (cfg(F_LIST_ENABLED, network) == 0) {
        return false;
    }
    *number = cfg(F_NET_LIST, network);
    return true;
}

RoamingSystem system_from_config(u16 list_instance) {
    const u16 sys = static_cast<u16>(cfg(F_LIST_SYSTEM, list_instance));
    RoamingSystem r{};
    r.wacn = cfg(F_SYS_WACN, sys) & 0xFFFFF;
    r.system_id = static_cast<u16>(cfg(F_SYS_ID, sys) & 0xFFF);
    r.klass = cfg(F_LIST_CLASS, list_instance) & 0xFF;
    r.parameter_a = cfg(F_SYS_A, sys);
    r.flags = cfg(F_SYS_FLAGS, sys);
    r.value_b = static_cast<u16>(cfg(F_SYS_B, sys));
    r.value_c = static_cast<u16>(cfg(F_SYS_C, sys));
    r.value_d = static_cast<u16>(cfg(F_SYS_D, sys));
    return r;
}

// Calls fn(list instance) for each list entry of the network's list, in list order; stops when fn
// answers true and returns that instance, else 0xFFFF.
template <typename Fn>
u16 each_list_entry(u16 network, Fn fn) {
    u32 number = 0;
    if (!list_number(network, &number)) {
        return 0xFFFF;
    }
    const u16 n = record_instances(F_LIST_KEY);
    for (u16 i = 0; i < n; ++i) {
        if (cfg(F_LIST_KEY, i) == number && fn(i)) {
            return i;
        }
    }
    return 0xFFFF;
}

const RoamingSystem *find(u16 system_id, u32 wacn) {
    if (!roaming_loaded()) {
        return nullptr;
    }
    for (u32 i = 0; i < g.count; ++i) {
        if (g.systems[i].system_id == system_id && g.systems[i].wacn == wacn) {
            return &g.systems[i];
        }
    }
    return nullptr;
}

bool is_home(u16 system_id, u32 wacn) { return system_id == g.home.system_id && wacn == g.home.wacn; }

}  // namespace

HomeSystem trunk_get_home_system(void) { return g.home; }
void home_set(const HomeSystem &system) { g.home = system; }
u16 home_system_id(void) { return trunked() ? g.home.system_id : 0xFFFF; }
u32 home_wacn(void) { return trunked() ? g.home.wacn : 0xFFFFFFFFu; }

u32 system_acceptable(u16 system_id, u32 wacn) {
    if (is_home(system_id, wacn)) {
        return 1;
    }
    return g.home.roaming_allowed != 0 && find(system_id, wacn) != nullptr ? 1 : 0;
}

u32 site_system_acceptable(void) {
    if (!trunked() || trunk_site_net_seen() == 0) {
        return 0;
    }
    return system_acceptable(trunk_get_site_system_id(), trunk_get_site_wacn());
}

u32 trunk_site_acceptable(void) {
    if (g.home.family_check_off == 0) {
        const u16 family = static_cast<u16>(trunk_get_site_nac() & 0xFF0);
        if ((g.home.system_id & 0xFF0) != family && roaming_same_family(trunk_get_site_nac()) == 0) {
            return 0;
        }
    }
    return trunk_site_net_seen() != 0 && site_system_acceptable() != 0 ? 1 : 0;
}

u32 roaming_load(u16 network) {
    if (g.network == network && g.systems != nullptr) {
        return roaming_loaded();
    }
    u32 count = 0;
    each_list_entry(network, [&count](u16) {
        ++count;
        return false;
    });
    if (count == 0) {
        roaming_clear();
        return 0;
    }
    if (count > g.capacity) {
        mem_free(g.systems);
        g.capacity = count > MIN_CAPACITY ? count : MIN_CAPACITY;
        g.systems = static_cast<RoamingSystem *>(mem_alloc(g.capacity * sizeof(RoamingSystem)));
    }
    g.count = 0;
    each_list_entry(network, [](u16 instance) {
        g.systems[g.count++] = system_from_config(instance);
        return false;
    });
    g.network = network;
    return roaming_loaded();
}

void roaming_clear(void) {
    mem_free(g.systems);
    g.systems = nullptr;
    g.count = 0;
    g.capacity = 0;
    g.network = NO_NETWORK;
}

u32 roaming_loaded(void) { return trunked() && g.systems != nullptr && g.count > 0 ? 1 : 0; }
u32 roaming_count(void) { return g.systems != nullptr ? g.count : 0; }

u32 roaming_first(u32 *cursor, RoamingSystem *out) {
    *cursor = 0;
    return roaming_next(cursor, out);
}

u32 roaming_next(u32 *cursor, RoamingSystem *out) {
    if (g.systems == nullptr || *cursor >= g.count) {
        return 0;
    }
    *out = g.systems[(*cursor)++];
    return 1;
}

u32 roaming_class(u16 system_id, u32 wacn) {
    if (is_home(system_id, wacn)) {
        return 0;
    }
    if (const RoamingSystem *r = find(system_id, wacn)) {
        return r->klass;
    }
    evlog_record(ROAM_EVLOG_UNKNOWN_SYSTEM, SYS_HERE(), system_id, wacn);
    return 0;
}

// A system in neither list has no parameter: 0.
u32 roaming_parameter_a(u16 system_id, u32 wacn) {
    if (is_home(system_id, wacn)) {
        return g.network != NO_NETWORK ? cfg(F_HOME_PARAMETER, g.network) : 0;
    }
    const RoamingSystem *r = find(system_id, wacn);
    return r != nullptr ? r->parameter_a : 0;
}

u32 roaming_any_flags(void) {
    for (u32 i = 0; i < roaming_count(); ++i) {
        if (g.systems[i].flags != 0) {
            return 1;
        }
    }
    return 0;
}

u32 roaming_same_family(u16 system_id) {
    for (u32 i = 0; i < roaming_count(); ++i) {
        if ((g.systems[i].system_id & 0xFF0) == (system_id & 0xFF0)) {
            return 1;
        }
    }
    return 0;
}

u32 roaming_class_from_config(u16 system_id, u32 wacn, u16 network) {
    u32 klass = 0;
    each_list_entry(network, [&](u16 instance) {
        const RoamingSystem r = system_from_config(instance);
        if (r.system_id == system_id && r.wacn == wacn) {
            klass = r.klass;
            return true;
        }
        return false;
    });
    return klass;
}

u32 roaming_name(u16 system_id, u32 wacn, u16 network, char *buffer, u32 size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    const u16 entry = each_list_entry(network, [&](u16 instance) {
        const RoamingSystem r = system_from_config(instance);
        return r.system_id == system_id && r.wacn == wacn;
    });
    if (entry == 0xFFFF) {
        return 0;
    }
    const u16 sys = static_cast<u16>(cfg(F_LIST_SYSTEM, entry));
    if (!db_has_instance(nullptr, F_SYS_NAME, sys)) {
        return 0;
    }
    std::memset(buffer, 0, size);
    return db_read_string(nullptr, F_SYS_NAME, sys, static_cast<u16>(size - 1), 0, buffer, false);
}

void roaming_set_for_tests(const RoamingSystem *systems, u32 count) {
    roaming_clear();
    if (count == 0) {
        return;
    }
    g.capacity = count > MIN_CAPACITY ? count : MIN_CAPACITY;
    g.systems = static_cast<RoamingSystem *>(mem_alloc(g.capacity * sizeof(RoamingSystem)));
    std::memcpy(g.systems, systems, count * sizeof(RoamingSystem));
    g.count = count;
    g.network = 0xFFFE;
}
