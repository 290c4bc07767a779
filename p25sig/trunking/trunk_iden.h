// p25sig/trunking/trunk_iden.h: the channel identifier table. Per trunking system (system key =
// system id | WACN << 12) it keeps what each of the 16 channel identifiers means (base
// frequencies, spacing, slots per carrier), learned from the control channel's identifier
// updates, taken from the configuration, and kept across restarts in NV item 21. It turns channel
// pairs (identifier, number) into receive and transmit frequencies.
//
// NV item 21: 32 records of 20 bytes, big-endian: u8 identifier, 3 reserved, u32 system key,
// u32 downlink base Hz, u32 uplink base Hz, u16 spacing Hz (low 16 bits), u8 slots, u8 spacing
// bits 16-23 (0 below 65536 Hz). A record
// whose key is all ones ends the list. A record that fails validation (identifier above 15,
// slots other than 1 or 2, spacing 0: an image of zeros, for one) is unused.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

struct IdenData {
    u32 downlink_base_hz;
    u32 uplink_base_hz;  // downlink base plus the signed transmit offset
    u32 spacing_hz;      // up to 1023 × 125 Hz
    u8 slots;            // 1 one slot per carrier, 2 two TDMA slots
};

constexpr u32 IDEN_NV_ITEM = 21;
constexpr u32 IDEN_NV_RECORDS = 32;
constexpr u32 IDEN_NV_RECORD_BYTES = 20;
constexpr u32 IDEN_NV_BYTES = IDEN_NV_RECORDS * IDEN_NV_RECORD_BYTES;  // 640
constexpr u8 IDEN_NO_RECORD = 0xFF;
constexpr u16 IDEN_NO_CHANNEL = 0xFFFF;

// One NV record as the codec reads and writes it.
struct IdenNvRecord {
    u8 identifier;
    u32 system_key;
    IdenData data;
};
void iden_record_encode(const IdenNvRecord &record, u8 *out20);
IdenNvRecord iden_record_decode(const u8 *in20);
// In use: a key other than all ones, identifier ≤ 15, slots 1 or 2, spacing not 0.
bool iden_record_valid(const IdenNvRecord &record);

constexpr u32 iden_system_key(u16 system_id, u32 wacn) { return (system_id & 0xFFFu) | (wacn << 12); }
constexpr u16 iden_pair(u8 identifier, u16 number) {
    return static_cast<u16>((identifier & 0xFu) << 12 | (number & 0xFFFu));
}

void iden_init(void);  // registers the update handlers, then loads
void iden_load(void);
void iden_store(const IdenData &data, u8 identifier, u16 system_id, u32 wacn, bool persist, u8 record);
u32 iden_lookup(IdenData *out, u8 identifier, u16 system_id, u32 wacn);  // 1 found
void iden_define(const IdenData &data, u8 identifier, u16 system_id, u32 wacn);
// Defines the identifiers of configured set `set` (record 0xE7 instances) for a system that does
// not have them yet; 13 when the set has no instances, else 0.
u32 iden_configure(u16 set, u16 system_id, u32 wacn);

// Frequencies in Hz (0 when the identifier is unknown); pairs packed identifier << 12 | number.
u32 iden_downlink_hz(u16 pair, u16 system_id, u32 wacn);
u32 iden_uplink_hz(u16 pair, u16 system_id, u32 wacn);
u32 iden_slot(u16 pair, u16 system_id, u32 wacn);
u32 iden_type(u8 identifier, u16 system_id, u32 wacn);  // 2 two-slot, else 1
// The same for the current site's system (0 while the network status was not heard) and for the
// home system (0 unless the network is P25 trunked).
u32 iden_site_downlink_hz(u16 pair);
u32 iden_site_uplink_hz(u16 pair);
u32 iden_site_slot(u16 pair);
u32 iden_site_type(u8 identifier);
u32 iden_home_downlink_hz(u16 pair);
u32 iden_home_uplink_hz(u16 pair);
// The explicit uplink: the downlink formula applied to a separately announced transmit pair.
u32 iden_site_explicit_uplink_hz(u16 pair);

// Event lines (aux1, aux2).
enum : s32 {
    IDEN_EVLOG_RECORD_UNUSED = 6120,   // an NV record failing validation is skipped (index, identifier)
    IDEN_EVLOG_SLOTS_CLAMPED = 6121,   // a configured slots value other than 0 or 1 (value, identifier)
    IDEN_EVLOG_BAD_IDENTIFIER = 6122,  // an identifier above 15 (identifier, system key)
    IDEN_EVLOG_NO_MEMORY = 6123,       // no block for a further system (system key, 0)
};

// For tests: back to not loaded, heap blocks freed; NV writes made by the table.
void iden_reset_for_tests(void);
u32 iden_nv_writes(void);
