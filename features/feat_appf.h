// features/feat_appf.h: how radio features reach call control and the PERS task in one way: the
// CP operation requests (each held in a slot of the operation registry, features/feat_opreg.h,
// until call control answers), the registry's callbacks, the relays of CP notifications 0x0C33,
// 0x0C34 and 0x0C0D, the user requests (a key, list or serial selection resolved to a configured
// entry: message 0x2800 to the PERS task, or the entry notice 0x1CA9 to the requester), and the
// table of 100 remembered entries (NV item 105) that maps a key or list slot to the entry last
// chosen for it.
//
// Calls: the PERS task only.
#pragma once
#include "features/feat_opreg.h"
#include "platform/types.h"
#include "runtime/message.h"

// CP operation requests (heap-built, kind 0x7E, host order). Bytes 8 to 15 are the registry's
// header: the caller's value, then a word whose top byte is the registry slot and whose next byte
// holds the flags (bit 7 flag c, bit 6 flag d or the emergency state, bits 2 to 5 the operation
// type). Call control reads them as its transmission record (callctl/sess_mode.h).
struct CpOpRequest {
    TaskMessage head;
    u32 value;  // 8
    u32 word;   // 12: slot << 24 | flags << 16
    u8 data[40];  // 16: 0 (0x1804), 24 (0x1809), 40 (0x180A) or 20 (0x180B) bytes
};
constexpr MessageId FEAT_CP_OP_TX = 0x1804;       // 16 bytes, type 4
constexpr MessageId FEAT_CP_OP_SIGNAL = 0x1809;   // 40 bytes, type 2
constexpr MessageId FEAT_CP_OP_REQUEST = 0x180A;  // 56 bytes, type 3 (data word 0 == 1) or 2
constexpr MessageId FEAT_CP_OP_180B = 0x180B;     // 36 bytes, type 2
constexpr u32 FEAT_CP_OP_1809_DATA = 24;
constexpr u32 FEAT_CP_OP_180A_DATA = 40;
constexpr u32 FEAT_CP_OP_180B_DATA = 20;
inline u32 feat_cp_op_word(u32 slot, u32 flags) { return (slot & 0xFF) << 24 | (flags & 0xFF) << 16; }
inline u8 feat_cp_op_slot(u32 word) { return static_cast<u8>(word >> 24); }
inline u8 feat_cp_op_flags(u32 word) { return static_cast<u8>(word >> 16); }
inline u32 feat_cp_op_type(u32 word) { return (word >> 18) & 0xF; }

// Each builds its request, takes a registry slot for (owner, callbacks: kept until the slot is
// freed), stores the header and sends it. The slot, or FEAT_OPREG_NONE when all five are in use
// (nothing is sent; the request is refused). data: borrowed, the request's data length.
// Flag d: 0 takes the P25 emergency state for 0x1804, and for 0x1809 when the data's first word
// is nonzero.
u32 feat_post_cp_op_1804(u32 owner, const CpOpOps *callbacks, u8 c, u8 d, u32 value);
u32 feat_post_cp_op_1809(u32 owner, const CpOpOps *callbacks, u8 c, const u8 *data, u32 value,
                         u8 d);
u32 feat_post_cp_op_request(u32 owner, const CpOpOps *callbacks, u8 c, const u8 *data, u32 value,
                            u8 d);
// The same request with a block's bytes behind it (the framed data path takes a block's bytes
// from the request itself).
u32 feat_post_cp_op_request_carrying(u32 owner, const CpOpOps *callbacks, u8 c, const u8 *data,
                                     u32 value, u8 d, const u8 *carried, u16 carried_length);
u32 feat_post_cp_op_180b(u32 owner, const CpOpOps *callbacks, u8 c, const u8 *data, u32 value,
                         u8 d);

// The registry's callback table (given to feat_opreg_init by feat_appf_init).
u32 feat_opreg_data_access(void);
void feat_opreg_scan(void);
void feat_opreg_scan_notify(void);
u32 feat_opreg_cp_event_pending(void);

