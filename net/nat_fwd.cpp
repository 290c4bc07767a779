// net/nat_fwd.cpp: configured static port forwarding.
#include "net/nat_fwd.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "sockets/net_link.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {
constexpr u32 kDb = 1;

NatFwdProfile *g_profiles;
u16 g_count;

bool read(u32 id, u16 instance, u8 bits, u32 *out) {
    if (!db_is_open(kDb) || !db_has_instance(nullptr, id, instance) ||
        db_field_element_count(nullptr, id, instance) == 0) {
        return false;
    }
    *out = db_read_field(nullptr, id, instance, 0, bits, false, false);
    return true;
}

// A rule of record 0x5C for profile key, into *rule; false when it does not belong or is skipped.
bool rule_of(u16 instance, u16 key, NetLinkStaticNat *rule) {
    u32 rule_key = 0, protocol = 0, outside = 0, inside = 0, address = 0;
    if (!read(NAT_FWD_FIELD_RULE_KEY, instance, 16, &rule_key) || rule_key != key) {
        return false;
    }
    if (!read(NAT_FWD_FIELD_PROTOCOL, instance, 8, &protocol) ||
        !read(NAT_FWD_FIELD_OUTSIDE_PORT, instance, 16, &outside) ||
        !read(NAT_FWD_FIELD_INSIDE_PORT, instance, 16, &inside) ||
        !read(NAT_FWD_FIELD_INSIDE_ADDRESS, instance, 32, &address)) {
        evlog_record_input(NAT_FWD_EVLOG_RULE, SYS_HERE(), instance, 0xFFFF);
        return false;
    }
    static const u32 kSelector[] = {2, 0, 1};  // 0 both, 1 UDP, 2 TCP → 2 both, 0 UDP, 1 TCP
    if (protocol > 2) {
        evlog_record_input(NAT_FWD_EVLOG_RULE, SYS_HERE(), instance, protocol);
        return false;
    }
    if (outside == 0 || inside == 0) {
        return false;
    }
    *rule = NetLinkStaticNat{kSelector[protocol], static_cast<u16>(outside),
                             static_cast<u16>(inside), address};
    return true;
}

}  // namespace

void nat_fwd_load(void) {
    if (g_profiles != nullptr) {
        evlog_record(NAT_FWD_EVLOG_LOADED, SYS_HERE(), g_count, 0);
        return;
    }
    const u16 profiles = db_is_open(kDb) ? db_record_count(nullptr, NAT_FWD_FIELD_PROFILE_KEY) : 0;
    if (profiles == 0) {
        g_profiles = static_cast<NatFwdProfile *>(mem_alloc(sizeof(NatFwdProfile)));
        g_profiles[0] = NatFwdProfile{NAT_FWD_NO_PROFILE, 0, nullptr};
        g_count = 1;
        return;
    }
    const u16 rules = db_record_count(nullptr, NAT_FWD_FIELD_RULE_KEY);
    g_profiles = static_cast<NatFwdProfile *>(mem_alloc(sizeof(NatFwdProfile) * profiles));
    g_count = profiles;
    for (u16 p = 0; p < profiles; ++p) {
        NatFwdProfile &profile = g_profiles[p];
        profile = NatFwdProfile{NAT_FWD_NO_PROFILE, 0, nullptr};
        u32 key = 0;
        if (!read(NAT_FWD_FIELD_PROFILE_KEY, p, 16, &key)) {
            continue;
        }
        NetLinkStaticNat rule;
        u16 n = 0;
        for (u16 r = 0; r < rules; ++r) {
            n = static_cast<u16>(n + (rule_of(r, static_cast<u16>(key), &rule) ? 1 : 0));
        }
        if (n == 0) {
            continue;  // never matched
        }
        profile.key = static_cast<u16>(key);
        profile.rules = static_cast<NetLinkStaticNat *>(mem_alloc(sizeof(NetLinkStaticNat) * n));
        for (u16 r = 0; r < rules && profile.rule_count < n; ++r) {
            if (rule_of(r, profile.key, &rule)) {
                profile.rules[profile.rule_count++] = rule;
            }
        }
    }
}

void nat_fwd_apply(u16 link, u16 key) {
    if (key == 0 || key == NAT_FWD_NO_PROFILE) {
        return;
    }
    if (g_profiles == nullptr) {
        evlog_record(NAT_FWD_EVLOG_NOT_LOADED, SYS_HERE(), link, key);
        return;
    }
    for (u16 p = 0; p < g_count; ++p) {
        const NatFwdProfile &profile = g_profiles[p];
        if (profile.key != key) {
            continue;
        }
        if (profile.rules == nullptr) {
            fatal(link, key, SYS_HERE());  // the load never leaves a matching key without rules
        }
        if (profile.rule_count == 0) {
            evlog_record(NAT_FWD_EVLOG_EMPTY, SYS_HERE(), link, key);
        }
        for (u16 r = 0; r < profile.rule_count; ++r) {
            net_link_add_static_nat(link, &profile.rules[r]);
        }
    }
}

const NatFwdProfile *nat_fwd_profiles(u16 *count) {
    *count = g_count;
    return g_profiles;
}

void nat_fwd_reset_for_tests(void) {
    g_profiles = nullptr;
    g_count = 0;
}
