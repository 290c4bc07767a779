// keys/kmm_responders.h: the responders of received key-management messages, one per message id
// (keys/kmm_tables.cpp maps ids to them). Each reads the body from kmm_session_rx_body(), writes
// the answer body into kmm_session_tx_body() and ends with kmm_session_procedure_done(status,
// aux_status).
//
// Calls: the key-management session in the PERS task.
#pragma once
#include "platform/types.h"

void kmm_handle_capabilities(void);            // 1, answered by 2
void kmm_handle_change_rsi(void);              // 3, answered by 4
void kmm_handle_message_5(void);               // 5 (changeover), answered by 6
void kmm_handle_delete_key(void);              // 8, answered by 9
void kmm_handle_hello(void);                   // 12
void kmm_handle_inventory(void);               // 13, answered by 14
void kmm_handle_modify_key(void);              // 19, answered by 29
void kmm_handle_nak(void);                     // 22
void kmm_finish_procedure_ok(void);            // 23
void kmm_handle_rekey(void);                   // 30, answered by 29
void kmm_handle_message_32(void);              // 32, answered by 29
void kmm_handle_zeroize(void);                 // 33, answered by 34
void kmm_handle_registration_response(void);   // 36 and 38
void kmm_handle_suid_key(void);                // 40 and 42, answered by 41 and 43
void kmm_handle_session_control(void);         // 49
void kmm_handle_config_load(void);             // 253, answered by 252

struct ByteBuffer;
struct KeyRecord;
// The inventory's lists (answer 14): the keysets of a state (u16 n, ids); the key groups of a
// state (u16 g; per keyset with DES keys, then per keyset with AES-256 keys: keyset, algorithm,
// u8 k, k key ids); one group; the key items of state 1 paged by the request's u24 marker and u16
// maximum (u24 next marker, u16 n, n x keyset, u16 storage location, algorithm, u16 key id).
void kmm_write_keyset_list(ByteBuffer *cursor, u32 state);
void kmm_write_key_groups(ByteBuffer *cursor, u32 state);
void kmm_write_key_group(ByteBuffer *cursor, u8 keyset, u32 state, u8 algorithm);
void kmm_write_active_key_items(ByteBuffer *request, ByteBuffer *cursor);
// One changeover entry: reads it, acts and writes the answer's entry; its status (0 done, 1
// refused, 2 a keyset not in the table).
u8 kmm_changeover_entry(ByteBuffer *in, ByteBuffer *out);
// Reads the header of a key item and copies the key-encryption key it names into working slot
// 5004 (*kek_out; null when none is named or found).
void kmm_read_key_item_header(ByteBuffer *in, u8 has_extended_format, const KeyRecord **kek_out);
// The last key item's status: 0 good, 1 format bit 6 set, 6 the key-encryption key is missing.
u8 kmm_key_item_status(void);

enum : s32 {
    KMM_RESP_EVLOG_WRITE = 8250,   // a short write of an answer body (bytes, 0)
    KMM_RESP_EVLOG_SHORT = 8251,   // a request body read short (id, entry)
    KMM_RESP_EVLOG_CAPPED = 8252,  // more entries than the answer holds (asked, handled)
    KMM_RESP_EVLOG_STORE = 8080,   // a configuration load not stored (KMF RSI ok, window ok)
    KMM_RESP_EVLOG_NO_UNIT_RSI = 8050,  // an inventory of RSIs without an own unit RSI (0, 0)
};
