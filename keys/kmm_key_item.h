// keys/kmm_key_item.h: the key item job. A key-delivering message (modify key 19, rekey 30, the
// single key 32) carries one key item per key; the job reads one item at the received body's read
// position, decrypts its key with the key-encryption key when there is one (a key cipher job on
// the DSP), checks it, and stores it in the key table, in working slot 5001, or erases the key
// the item names. One item at a time; the caller starts the next from the completion.
//
// Key item (big-endian): u8 format (bit 7 key-encryption key, else traffic key; bit 6 four more
// bytes follow the key; bit 5 erase; bits 0-4 name length), u16 storage location, u16 key id,
// the key (the request's length; encrypted unless the message delivered it in clear), the four
// bytes of bit 6, the name.
//
// A replacement stores the new key first and only then erases the old record, so a key that is
// refused (its keyset inactive, the check failed, the table full) leaves the old one in place.
//
// Statuses: 0 done; 1 failed (decryption, an unsupported key-encryption algorithm, no
// key-encryption key over a remote transport, a key above 32 bytes, the key check, the kind,
// the working slot); 2 nothing to erase, keyset or location 0, a location outside its keyset's
// class, keyset not active; 4 the unwrapped key's integrity value differs; 5 the store refused
// the key; 9 algorithm not available; a nonzero decryption-instruction status as it stands.
//
// Calls: the PERS task (the cipher job's completion comes back there).
#pragma once
#include "platform/types.h"

struct KeyRecord;

struct KmmKeyItemResult {
    u8 status;
    u16 key_id;
};
using KmmKeyItemDone = void (*)(const KmmKeyItemResult *result);

struct KmmKeyItemJob {
    const KeyRecord *kek;  // decrypts the key; null when the message names none
    u8 algid;              // of the delivered key
    u8 keyset;
    u8 key_length;         // bytes of key in the item
    u8 working_slot;       // 1: into working slot 5001; 0: into the key table
    KmmKeyItemDone done;   // called once per item in the PERS task
};

// Starts one item read from kmm_session_rx_body().
void kmm_process_key_item(const KmmKeyItemJob *job);
// True while an item runs (between its start and its completion).
bool kmm_key_item_running(void);
// For tests: back to idle (a running item's buffer wiped and freed).
void kmm_key_item_reset_for_tests(void);

enum : s32 {
    KMM_ITEM_EVLOG_NO_DONE = 8270,     // an item without completion (0, 0)
    KMM_ITEM_EVLOG_SHORT = 8271,       // the item read short (field, bytes read)
    KMM_ITEM_EVLOG_STALE = 8272,       // a cipher result for another buffer (status, 0)
    KMM_ITEM_EVLOG_REFUSED = 8273,     // a key not stored (status, storage location)
};
