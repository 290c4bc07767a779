// keys/kmm_register.h: registration with the key management facility (radio-initiated messages
// 0x25 and 0x23, switched per KMF profile) and the message keys: whether a received message came
// with an acceptable key and which key protects each outgoing one.
//
// A message arriving on a remote transport (the SAPs or the network IP session) needs its key,
// except for the ids that travel in clear; ids 0x28 and 0x2A travel in clear on a remote
// transport only with a MAC (which the MAC check verifies). The local exemption holds for the
// transport the message arrived on once it is up: the key-fill link or the local IP session.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

struct ByteBuffer;
struct KeyRecord;

// Configuration (database 1), instance = KMF profile: 16-bit switches, 0 off.
constexpr u32 KMM_FIELD_REGISTRATION = 0x1E908;
constexpr u32 KMM_FIELD_DEREGISTRATION = 0x1E909;
constexpr u16 KMM_PROFILE_NONE = 0xFFFF;
constexpr u8 KMM_REG_FLAG_NO_KEK = 0x40;

// Loads the two switches of a KMF profile; KMM_PROFILE_NONE clears them.
void kmm_load_registration_settings(u16 profile);
// out[0] the deregistration switch, out[1] the registration switch.
void kmm_get_registration_settings(u16 *out);
// Queues message 0x25 when registration is switched on.
void kmm_request_registration(void);
// 1 when deregistration is switched on (message 0x23 was queued, or refused and recorded).
u8 kmm_request_deregistration(void);

// Whether a received message of this id may come with (or without) the message key the
// transport decrypted it with.
bool kmm_check_rx_message_key(u8 message_id, const KeyRecord *key);
// The message key an outgoing message of this id is sent with (null: none); false when the id
// needs one and none is available.
bool kmm_select_tx_message_key(u8 message_id, const KeyRecord **key);
// Prepares the registration state before a radio-initiated message of this id is built.
void kmm_registration_init(u8 message_id);
// Writes the registration flags byte (0x00, or 0x40 when no key-encryption key is stored).
void kmm_write_registration_flags(ByteBuffer *cursor);
// Body builder of messages 0x23 and 0x25: flags, KMF RSI; ends with kmm_session_unsolicited_built.
void kmm_build_registration_body(void);

// For tests: the message keys cleared.
void kmm_register_reset_for_tests(void);

enum : s32 {
    KMM_REG_EVLOG_REFUSED = 8241,  // a registration job the queue refused (id, 0)
    KMM_REG_EVLOG_WRITE = 8242,    // a short write of the registration body (step, 0)
};
