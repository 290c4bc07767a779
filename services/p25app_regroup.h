// services/p25app_regroup.h: the regroup table. The network gathers talkgroups into a temporary
// group addressed by a group id of its own (the key) for as long as it keeps announcing it. The
// PERS task keeps one record per key with up to ten member talkgroups; a member lapses 20 s after
// it was last announced and a record 20 s after its last update (its timer runs only while the
// trunking link is up). Talkgroup selection, the P25 data mode and the call machines ask the
// table whether a talkgroup belongs to a regroup, which key to follow and with which encryption.
//
// Signalling arrives through the signalling registry in the CP task; each subscription copies
// the whole message into a deferred call to the PERS task (p25app_regroup_on_signalling runs
// there). Registration and affiliation events come through a registration listener, the
// trunking layer's link reports through a link observer, both posted to the PERS task.
//
// Calls: the PERS task only.
// Failures: an index beyond the table's count is fatal (only our own callers give indexes); a
// record that cannot be created (no valid registration) is recorded and nothing is stored.
#pragma once
#include "callctl/chan_ctx.h"  // P25GroupAddress
#include "p25sig/requests/treq.h"  // TreqCallback
#include "p25sig/rx/sig_msg.h"
#include "p25sig/trunking/trunk_link.h"  // LinkReport
#include "platform/types.h"
#include "runtime/timer.h"

constexpr u32 P25APP_REGROUP_MEMBERS = 10;
constexpr u32 P25APP_REGROUP_LAPSE_MS = 20'000;
constexpr u32 P25APP_REGROUP_INITIAL_CAPACITY = 2;
constexpr u16 P25APP_REGROUP_NONE = 0xFFFF;

// Kinds of a record.
enum : u32 {
    P25APP_REGROUP_ANNOUNCED = 1,   // key 0x9000
    P25APP_REGROUP_GROUP = 2,       // group regroup of key 0xA430, or added locally
    P25APP_REGROUP_UNIT = 3,        // unit regroup of key 0xA430 addressed to this radio
};

struct RegroupMember {
    u16 group;
    u32 heard_ms;
};

// One record of the table (kept in memory only).
struct RegroupRecord {
    u16 key;            // the regroup's group id; 0 is never a key
    u16 receive_flags;  // scan priority classes of the members (trunked scan-list group table)
    u32 kind;
    u8 class_;          // class byte of the announcement (0 for kind 1)
    u16 member_count;   // 0 to 10
    RegroupMember members[P25APP_REGROUP_MEMBERS];  // in order of arrival
    u32 unit_id;        // kind 3: this radio's working unit id when it was named (0 none)
    u32 unit_heard_ms;
    Timer *timer;       // the record's 20 s lapse timer
    u8 data_mark;       // set by the P25 data mode for the record it works with
    u8 key_algorithm;   // kind 2: the announced algorithm byte and key id
    u16 key_id;
};

// Start (PERS task): room for two records, the signalling subscriptions, the registration
// listener and the link observer.
void p25app_regroup_init(void);

// Queries.
u32 p25app_regroup_any(void);
u32 p25app_regroup_is_key(u16 key);
const RegroupRecord *p25app_regroup_find(u16 key);           // null when none
const RegroupRecord *p25app_regroup_find_member(u16 group);  // null when none
u16 p25app_regroup_index_of(u16 key);                        // P25APP_REGROUP_NONE when none
u16 p25app_regroup_flags_of(u16 key);
u16 p25app_regroup_key_of_member(u16 group);
u32 p25app_regroup_member_is_group_kind(u16 group);
u16 p25app_regroup_key_for_unit(void);
u8 p25app_regroup_data_mark(u16 key);
void p25app_regroup_set_data_mark(u16 key);
u16 p25app_regroup_effective_group(u16 key);
u16 p25app_regroup_count(void);
u16 p25app_regroup_capacity(void);
// A copy of the record at index: the all-zero record beyond the count.
RegroupRecord p25app_regroup_copy(u16 index);
// The record at index; an index beyond the count is fatal.
const RegroupRecord *p25app_regroup_at(u16 index);

// Encryption for a regrouped talkgroup: the talkgroup of the group record (configuration
// 0x1CA02) and the record that holds it. 0 when no record holds it (mode and key untouched) or
// the record's kind is unknown (mode and key 0); else 1 with *mode and *key set.
u32 p25app_regroup_cipher_for(u16 group_record, u16 network, u32 *mode, u16 *key);

// Changes.
void p25app_regroup_update(u16 key, u32 kind, u8 class_, u32 count, const u16 *ids);
void p25app_regroup_remove(u16 key);
// 1 when the record remains, 0 when it was removed.
u32 p25app_regroup_drop(u16 index, u32 id, u32 is_group);
// A local addition of one member of kind 2.
void p25app_regroup_add_member(u16 key, u16 group, u32 only_existing);
// Re-evaluation after an affiliation (also asked by the P25 application machine).
void p25app_regroup_reevaluate(void);

// The regroup request of a call on a regrouped talkgroup: the group voice request (MFID 0x90 for
// the key of an announced regroup, the standard one for a group regroup) with callback. Answers
// the request's sequence number, 0 when nothing was sent.
u32 p25app_regroup_request(TreqCallback callback, u16 group);
void p25app_regroup_request_clear(void);

// Handlers in the PERS task (the posted forms of the subscriptions and the observers).
void p25app_regroup_on_signalling(const SignallingMessage &message);
void p25app_regroup_on_link_report(const LinkReport &report);
void p25app_regroup_on_registration(u32 event, u32 network_index);
void p25app_regroup_on_affiliation(u32 event);

// Event lines (aux1, aux2).
enum : s32 {
    P25APP_REGROUP_EVLOG_DATA_MARK = 876,   // kind-3 cipher asked for a data-marked record (key, 0)
    P25APP_REGROUP_EVLOG_CREATE = 1166,     // an update could not create its record (key, kind)
    P25APP_REGROUP_EVLOG_UNIT = 1275,       // a regroup command could not be taken (key, kind)
};
// Fatal codes (aux1: the index, aux2: the count).
enum : u32 { P25APP_REGROUP_FATAL_INDEX = 7114 };

// For tests (PERS task): the table empty, timers deleted, subscriptions kept.
void p25app_regroup_reset_for_tests(void);