// What the radio services offer these helpers (system/ wires it; a null entry answers 0 or does
// nothing). data_access answers 0 (access now), 2 (wait: completion follows) or another value
// (refused); completion gets 0 for granted.
struct AppfServiceOps {
    u32 (*data_access)(void (*completion)(u32 result));
    void (*scan_request)(void);
    u32 (*cp_event_pending)(void);
    void (*end_pdata_wait)(u32 a);
    u32 (*emergency_on)(void);  // the P25 emergency mode
};
void feat_appf_set_service_ops(const AppfServiceOps *ops);

// The relays of CP notifications (PERS handler).
constexpr MessageId FEAT_APPF_MSG_CP_FLAG_ON = 0x2C35;   // to PERS, after 0x0C33
constexpr MessageId FEAT_APPF_MSG_CP_FLAG_OFF = 0x2C36;  // to PERS, after 0x0C34 and scan notify
void feat_appf_on_0c33(const TaskMessage *message);
void feat_appf_on_0c34(const TaskMessage *message);
void feat_appf_on_0c0d(const TaskMessage *message);
u8 feat_appf_get_word7(void);  // the CP flag 0x0C33 sets and 0x0C34 clears
// Set or clear bits of the appF state's two-bit mask (the receive hold uses mask 2).
void feat_appf_mask_set(u32 mask);
void feat_appf_mask_clear(u32 mask);
u32 feat_appf_mask(void);
// Start-up: clears the CP flag, initialises the registry with the table above, starts the PTT
// sources.
void feat_appf_init(void);

// User requests.
constexpr MessageId FEAT_MSG_ENTRY_NOTICE = 0x1CA9;  // 20 bytes, UI block
// 0x2800 (20 bytes, host order): requester node and sub-address at 8 and 9, entry at 12, flag at
// 16, byte d at 17, word e at 18.
void feat_post_user_request(u32 entry, u8 node, u8 sub, u8 d, u16 e, u32 flag);
void feat_post_entry_notice(u16 entry, u8 node, u8 sub);
// 1 when a request or notice was sent, else 0.
u32 feat_appf_set_request(u16 key, u16 list, u8 use_memory, u8 node, u8 sub);
// Key selections (messages of the radio state handler: list id u16 at 16, selector u16 at 18,
// requester node and sub-address at 8 and 9).
void feat_key_select(const TaskMessage *message, u16 key);
void feat_key_select_list(const TaskMessage *message, u16 key);
void feat_key_select_by_table(u8 node, u8 sub, u16 list, u16 key, u8 use_memory);
u32 feat_key_select_remembered(u8 node, u8 sub, u16 key);

// The remembered-entry table (NV item 105: u16 record count of database 1 record 8, then 100
// u16 entries: entry id in bits 0 to 14, bit 15 a list member, 0xFFFF none; big-endian).
constexpr u32 FEAT_RECENT_SLOTS = 100;
constexpr u32 FEAT_RECENT_NV_ITEM = 105;
constexpr u32 FEAT_RECENT_NV_BYTES = 202;
constexpr u16 FEAT_RECENT_NONE = 0xFFFF;
constexpr u16 FEAT_RECENT_MEMBER = 0x8000;
void feat_recent_load(u8 reset, u8 allow);
void feat_recent_store_entry(u16 entry);
void feat_recent_store_member(u16 member);
// 1 with the entry id and its member bit when the slot holds an entry.
u32 feat_recent_get(u32 slot, u16 *entry, u8 *is_member);

// The acknowledged-request sender (service kinds 33 and 34): stops the request it has pending
// (a selection request is coming).
void feat_appc_stop(void);
// An acknowledged request: (a, b) the requester; done hears (result words a and b, node, sub).
using FeatAppcDone = void (*)(u32 a, u32 b, u32 node, u32 sub);
void feat_appc_request(FeatAppcDone done, u8 a, u8 b, u16 c, u8 d, u8 e, u32 sixteen, u32 x,
                       u32 one);

// ---------------------------------------------------------------------------------------------
// For tests.
void feat_appf_reset_for_tests(void);
u16 feat_recent_pending_for_tests(void);
u8 feat_recent_enabled_for_tests(void);

// The user's toggle of the appF feature: its result for the programmed action.
u32 feat_appf_toggle(void);
