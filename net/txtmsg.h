// net/txtmsg.h: the two lists of short text messages that survive a restart: the received list
// (30 records, NV item 83) and the sent list (10 records, NV item 84). The list screens read them
// through these readers.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u16 TXTMSG_RECEIVED_CAPACITY = 30;
constexpr u16 TXTMSG_SENT_CAPACITY = 10;
constexpr u32 TXTMSG_NAME_MAX = 160;  // a record's text bytes

u16 txtmsg_received_count(void);
u16 txtmsg_sent_count(void);

// One record's fields (each out-parameter optional; the text is zero-filled first and receives at
// most size - 1 characters). 0 for an index at or past the count (the out-parameters 0, the u16
// field 0xFFFF), else 1. flag: the read flag (received) or the result flag (sent).
u32 txtmsg_read_received(u16 index, u32 size, char *text, u32 *length, u32 *source,
                         u32 *destination, u8 *group, u8 *flag, u16 *field, u32 *time, u16 *id);
u32 txtmsg_read_sent(u16 index, u32 size, char *text, u32 *length, u32 *source, u32 *destination,
                     u8 *group, u8 *flag, u16 *field, u32 *time, u16 *id);
