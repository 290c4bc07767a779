// p25sig/services/scanp25.h: the trunked scan-list group table. While the radio scans, the P25
// application asks whether the talkgroup of a trunked grant belongs to a member of the scan list
// and with which scan priority. The table holds, for the scan list in use, one 16-byte entry per
// member that is a P25 channel (network type 0 or 3): the member's list entry, its programmed
// group address and the network type.
//
// Calls: the PERS task.
// Failures: a table that cannot be created is fatal (the heap is ours).
#pragma once
#include "callctl/chan_ctx.h"  // P25GroupAddress
#include "platform/types.h"

struct ScanP25Entry {
    u16 list_entry;
    u16 pad;
    P25GroupAddress group;
    u32 network_type;
};
static_assert(sizeof(ScanP25Entry) == 16);

constexpr u32 SCANP25_INITIAL_CAPACITY = 51;

// Selects the scan list; when that succeeds (non-zero), the table is built from its members.
// Answers the scan list's result.
u16 scanp25_build(u16 list, u16 option);
void scanp25_add(u16 list_entry);
void scanp25_destroy(void);
u32 scanp25_current_is_trunked(void);
void scanp25_member_changed(u16 list_entry);
void scanp25_remove(u16 list_entry);
u32 scanp25_count(void);
// word: talkgroup in bits 16-31, system id in bits 0-15.
u32 scanp25_has_group(u32 talkgroup_and_system, u32 wacn);
u16 scanp25_groups_priority(u32 count, const u16 *talkgroups, u16 system_id, u32 wacn);
u16 scanp25_group_priority(const P25GroupAddress &group);
u16 scanp25_member_priority(const P25GroupAddress &group);

// Fatal codes.
enum : u32 { SCANP25_FATAL_CREATE = 6138 };
