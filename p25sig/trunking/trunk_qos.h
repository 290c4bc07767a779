// p25sig/trunking/trunk_qos.h: the trunking quality-of-service log (records of the
// system-management log category P25_TRUNK_QOS), the reception-quality threshold detector that
// says when such a record is due, the packing helpers of the request builders, and the RF variant
// query.
//
// Record body (QOS_RECORD_BYTES, big-endian): u32 ms since start; the 8-byte position; u8
// event; u8 0; u32 configured unit id; u16 site id; u16 RFSS id; s16 strength (tenths of a dBm);
// u32 receive Hz; u16 reception quality (of 10000); u8 1 while the site machine registers; u8 1
// on or going to a traffic channel; six {u16 site, s16 value, s16 penalty} of the last best-site
// order.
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
constexpr u32 QOS_RECORD_BYTES = 68;
constexpr u16 QOS_NO_VALUE = 0xF0FF;
constexpr u16 QOS_THRESHOLD_TRAFFIC = 9499;
constexpr u16 QOS_THRESHOLD_CONTROL = 6999;

// Builds one record body into out (QOS_RECORD_BYTES); answers its length.
u32 qos_build_record(u8 event, u8 *out);
// Commits one record to the log's P25_TRUNK_QOS category (nothing while the log takes none).
void qos_log_write(u8 event);
// True once each time the value falls to the threshold or below after having been above it.
bool qos_threshold_crossed(u16 quality, u32 traffic);

// Request-builder packing (octets are 16-bit words holding one octet each).
void treq_put_wacn_system(u16 *octets, u32 wacn);
void treq_opcode_octet(u16 *result, u8 opcode, u32 protected_flag);
void treq_put_system(u16 *octets, u16 system_id);
bool rf_is_variant_12(void);

void qos_reset_for_tests(void);
