// keys/kmm_tables.h: the tables by message id that the key-management session decides by:
// which received ids are taken in, which answer id a response carries, which responder handles a
// received id, which response kind the screening requires, which ids carry a message number and
// with which mode the transport sends an outgoing message; and the status codes of answers.
//
// Calls: any task (constant tables).
#pragma once
#include "platform/types.h"

// Status codes carried in answers.
enum : u8 {
    KMM_STATUS_DONE = 0,
    KMM_STATUS_NOT_PERFORMED = 1,
    KMM_STATUS_NO_KEY = 2,  // no key to authenticate the message with
    KMM_STATUS_ID_NOT_ACCEPTED = 3,
    KMM_STATUS_NO_ROOM = 5,
    KMM_STATUS_KEK_MISSING = 6,
    KMM_STATUS_MN_REFUSED = 7,
    KMM_STATUS_ALG_UNSUPPORTED = 9,
    KMM_STATUS_NO_SUID_NETWORK = 14,
    KMM_STATUS_NO_SUID = 15,
};

// Message ids the tables name.
enum : u8 {
    KMM_ID_CAPABILITIES = 1,
    KMM_ID_CHANGE_RSI = 3,
    KMM_ID_CHANGEOVER = 5,
    KMM_ID_DELAYED_ACK = 7,
    KMM_ID_DELETE_KEY = 8,
    KMM_ID_HELLO = 12,
    KMM_ID_INVENTORY = 13,
    KMM_ID_MODIFY_KEY = 19,
    KMM_ID_NAK = 22,
    KMM_ID_NO_SERVICE = 23,
    KMM_ID_REKEY_ACK = 29,
    KMM_ID_REKEY = 30,
    KMM_ID_SINGLE_KEY = 32,
    KMM_ID_ZEROIZE = 33,
    KMM_ID_REGISTRATION = 35,
    KMM_ID_REGISTRATION_RESPONSE = 36,
    KMM_ID_DEREGISTRATION = 37,
    KMM_ID_DEREGISTRATION_RESPONSE = 38,
    KMM_ID_UNABLE_TO_DECRYPT = 39,
    KMM_ID_SUID_KEY_LOAD = 40,
    KMM_ID_SUID_KEY_LOAD_ANSWER = 41,
    KMM_ID_SUID_KEY_DELETE = 42,
    KMM_ID_SUID_KEY_DELETE_ANSWER = 43,
    KMM_ID_SESSION_CONTROL = 49,
    KMM_ID_INHIBIT = 160,
    KMM_ID_CONFIG_LOAD = 253,
};

// How the session takes a received id in after the header, message-key and trailer checks.
enum : u8 {
    KMM_SCREEN_PROCESS = 0,      // to authentication and the responder
    KMM_SCREEN_REFUSE = 1,       // refused with KMM_STATUS_ID_NOT_ACCEPTED
    KMM_SCREEN_SINGLE_KEY = 2,   // message 32: its own screening first
};
u8 kmm_screen_id(u8 message_id);

// The answer id written into a response's header (0 for ids without one).
u8 kmm_answer_id(u8 received_id);

// The responder of a received id (null for ids without one). A responder reads the body from
// kmm_session_rx_body(), writes the answer body into kmm_session_tx_body() and ends with
// kmm_session_procedure_done(status, aux_status).
using KmmResponder = void (*)(void);
KmmResponder kmm_responder(u8 received_id);

// The send mode handed to the transport with an outgoing message: 3 or 0.
u8 kmm_send_mode(u8 outgoing_id);

// The response kind the screening requires of a received id on a transport kind: 0x80, 0x00, or
// KMM_RESPONSE_ANY when the id is not restricted.
constexpr u8 KMM_RESPONSE_ANY = 0xFF;
u8 kmm_required_response_kind(u8 message_id, u8 transport_kind);

// The id half of the message-number rule, for a remote transport: every id but 7, 12, 23, 40 to
// 43 and 49; 35, 37 and 39 only while a traffic key is stored.
bool kmm_id_requires_message_number(u8 message_id);
// Ids that carry no message number and arrive over a remote transport protected by a MAC or a
// message key (the SUID key load and delete); one with neither is refused with an answer.
bool kmm_id_requires_mac(u8 message_id);
