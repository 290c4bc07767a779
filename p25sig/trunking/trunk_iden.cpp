// p25sig/trunking/trunk_iden.cpp
#include "p25sig/trunking/trunk_iden.h"

// MINIMAL BODY until the channel identifier table is built: nothing is known, every frequency
// is 0.
void iden_record_encode(const IdenNvRecord &, u8 *) {}
IdenNvRecord iden_record_decode(const u8 *) { return {0xFF, 0xFFFFFFFFu, {}}; }
bool iden_record_valid(const IdenNvRecord &) { return false; }
void iden_init(void) {}
void iden_load(void) {}
void iden_store(const IdenData &, u8, u16, u32, bool, u8) {}
u32 iden_lookup(IdenData *, u8, u16, u32) { return 0; }
void iden_define(const IdenData &, u8, u16, u32) {}
u32 iden_configure(u16, u16, u32) { return 13; }
u32 iden_downlink_hz(u16, u16, u32) { return 0; }
u32 iden_uplink_hz(u16, u16, u32) { return 0; }
u32 iden_slot(u16, u16, u32) { return 0; }
u32 iden_type(u8, u16, u32) { return 1; }
u32 iden_site_downlink_hz(u16) { return 0; }
u32 iden_site_uplink_hz(u16) { return 0; }
u32 iden_site_slot(u16) { return 0; }
u32 iden_site_type(u8) { return 1; }
u32 iden_home_downlink_hz(u16) { return 0; }
u32 iden_home_uplink_hz(u16) { return 0; }
u32 iden_site_explicit_uplink_hz(u16) { return 0; }
void iden_reset_for_tests(void) {}
u32 iden_nv_writes(void) { return 0; }
