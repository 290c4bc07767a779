// net/sndcp_tx.h: SNDCP user-data transmission: the clear port, whose UDP datagrams (key
// management's own, which carry their own protection) go out unencrypted.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u16 SNDCP_CLEAR_PORT_AT_START = 64414;
// Stores the clear port (key management's transport tells it the port it uses).
void sndcp_set_clear_port(u16 port);

// True while the data path has a transmission in progress or queued.
bool sndcp_tx_busy(void);
// True while a send is outstanding on the LLC transmit slot.
bool sndcp_llc_outstanding(void);
