// keys/kmm_transport.h: the transport key-management messages travel on (one at a time): the
// key-fill device link, the P25 data SAPs 40 and 41, or an IP session with the key management
// facility over the network or on the local interface; and the per-id message-number rule, which
// depends on it.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

enum : u8 {
    KMM_TRANSPORT_NONE = 0,
    KMM_TRANSPORT_KFD = 1,      // key-fill device link
    KMM_TRANSPORT_SAP = 2,      // P25 data SAPs 40 and 41
    KMM_TRANSPORT_KMF_NET = 3,  // KMF IP session over the network
    KMM_TRANSPORT_KMF_LOCAL = 4,  // KMF IP session on the local interface
};

// Opens the SAP transport (mode 2) or the network IP session (mode 3); nonzero when opened.
u8 kmm_transport_open(u8 mode, u16 network_index);
// Starts the local IP session (requested sub-kind 4).
u8 kmm_open_local_transport(void);
// Opens the key-fill device link (kind 1).
void kmm_open_kfd_link(void);
// Closes the current transport (the key-fill link stays open); kind 0.
void kmm_transport_close(void);
// The IP session reports itself up (nonzero) or down.
void kmm_transport_on_ip_session(u8 up);

// The current kind: the transport a received message arrived on.
u8 kmm_transport_kind(void);
// 1 for the key-fill link and the local IP session, also while the latter is being opened.
u8 kmm_transport_is_local(void);
// 1 when the id carries a message number on the current transport (0 on local ones).
u8 kmm_requires_message_number(u8 message_id);
