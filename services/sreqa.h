// services/sreqa.h: the service-request adapters' UI notices: the channel-entry name reports.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum SreqaEvlogLine : s32 {
    SREQA_EVLOG_SHORT = 2390,     // (message id, length): a name report shorter than 20 bytes
    SREQA_EVLOG_NO_ENTRY = 2391,  // (entry, 0): the entry is not in the configuration
};

// 0x2C00 (marked: entry in the low half of the u32 at 12, list byte at 16, mark flag at 17, entry
// byte at 18) and 0x2C03 (plain: entry u16 at 12, byte at 19); node and sub-address at 8 and 9.
// An entry of 0xFFFF sends nothing.
void sreqa_send_entry_names_marked(TaskMessage *message);
void sreqa_send_entry_names(TaskMessage *message);
