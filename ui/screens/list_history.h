// ui/screens/list_history.h: the two lists of identities the radio collected at run time.
//
// - Kind 34, the ring of the last 20 call identities, newest first. The ring is the identity
//   service's: 20 slots, the newest slot and a count; an add advances the newest slot before it
//   writes (19 wraps to 0), so until the ring wraps the entries occupy slots 1..count, and once it
//   has wrapped the oldest is the slot after the newest. The list reads the ring through the
//   source the radio services register at start (none registered: an empty ring). The row shows
//   the identity's programmed name when its name node is a list item of type '!' or '6', else
//   "ID: " and the unit id. Picking a row posts 0x2804 with its address to the PERS task.
// - Kind 48, the rows of the SUID table, "SUID: " and the first four octets of the SUID as a
//   big-endian number (WACN and system id). It rebuilds itself on 0x2C46, the table's change
//   notice; the list-view service opens it without wrap.
//
// Both read their table when they are built: the history list does not follow later additions
// until it is opened again. A slot above 19 or a SUID row above 20 cannot arise from the tables
// and stops the system.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "keys/kmm_suid.h"
#include "runtime/message.h"
#include "ui/screens/list_ids.h"
#include "ui/screens/list_view.h"

constexpr u16 ID_HISTORY_SLOTS = 20;
constexpr u8 ID_HISTORY_NAMED_TYPE_A = '!';  // name-node item types whose name is shown
constexpr u8 ID_HISTORY_NAMED_TYPE_B = '6';
constexpr MessageId ID_HISTORY_MSG_SELECT = 0x2804;  // 36 bytes to PERS
constexpr MessageId SUID_LIST_MSG_CHANGED = KMM_SUID_MSG_CHANGED;  // the SUID table changed
constexpr u8 SUID_LIST_ITEM_TYPE = 53;
constexpr u32 SUID_LIST_NUMBER_FIELD = 11;  // the printed number's room, terminator included
constexpr u32 SUID_LIST_TEXT_MAX = 17;      // "SUID: " and the number, terminator included

enum : s32 {
    LIST_HISTORY_EVLOG_EMPTY_NAME = 6964,  // a name node whose name is empty (node, slot)
    LIST_HISTORY_EVLOG_CURSOR = 6965,      // a cursor above 0xFFFF set: its low 16 bits kept
};

// One slot of the ring as the list reads it.
struct IdHistoryRow {
    u8 item_type;
    u32 unit_id;
    u16 system_id;
    u32 wacn;
    u16 name_node;  // the list item with the identity's programmed name, 0 when none
};

// The identity service's ring, registered once at start.
struct IdHistorySource {
    u16 (*newest)(void);
    u16 (*count)(void);
    // The slot's row (slot 0..19); false when the ring holds none there.
    bool (*slot)(u16 slot, IdHistoryRow *row);
};
void id_history_set_source(const IdHistorySource *source);

// Kind 34.
struct IdHistoryList {
    u16 cursor;  // a slot
    u16 first;   // the newest slot
    u16 last;    // the oldest slot
    u16 count;   // the ring's count when built
};
IdHistoryList *id_history_create(void);
bool id_history_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                          u8 *is_first, u8 *is_last, u32 *entry_id);
ListUnitAddress id_history_address(const void *provider);
void id_history_select(u8 slot, u8 node, u8 sub);
extern const ListProvider ID_HISTORY_OPS;

// Kind 48.
struct SuidList {
    u16 cursor;  // 1..n
    u16 first;   // 1
    u16 last;    // n
};
SuidList *suid_list_create(void);
bool suid_list_on_message(const TaskMessage *message, void **object);
bool suid_list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                         u8 *is_first, u8 *is_last, u32 *entry_id);
extern const ListProvider SUID_LIST_OPS;
