// p25sig/trunking/trunk_qos.cpp
#include "p25sig/trunking/trunk_qos.h"


// MINIMAL BODY until the procedure is built: does the least.
u32 qos_build_record(u8 event, u8 *out) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void qos_log_write(u8 event) {}
// MINIMAL BODY until the procedure is built: does the least.
bool qos_threshold_crossed(u16 quality, u32 traffic) { return false; }
// MINIMAL BODY until the procedure is built: does the least.
void treq_put_wacn_system(u16 *octets, u32 wacn) {}
// MINIMAL BODY until the procedure is built: does the least.
u16 treq_opcode_octet(u32 result, u8 opcode, u32 protected_flag) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void treq_put_system(u16 *octets, u16 system_id) {}
// MINIMAL BODY until the procedure is built: does the least.
bool rf_is_variant_12(void) { return false; }
// MINIMAL BODY until the procedure is built: does the least.
void qos_reset_for_tests(void) {}
