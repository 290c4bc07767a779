// callctl/cp_unit_lookup.cpp
#include "callctl/cp_unit_lookup.h"

#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 F_UNIT_WACN = 0x1CC00;
constexpr u32 F_UNIT_SYSTEM = 0x1CC01;
constexpr u32 F_UNIT_ID = 0x1CC02;
constexpr u32 F_UNIT_LIST = 0x1CC03;
constexpr u32 F_NET_UNIT_LIST = 0x11551;
constexpr u32 F_NET_SYSTEM = 0x1E600;
constexpr u32 F_NET_WACN = 0x1E601;
constexpr u16 kNone = 0xFFFF;

u32 field(u32 id, u16 instance) {
    if (!db_has_instance(nullptr, id, instance)) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, 32, false, false);
}

}  // namespace

u16 cp_find_unit_record(const P25Address &address, u16 network) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, F_UNIT_LIST, 0) ||
        !db_has_instance(nullptr, F_UNIT_ID, 0)) {
        return kNone;
    }
    const u16 list = static_cast<u16>(field(F_NET_UNIT_LIST, network));
    u16 first = 0;
    u16 last = db_record_count(nullptr, F_UNIT_LIST | 0xFF);
    if (!db_find_range(nullptr, F_UNIT_LIST, list, &first, &last)) {
        return kNone;
    }
    const u32 own_wacn = field(F_NET_WACN, network);
    const u32 own_system = field(F_NET_SYSTEM, network);
    for (u16 i = first; i < last; ++i) {
        if (field(F_UNIT_ID, i) != address.unit_id) {
            continue;
        }
        const u32 wacn = field(F_UNIT_WACN, i);
        const u32 system = field(F_UNIT_SYSTEM, i);
        if ((wacn == 0 ? own_wacn : wacn) == address.wacn &&
            (system == 0 ? own_system : system) == address.system_id) {
            return i;
        }
    }
    return kNone;
}

// Roaming units (record 214) are keyed by two key words whose relation to a unit's address is
// not fixed by the configuration's description, so an address cannot be matched to one: no
// roaming unit is found and the caller shows no alias.
u16 cp_find_roaming_unit(const P25Address &, u16) { return kNone; }
