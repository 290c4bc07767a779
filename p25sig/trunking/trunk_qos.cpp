// p25sig/trunking/trunk_qos.cpp
#include "p25sig/trunking/trunk_qos.h"

#include "callctl/chan_ctx.h"
#include "callctl/cp_site.h"
#include "callctl/sess.h"
#include "instrumentation/smlog.h"
#include "p25sig/trunking/cc_scan.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_level.h"
#include "runtime/timer.h"

namespace {
// Armed (the value was above the threshold) per channel kind; armed at start.
u8 g_armed[2] = {1, 1};
}  // namespace

u32 qos_build_record(u8 event, u8 *out) {
    u8 *p = out;
    be32_put(p, static_cast<u32>(sys_time_ms()));
    p += 4;
    smlog_put_position(&p);
    *p++ = event;
    *p++ = 0;
    be32_put(p, chan_get_unit_id());
    p += 4;
    be16_put(p, trunk_get_site_id());
    p += 2;
    be16_put(p, trunk_get_site_rfss_id());
    p += 2;
    s32 value = 0;
    s16 strength;
    if (scan_get_current(&value) != 0) {
        strength = static_cast<s16>(-value);
    } else {
        const u16 cached = rf_get_rssi_cached();
        strength = cached != 0 ? static_cast<s16>(cached) : static_cast<s16>(-1300);
    }
    be16_put(p, static_cast<u16>(strength));
    p += 2;
    be32_put(p, sess_get_rx_frequency());
    p += 4;
    be16_put(p, p25rx_quality_ratio());
    p += 2;
    *p++ = cp_site_is_registering() != 0 ? 1 : 0;
    const u32 link = trunk_get_link_state();
    *p++ = (link == TRUNK_LINK_GOTO_TRAFFIC || link == TRUNK_LINK_ON_TRAFFIC) ? 1 : 0;
    const ScanOrderEntry *order = scan_last_order();
    for (int i = 0; i < 6; ++i) {
        be16_put(p, order[i].site);
        be16_put(p + 2, static_cast<u16>(order[i].value));
        be16_put(p + 4, static_cast<u16>(order[i].penalty));
        p += 6;
    }
    return static_cast<u32>(p - out);
}

void qos_log_write(u8 event) {
    u8 *cursor = nullptr;
    SmLogRecord *record = smlog_alloc_record(SMLOG_CAT_P25_TRUNK_QOS, &cursor);
    if (record == nullptr) {
        return;  // logging is off, or the category's records are all in use (counted)
    }
    qos_build_record(event, cursor);
    smlog_commit_record(record);
}

bool qos_threshold_crossed(u16 quality, u32 traffic) {
    if (quality == QOS_NO_VALUE) {
        return false;
    }
    u8 &armed = g_armed[traffic != 0 ? 1 : 0];
    const u16 threshold = traffic != 0 ? QOS_THRESHOLD_TRAFFIC : QOS_THRESHOLD_CONTROL;
    if (quality > threshold) {
        armed = 1;
        return false;
    }
    if (armed == 0) {
        return false;
    }
    armed = 0;
    return true;
}

void treq_put_wacn_system(u16 *octets, u32 wacn) {
    octets[0] = static_cast<u16>((wacn >> 12) & 0xFF);
    octets[1] = static_cast<u16>((wacn >> 4) & 0xFF);
    octets[2] = static_cast<u16>(((wacn & 0xF) << 4) | (octets[2] & 0x0F));
}

void treq_opcode_octet(u16 *result, u8 opcode, u32 protected_flag) {
    *result = static_cast<u16>((opcode & 0x3F) | (protected_flag != 0 ? 0xC0 : 0x80));
}

void treq_put_system(u16 *octets, u16 system_id) {
    octets[0] = static_cast<u16>((octets[0] & 0xF0) | ((system_id >> 8) & 0x0F));
    octets[1] = static_cast<u16>(system_id & 0xFF);
}

bool rf_is_variant_12(void) { return rf_get_hw_variant() == 12; }

void qos_reset_for_tests(void) {
    g_armed[0] = 1;
    g_armed[1] = 1;
}
