// p25sig/trunking/trunk_home.cpp
#include "p25sig/trunking/trunk_home.h"

// MINIMAL BODY until the home and roaming systems are built: no home system, nothing acceptable.
HomeSystem trunk_get_home_system(void) { return {0xFFFFFFFFu, 0xFFFF, 0, 0}; }
void home_set(const HomeSystem &) {}
u16 home_system_id(void) { return 0xFFFF; }
u32 home_wacn(void) { return 0xFFFFFFFFu; }
u32 system_acceptable(u16, u32) { return 0; }
u32 site_system_acceptable(void) { return 0; }
u32 trunk_site_acceptable(void) { return 0; }
u32 roaming_load(u16) { return 0; }
void roaming_clear(void) {}
u32 roaming_loaded(void) { return 0; }
u32 roaming_first(u32 *, RoamingSystem *) { return 0; }
u32 roaming_next(u32 *, RoamingSystem *) { return 0; }
u32 roaming_count(void) { return 0; }
u32 roaming_class(u16, u32) { return 0; }
u32 roaming_parameter_a(u16, u32) { return 0; }
u32 roaming_any_flags(void) { return 0; }
u32 roaming_same_family(u16) { return 0; }
u32 roaming_class_from_config(u16, u32, u16) { return 0; }
u32 roaming_name(u16, u32, u16, char *buffer, u32 size) {
    if (buffer != nullptr && size > 0) {
        buffer[0] = '\0';
    }
    return 0;
}
void roaming_set_for_tests(const RoamingSystem *, u32) {}
