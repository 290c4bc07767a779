// keys/kmm_transport.h: the transport key-management messages travel on (one at a time): the
// key-fill device link, the P25 data SAPs 40 and 41, or an IP session with the key management
// facility over the network or on the local interface; and the per-id message-number rule, which
// depends on it.
//
// Calls: the PERS task.
#pragma once
#include "BaseLibrary/bytebuffer.h"
#include "platform/types.h"

struct KeyRecord;

enum : u8 {
    KMM_TRANSPORT_NONE = 0,
    KMM_TRANSPORT_KFD = 1,      // key-fill device link
    KMM_TRANSPORT_SAP = 2,      // P25 data SAPs 40 and 41
    KMM_TRANSPORT_KMF_NET = 3,  // KMF IP session over the network
    KMM_TRANSPORT_KMF_LOCAL = 4,  // KMF IP session on the local interface
    KMM_TRANSPORT_FOREIGN = 0xFF,  // arrival only: a carrier that is not the current kind
};

// Opens the SAP transport (mode 2: the clients of SAPs 40 and 41, both or neither) or the network
// IP session (mode 3); nonzero when opened.
u8 kmm_transport_open(u8 mode, u16 network_index);
// Starts the local IP session (requested sub-kind 4).
u8 kmm_open_local_transport(void);
// Builds the SUID table and opens the key-fill device link (kind 1); a link already open is
// recorded and the kind stays.
void kmm_open_kfd_link(void);
// Closes the current transport (the key-fill link stays open); kind 0.
void kmm_transport_close(void);
// The IP session reports itself up (nonzero: registration is asked for) or down (the bearer is
// told it closed).
void kmm_transport_on_ip_session(u8 up);

// The KMF IP session lives in the network layer above: the wiring fills these at start. ip_open
// opens the session for a network index (KMM_TRANSPORT_LOCAL_INTERFACE: the local interface)
// whose events reach kmm_transport_on_ip_session, _on_sent, _on_receive and _on_undecryptable in
// the PERS task, and answers nonzero when the opening started; ip_close closes it. Unset, an IP
// session cannot be opened (recorded).
// The SAP transport's clients belong to the packet-data layer too: sap_open registers the client
// of one SAP (40 or 41) whose events reach kmm_transport_on_sent and kmm_transport_on_receive in
// the PERS task, nonzero when registered; sap_close ends it. Unset, the SAP transport cannot be
// opened (recorded).
struct KmmNetOps {
    u32 (*ip_open)(u16 network_index);
    void (*ip_close)(void);
    u32 (*sap_open)(u32 sap);
    void (*sap_close)(u32 sap);
};
constexpr u32 KMM_SAP_FIRST = 40;   // P25 data SAPs of the SAP transport
constexpr u32 KMM_SAP_SECOND = 41;
void kmm_transport_set_net_ops(const KmmNetOps *ops);  // null: none
constexpr u16 KMM_TRANSPORT_LOCAL_INTERFACE = 0xFFFF;

// The current kind: the transport a received message arrived on.
u8 kmm_transport_kind(void);
// 1 for the key-fill link and the local IP session once up: for a received message the transport
// it arrived on, for a radio-initiated one the current kind.
u8 kmm_transport_is_local(void);
// The kind that rule reads: the received message's arrival (0xFF another carrier's), else the
// current kind.
u8 kmm_transport_arrival_kind(void);
// 1 when the id carries a message number on the current transport (0 on local ones).
u8 kmm_requires_message_number(u8 message_id);

// The carriers: the key-fill device link (kind 1), the SAP clients (2) and the KMF IP session (3
// and 4) register how a message goes out on them and how a received one is handed back. A
// carrier copies what it sends; the message stays the session's.
struct KmmCarrier {
    void (*send)(ByteBuffer *message, u8 mode, u32 peer_rsi, u32 link_address, const KeyRecord *key);
    void (*release)(ByteBuffer *message, u8 status);
};
void kmm_transport_set_carrier(u8 kind, const KmmCarrier *carrier);  // null: none

// Sends an outgoing message on the current kind's carrier (mode: 3 or 0, for the SAP carrier).
void kmm_transport_send(ByteBuffer *message, u8 mode, u32 peer_rsi, u32 link_address,
                        const KeyRecord *key);
// Hands a received message back to its carrier (status 0 handled, 1 refused).
void kmm_transport_release(ByteBuffer *message, u8 status);
// The carriers' events: a message sent, a message received (with the link address of its
// sender and the key it was decrypted with, or null).
void kmm_transport_on_sent(ByteBuffer *message, u32 argument);
// kmm_transport_on_receive serves the SAP clients and the IP session (the current kind; while the
// key-fill link is the kind, a message from another carrier counts as remote),
// kmm_transport_on_kfd_receive the key-fill link.
void kmm_transport_on_receive(ByteBuffer *message, u32 link_address, const KeyRecord *key);
void kmm_transport_on_kfd_receive(ByteBuffer *message, u32 link_address, const KeyRecord *key);

// A message received over the IP session failed to decrypt: message 39 is queued.
void kmm_transport_on_undecryptable(u16 key_id, u8 algid, u8 status);

// Message 32's own screening, in place of the ordinary acceptance: its decryption instruction,
// key length and algorithm, then its one key item into working slot 5001; the session goes on
// once the item is done. Its responder (kmm_handle_message_32) answers with the item's status.
void kmm_screen_message_32(void);
// Body builder of message 39 (registration flags, 0, algorithm, key id, status); ends with
// kmm_session_unsolicited_built.
void kmm_build_unable_to_decrypt(u16 key_id, u8 algid, u8 status);

// For tests: kind none, message 32 idle.
void kmm_transport_reset_for_tests(void);

enum : s32 {
    KMM_TRANSPORT_EVLOG_NO_CARRIER = 8217,   // a send or release without carrier (kind, 0)
    KMM_TRANSPORT_EVLOG_REFUSED = 8218,      // a received message the queue refused (kind, 0)
    KMM_TRANSPORT_EVLOG_SEND_FAILED = 8275,  // the carrier could not send a message (kind, status)
    KMM_TRANSPORT_EVLOG_M32_STATE = 8276,    // message 32 handled out of order (state, step)
    KMM_TRANSPORT_EVLOG_KFD_OPEN = 8277,     // the key-fill link was open already (kind, 0)
    KMM_TRANSPORT_EVLOG_MODE = 8170,         // an open of an unknown mode (mode, network index)
    KMM_TRANSPORT_EVLOG_NO_NET = 8171,       // an IP session without the network's operations
                                             // (network index, 0)
    KMM_TRANSPORT_EVLOG_SAP_OPEN = 8172,     // a SAP client could not be registered (SAP,
                                             // network index)
};
