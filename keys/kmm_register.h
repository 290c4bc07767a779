// keys/kmm_register.h: registration with the key management facility and the message keys of
// the IP session.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

struct KeyRecord;

// Whether a received message of this id may come with (or without) the message key the
// transport decrypted it with.
bool kmm_check_rx_message_key(u8 message_id, const KeyRecord *key);
// The message key an outgoing message of this id is sent with (null: none); false when the id
// needs one and none is available.
bool kmm_select_tx_message_key(u8 message_id, const KeyRecord **key);
// Prepares the registration state before a radio-initiated message of this id is built.
void kmm_registration_init(u8 message_id);
// Body builder of messages 35 and 37; ends with kmm_session_unsolicited_built.
void kmm_build_registration_body(void);
