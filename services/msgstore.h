// services/msgstore.h: the message store, shared by its writers (the status and text message
// services), its lists (list kinds 40, 53 and 54) and the interfaces that read its current text.
//
// Twenty slots of received and sent status and text messages. Three views list them, newest
// first: view 0 every message, view 1 the received ones, view 2 the sent ones. View 0 always
// has at least one row (an empty store shows one row without slot). On every change the store
// posts 0x2C4B (view 0) and 0x2C4C (views 1 and 2) to the PERS task, whose open lists refresh.
//
// Calls: the PERS task only (the store is not locked).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 MSGSTORE_SLOTS = 20;
constexpr u32 MSGSTORE_TEXT_MAX = 160;   // octets of a message text
constexpr u8 MSGSTORE_NO_SLOT = 255;     // a row without slot
constexpr u32 MSGSTORE_UNIT_MAX = 0xFFFFFE;  // the highest unit id a message may be addressed to

constexpr MessageId MSGSTORE_MSG_VIEW0_CHANGED = 0x2C4B;  // 12 bytes, byte 8 0
constexpr MessageId MSGSTORE_MSG_VIEWS_CHANGED = 0x2C4C;  // 12 bytes, byte 8 0

// What a slot holds.
enum class MsgKind : u8 { STATUS = 1, TEXT = 2 };
enum class MsgDirection : u8 { RECEIVED = 0, SENT = 1 };

// The list icons of the rows.
constexpr u8 MSGSTORE_ICON_RECEIVED = 1;
constexpr u8 MSGSTORE_ICON_UNREAD = 2;
constexpr u8 MSGSTORE_ICON_SENT = 3;

struct MsgEntry {
    MsgKind kind;
    MsgDirection direction;
    u32 address;  // the other party's unit id
    u16 status;   // the status code (status messages)
    u8 length;    // text octets (text messages), at most MSGSTORE_TEXT_MAX
    const char *text;
};

// The destination check's answers.
constexpr u32 MSGSTORE_DEST_OK = 0;
constexpr u32 MSGSTORE_DEST_BAD_UNIT = 2;   // 0, above MSGSTORE_UNIT_MAX, or the radio's own
constexpr u32 MSGSTORE_DEST_NO_ALIAS = 3;   // an alias that does not resolve
constexpr u32 MSGSTORE_DEST_BAD_KIND = 5;   // a destination kind other than a unit
constexpr u32 MSGSTORE_DEST_UNIT = 9;       // the one destination kind: a unit

// Empties the store (every slot free, no current text); the last step of the CP task's start.
void msgstore_init(void);

// Stores a message in the free slot, or over the oldest one when all 20 are taken; a received
// text starts unread. Answers the slot, or MSGSTORE_NO_SLOT for a message it refuses (a text
// above MSGSTORE_TEXT_MAX or without text). Posts both change notifications.
u8 msgstore_add(const MsgEntry &entry);
// Frees a slot (no change for a free or unknown one); posts the notifications on a change.
void msgstore_remove(u8 slot);
// Marks a received text read; posts the notifications on a change.
void msgstore_mark_read(u8 slot);
// 1 while a received text is unread.
u8 msgstore_unread(void);

// Row counts of views 0, 1 and 2; view 0 answers at least 1.
u16 msgstore_view_count(void);
u16 msgstore_view1_count(void);
u16 msgstore_view2_count(void);
// Describes a row of a view: the slot (MSGSTORE_NO_SLOT for a row without one). Each output that
// is given is filled: the row text ("<unit> <text>" or "<unit> Status <code>", terminated, at most
// size - 1 characters), its length, the icon and the slot's unit address; zeros for a row without
// slot.
u8 msgstore_view_row(u16 row, u32 size, char *text, u8 *length, u8 *item_type, u32 *value);
u8 msgstore_view1_row(u16 row, u32 size, char *text, u8 *length, u8 *item_type, u32 *value);
u8 msgstore_view2_row(u16 row, u32 size, char *text, u8 *length, u8 *item_type, u32 *value);

// Whether a message can be addressed to a destination: kind MSGSTORE_DEST_UNIT with a unit id,
// or with an alias text (non-null) that names a unit; *unit_out takes the unit on success.
u32 msgstore_check_destination(u32 kind, u32 unit, const char *alias, u32 *unit_out);

// The store's current text: the newest received text message's, terminated; null when none.
const char *msgstore_get_flag13(void);
