// p25sig/trunking/trunk_qos.h: the trunking quality-of-service log (records of the
// system-management log category P25_TRUNK_QOS), the reception-quality threshold detector that
// says when such a record is due, the packing helpers of the request builders, and the RF variant
// query.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

enum : u8 {
    QOS_EV_CC_QUALITY = 0,
    QOS_EV_SITE_STATE_8_12 = 1,
    QOS_EV_SITE_STATE_4 = 2,
    QOS_EV_RETURN_11 = 3,
    QOS_EV_TRAFFIC_QUALITY = 4,
};
constexpr u32 QOS_RECORD_BYTES = 64;
constexpr u16 QOS_NO_VALUE = 0xF0FF;

// Builds one record big-endian into out (QOS_RECORD_BYTES); answers its length.
u32 qos_build_record(u8 event, u8 *out);
void qos_log_write(u8 event);
bool qos_threshold_crossed(u16 quality, u32 traffic);

void treq_put_wacn_system(u16 *octets, u32 wacn);
u16 treq_opcode_octet(u32 result, u8 opcode, u32 protected_flag);
void treq_put_system(u16 *octets, u16 system_id);
bool rf_is_variant_12(void);

void qos_reset_for_tests(void);
