// net/nat_fwd.h: configured static port forwarding. The forwarding profiles (database 1 record
// 0x5B, key field 0x15B00) and their rules (record 0x5C: profile key, protocol, outside port,
// inside port, inside address) are read once at start; a packet-data link that enables address
// translation names a profile key, and that profile's rules become the link's static entries.
//
// A rule with a port of 0 or a protocol other than 0, 1 or 2 is skipped at load (recorded); a
// profile that no rule names keeps no rules and is never matched (its key reads 0xFFFF).
//
// Calls: nat_fwd_load in the PERS task's start; nat_fwd_apply in task 10 with the link's other
// operations.
#pragma once
#include "platform/types.h"

struct NetLinkStaticNat;

constexpr u32 NAT_FWD_FIELD_PROFILE_KEY = 0x15B00;
constexpr u32 NAT_FWD_FIELD_RULE_KEY = 0x15C00;
constexpr u32 NAT_FWD_FIELD_PROTOCOL = 0x15C01;
constexpr u32 NAT_FWD_FIELD_OUTSIDE_PORT = 0x15C02;
constexpr u32 NAT_FWD_FIELD_INSIDE_PORT = 0x15C03;
constexpr u32 NAT_FWD_FIELD_INSIDE_ADDRESS = 0x15C04;
constexpr u16 NAT_FWD_NO_PROFILE = 0xFFFF;

enum : s32 {
    NAT_FWD_EVLOG_LOADED = 5538,    // nat_fwd_load again: nothing changes
    NAT_FWD_EVLOG_RULE = 5539,      // a rule skipped: protocol or a field unreadable (rule, value)
    NAT_FWD_EVLOG_NOT_LOADED = 5540,  // nat_fwd_apply before the load (link, key)
    NAT_FWD_EVLOG_EMPTY = 5541,     // a matching profile with no rules (link, key)
};

struct NatFwdProfile {
    u16 key;
    u16 rule_count;
    NetLinkStaticNat *rules;  // heap, never freed; null without rules
};

void nat_fwd_load(void);
void nat_fwd_apply(u16 link, u16 key);

// Inspection (tests): the table, null before the load.
const NatFwdProfile *nat_fwd_profiles(u16 *count);
void nat_fwd_reset_for_tests(void);
