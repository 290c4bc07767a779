// services/ids_names.h: names for identities (units, talkgroups, keys, text addresses, roaming
// units) from the programmed configuration, the formatter the P25 services show an identity
// with, and the history of the last 20 identities heard.
//
// Names are texts of the shared text table (database 1 record 0x49 field 0); each identity record
// keeps a u16 index into it (0: no name). Records: units 0xCC (list 0x1CC03, unit id 0x1CC02,
// WACN 0x1CC00, system id 0x1CC01, name 0x1CC04), groups 0xCA (list 0x1CA03, talkgroup 0x1CA02,
// WACN 0x1CA00, system id 0x1CA01, name 0x1CA04), keys 0xDE (key id 0x1DE01, name 0x1DE00), text
// addresses 0xEB (network setting 0x1EB02, address text 0x1EB00, name 0x1EB03), roaming units
// 0xD6 (name 0x1D604).
//
// Calls: the PERS task.
#pragma once
#include "callctl/chan_ctx.h"      // P25GroupAddress
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"

constexpr u32 IDS_HISTORY_ENTRIES = 20;
constexpr u8 IDS_HISTORY_KIND_UNIT = 2;  // a received unit id

// One history entry (20 octets as the list views keep them).
struct IdHistoryEntry {
    u8 kind;  // 0
    u8 pad1[3];
    u32 unit_id;    // 4
    u16 system_id;  // 8
    u16 pad10;
    u32 wacn;        // 12
    u16 name_index;  // 16: 0 when the identity has no name
    u16 pad18;
};
static_assert(sizeof(IdHistoryEntry) == 20 && offsetof(IdHistoryEntry, unit_id) == 4 &&
              offsetof(IdHistoryEntry, system_id) == 8 && offsetof(IdHistoryEntry, wacn) == 12 &&
              offsetof(IdHistoryEntry, name_index) == 16);

// The text of a name index into buf (at most size - 1 characters, terminated); its length.
u32 ids_name_text(u16 name_index, char *buf, u32 size);

// 1 when a name (or a text for a unit of another system) was found; buf, len and name_index may
// each be null, and each one given is cleared first.
u32 ids_format_id_name(const P25Address &address, u16 profile, u32 size, char *buf, u32 *len,
                       u16 *name_index);

struct IdsGroupName {
    bool found;
    u16 instance;  // the matching (or last) group record; 0xFFFF when none
};
IdsGroupName ids_find_group_name(const P25GroupAddress &group, u16 list, bool wildcard, char *buf,
                                 u32 size, u32 *len);

bool ids_key_name(u16 key_id, char *buf, u32 size, u32 *len);
// The key id as 5 decimal digits, or the key's name (at most 12 characters); out holds 13.
void ids_key_label(u16 key_id, char *out, u32 *len);
bool ids_text_address_name(const char *text, u16 channel, char *buf, u32 size, u32 *len);
// The alias of an address text: among the alias records whose fields are base (key), base + 1
// (the address text) and base + 2 (name index into the text table), the first whose key is key
// and whose address equals the given one (length characters).
bool ids_address_alias(u32 base, u16 key, const char *address, u32 length, char *buf, u32 size,
                       u32 *len);
bool ids_unit_alias(const P25Address &address, u16 network, char *buf, u32 size, u32 *len);
// Copies the stored name of an identity of a network into text (at most max - 1 characters and
// a NUL) and answers 1; 0 and an empty text when there is none.
u32 ids_lookup_name(u32 value, u16 network, char *text, u32 max, u32 reserved_a, u32 reserved_b);

// The history.
void ids_set_history_enabled(u8 flag);
u8 ids_history_enabled(void);
void ids_note_received_id(u32 unit_id);
void ids_history_add(u8 kind, const P25Address &address, u16 name_index);
// The pending history request of the P25 services: (unit id, a, b).
using IdsHistoryRequestFn = void (*)(u32 unit_id, u32 a, u32 b);
void ids_set_history_request(IdsHistoryRequestFn request);
u32 ids_note_and_finish(u32 unit_id, u32 a, u32 b);
u8 ids_history_shown(void);
void ids_set_history_shown(u8 value);  // posted to the PERS task
// The receive-audio gate's client (called in the CP task): the ID history view is shown while the
// gate lets a call's audio through (state 1) and hidden when it closes.
void ids_history_gate_client(const u32 *state);
void ids_history_reset(void);
u16 ids_history_count(void);
// The slot of the newest entry (0 to 19; an add advances it before writing, 19 wraps to 0) and
// the entry of a slot (null above 19), for the list that shows the ring.
u16 ids_history_newest(void);
const IdHistoryEntry *ids_history_slot(u16 slot);
// Entry by age (0 the newest); null beyond the count.
const IdHistoryEntry *ids_history_entry(u32 age);
