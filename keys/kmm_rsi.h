// keys/kmm_rsi.h: the radio's RSIs (radio set identities) and the message numbers of
// key-management messages: the own unit, group and KMF RSIs, the class of an RSI, the inbound and
// outbound message numbers of the own RSIs kept in NV items 7 to 9 and 11, the acceptance window
// of a received number, and the message-number field of a KMM.
//
// Stored where the configuration and the NV store keep them (nothing is cached here):
//   unit RSI    configuration field 0x1DF06 (7,654,321 when absent or database 1 is closed)
//   group RSI   NV item 7 bytes 0-3, its message number bytes 4-7 (both directions)
//   unit RSI's outbound number NV item 8, inbound number NV item 9
//   KMF RSI     NV item 10 (9,999,999 when it holds 0)
//   window      NV item 11 (1680 by default)
//
// Calls: the key-management code in the PERS task. kmm_write_rsi(1, ...) blocks the caller until
// the DATABASE task has applied the change (never from task 1).
#pragma once
#include "BaseLibrary/bytebuffer.h"
#include "platform/types.h"

// RSI classes, also the kind argument of the RSI operations.
enum : u8 {
    RSI_CLASS_INVALID = 0,
    RSI_CLASS_UNIT = 1,
    RSI_CLASS_GROUP = 2,
    RSI_CLASS_KMF = 3,
};

constexpr u32 RSI_UNIT_MAX = 9'999'998;
constexpr u32 RSI_KMF = 9'999'999;
constexpr u32 RSI_GROUP_MIN = 10'000'000;
constexpr u32 RSI_MAX = 0xFFFFFF;
constexpr u32 RSI_UNIT_DEFAULT = 7'654'321;
constexpr u32 CFG_FIELD_UNIT_RSI = 0x1DF06;

constexpr u32 NV_ITEM_GROUP_RSI = 7;     // u32 group RSI, u32 its message number
constexpr u32 NV_ITEM_MN_OUTBOUND = 8;   // u32
constexpr u32 NV_ITEM_MN_INBOUND = 9;    // u32
constexpr u32 NV_ITEM_KMF_RSI = 10;      // u32
constexpr u32 NV_ITEM_MN_WINDOW = 11;    // u16

// Message-number directions.
enum : u8 {
    MN_INBOUND = 0,
    MN_OUTBOUND = 1,
    MN_BOTH = 2,
};

// Event lines.
enum : s32 {
    KMM_RSI_EVLOG_KIND = 5801,       // an unknown RSI kind (kind, 0)
    KMM_RSI_EVLOG_DIRECTION = 5802,  // an unknown direction (direction, class)
    KMM_RSI_EVLOG_NO_SLOT = 5803,    // an RSI without a message-number slot (rsi, class)
    KMM_RSI_EVLOG_FIELD = 5804,      // a message-number field read or written short (format, n)
    KMM_RSI_EVLOG_DB_UPDATE = 5805,  // the unit RSI could not be written (status, 0)
};

u32 kmm_read_rsi(u8 kind);
// false when the value could not be stored (recorded for the unit RSI; the NV store not loaded).
bool kmm_write_rsi(u8 kind, u32 value);
u8 kmm_classify_rsi(u32 rsi);
u8 kmm_rsi_is_broadcast(u32 rsi);

u32 kmm_read_message_number(u32 rsi, u8 direction);
void kmm_store_message_number(u32 rsi, u8 direction, u32 value);
// For the radio-initiated ids 35, 37 and 39: the next outbound number (stored), true.
bool kmm_next_tx_message_number(u8 message_id, u32 *mn);
// The window check of a received number (rsi: the received destination; format: the received
// format byte, whose bits 6-7 give the response kind and bits 4-5 the field's width). The number
// is accepted when it lies less than the window (NV item 11, at most half the field's range)
// ahead of the last accepted one, counted modulo the field's range; an accepted number is stored
// as the new inbound number. A format without a number field is refused and recorded.
bool kmm_check_rx_message_number(u8 message_id, u32 rsi, u32 mn, u8 format);
u16 kmm_read_mn_window(void);
bool kmm_write_mn_window(u16 window);  // false when the NV store is not loaded

// The message-number field at the cursor, sized by format & 0x30. A field cut short by the end
// of the data reads as 0.
u32 kmm_read_message_number_field(ByteBuffer *cursor, u8 format);
void kmm_write_message_number(ByteBuffer *cursor, u8 format, u32 mn);
// Bytes of the field for format & 0x30: 0, 1, 2 or 4.
u32 kmm_message_number_bytes(u8 format);
