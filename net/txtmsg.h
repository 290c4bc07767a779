// net/txtmsg.h: the two lists of short text messages that survive a restart: the received list
// (30 records, NV item 83) and the sent list (10 records, NV item 84).
//
// Each list is an array of 180-byte records in its NV item's image (big-endian fields), in list
// order, with a message id per record that exists only in memory: ids are given again from 1 at
// every start. The first record whose text starts with 0 ends a list when it is loaded, so no
// record is ever stored without text. Read records of the received list form its prefix, oldest
// first; unread ones follow in the order they arrived.
//
// Every change announces itself to the PERS task (0x2C5A received, 0x2C5B sent, then the counts
// 0x1D7C). The items are written only on a change, at most once a minute each (a change inside
// the minute is held and written when the minute is over), and at power-down through the deferred
// writers' flush.
//
// Calls: the PERS task; the posting operations from any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u16 TXTMSG_RECEIVED_CAPACITY = 30;
constexpr u16 TXTMSG_SENT_CAPACITY = 10;
constexpr u32 TXTMSG_NAME_MAX = 160;  // a record's text bytes
constexpr u32 TXTMSG_RECORD_BYTES = 180;
constexpr u32 TXTMSG_NV_RECEIVED = 83;  // 5400 bytes
constexpr u32 TXTMSG_NV_SENT = 84;      // 1800 bytes
constexpr u32 TXTMSG_GROUP_ID_FIRST = 0xFEF000;  // destinations from here on are groups
constexpr u16 TXTMSG_NO_ID = 0xFFFF;             // "none or several" in the announcements

constexpr MessageId TXTMSG_MSG_RECEIVED_CHANGED = 0x2C5A;
constexpr MessageId TXTMSG_MSG_SENT_CHANGED = 0x2C5B;

// A record's layout (offsets inside its 180 bytes).
namespace txtmsg_rec {
constexpr u32 TEXT = 0;      // 160 bytes, zero-padded; a first byte 0 marks an empty record
constexpr u32 LENGTH = 160;  // u32
constexpr u32 TIME = 164;    // u32: reception (received) or delivery result (sent), seconds
constexpr u32 DESTINATION = 168;  // u32; a sent record's result value once it came
constexpr u32 SOURCE = 172;       // u32
constexpr u32 FIELD = 176;        // u16: received the channel; sent the value, then the status
constexpr u32 FLAGS = 178;        // u8
constexpr u8 FLAG_GROUP = 0x01;
constexpr u8 FLAG_RESULT = 0x10;  // sent: the delivery result came
constexpr u8 FLAG_READ = 0x04;    // received
constexpr u8 FLAG_MARKED = 0x20;  // received
static_assert(FLAGS + 2 == TXTMSG_RECORD_BYTES);
}  // namespace txtmsg_rec

enum : u32 { TXTMSG_LIST_RECEIVED = 0, TXTMSG_LIST_SENT = 1 };

// What the details need of the identity services (wired at start; unset: names stay empty).
struct TxtmsgNames {
    // The display name of a unit on the network of a channel; answers its length.
    u32 (*unit_name)(u32 unit, u16 channel, char *text, u32 size);
};
void txtmsg_set_names(const TxtmsgNames &names);

// Start: loads both lists from their NV items (a list whose item holds its default is empty).
void txtmsg_init(void);

// From any task: the message is added to the received list in the PERS task, which frees text
// (heap, taken over) and, unless the configuration suppresses it, sends its details (kind 0).
void txtmsg_post_received(char *text, u32 length, u32 source, u32 destination, u8 group, u32 time,
                          u16 channel);
// Appends a sent record and answers its id (0 for a record it cannot store: an empty text).
u16 txtmsg_add_sent(const u8 *text, u32 length, u32 destination, u32 source, u8 group, u16 value);
// From any task: records the delivery result of a sent message (an id not listed is ignored).
void txtmsg_post_sent_status(u16 id, u16 status, u32 value);

u16 txtmsg_received_count(void);
u16 txtmsg_sent_count(void);
u16 txtmsg_received_unread_count(void);
u16 txtmsg_sent_pending_count(void);
// Received records neither read nor marked; *id (optional) the newest such record's id.
u16 txtmsg_newest_unseen(u16 *id);

// One record's fields (each out-parameter optional; the text is zero-filled first and receives at
// most size - 1 characters). 0 for an index at or past the count (the out-parameters 0, the u16
// field 0xFFFF), else 1. flag: the read flag (received) or the result flag (sent).
u32 txtmsg_read_received(u16 index, u32 size, char *text, u32 *length, u32 *source,
                         u32 *destination, u8 *group, u8 *flag, u16 *field, u32 *time, u16 *id);
u32 txtmsg_read_sent(u16 index, u32 size, char *text, u32 *length, u32 *source, u32 *destination,
                     u8 *group, u8 *flag, u16 *field, u32 *time, u16 *id);

u32 txtmsg_received_index(u16 id, u16 *index);
u32 txtmsg_sent_index(u16 id, u16 *index);
u32 txtmsg_delete_received(u16 id);
u32 txtmsg_delete_sent(u16 id);
void txtmsg_clear_received(void);
void txtmsg_clear_sent(void);
// Moves a received message behind the read ones older than it (or to the front) and marks it.
void txtmsg_mark_read(u16 id);
void txtmsg_set_received_flags(u16 id, u8 bits);
void txtmsg_mark_received(u16 id);

void txtmsg_post_counts(u32 list, u16 id);  // 0x1D7C
void txtmsg_post_all_counts(void);          // 0x1D7C for both lists, id 0xFFFF
// 0x1D5C with one message's details; 0 when the id is not listed.
u32 txtmsg_post_details(u32 kind, u16 id);
// One UI request 0x1D67; the answer, where one is due, is 0x1D68.
void txtmsg_handle_ui_request(const TaskMessage *request);

// Writes what the lists still hold back (the power-down flush).
void txtmsg_flush(void);

enum : s32 {
    TXTMSG_EVLOG_TEXT_CUT = 12411,  // a received or sent text cut to 160 bytes (stored, given)
};

// For tests: both lists empty, nothing held, no names wired.
void txtmsg_reset_for_tests(void);
