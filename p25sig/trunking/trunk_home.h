// p25sig/trunking/trunk_home.h: the home system and the roaming systems of the loaded trunked
// network, and whether a system is acceptable. A system in neither the home slot nor the
// roaming list is not acceptable; nothing here stops the radio.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

struct HomeSystem {
    u32 wacn;
    u16 system_id;
    u8 family_check_off;  // the NAC family check is off
    u8 roaming_allowed;   // the network has a roaming list with at least one system
};
static_assert(sizeof(HomeSystem) == 8);

struct RoamingSystem {
    u32 wacn;
    u16 system_id;
    u32 klass;
    u32 parameter_a;
    u32 flags;
    u16 value_b;
    u16 value_c;
    u16 value_d;
};

HomeSystem trunk_get_home_system(void);
void home_set(const HomeSystem &system);
u16 home_system_id(void);  // 0xFFFF unless the network is P25 trunked
u32 home_wacn(void);       // all ones unless the network is P25 trunked

u32 system_acceptable(u16 system_id, u32 wacn);
u32 site_system_acceptable(void);
u32 trunk_site_acceptable(void);

u32 roaming_load(u16 network);
void roaming_clear(void);
u32 roaming_loaded(void);
u32 roaming_first(u32 *cursor, RoamingSystem *out);
u32 roaming_next(u32 *cursor, RoamingSystem *out);
u32 roaming_count(void);
u32 roaming_class(u16 system_id, u32 wacn);
u32 roaming_parameter_a(u16 system_id, u32 wacn);
u32 roaming_any_flags(void);
u32 roaming_same_family(u16 system_id);
u32 roaming_class_from_config(u16 system_id, u32 wacn, u16 network);
u32 roaming_name(u16 system_id, u32 wacn, u16 network, char *buffer, u32 size);

// For tests: fills the list directly.
void roaming_set_for_tests(const RoamingSystem *systems, u32 count);

// Event lines (aux1, aux2).
enum : s32 {
    ROAM_EVLOG_UNKNOWN_SYSTEM = 6180,  // roaming_class of a system in neither list (system id, wacn)
};
