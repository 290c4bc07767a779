// keys/kmm_modify_key.h: the procedures of the key-delivering messages modify key (19, one
// keyset) and rekey (30, several keysets), both answered by message 29: the acknowledged id, a
// count and one 4-byte status item (algorithm, key id, status) per key, in the order of the keys.
// The keys go one at a time through the key item job; the first nonzero item status becomes the
// auxiliary status of the procedure.
//
// Message 19's body: decryption instruction (with its extra byte over the key-fill link), keyset,
// algorithm, key length, count n, n key items. Message 30's: decryption instruction, count m, m
// keyset blocks of instruction byte f, keyset, algorithm, 3 bytes when f & 0x40, 5 when f & 0x20,
// f & 0x1F bytes, key length, count k, k key items.
//
// The responders kmm_handle_modify_key and kmm_handle_rekey are declared with the others in
// keys/kmm_responders.h.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// For tests: both procedures idle.
void kmm_modify_key_reset_for_tests(void);

enum : s32 {
    KMM_MODKEY_EVLOG_STATE = 8290,  // a step in a state it does not serve (state, which)
    KMM_MODKEY_EVLOG_SHORT = 8291,  // a body read or an answer written short (which, 0)
};
