// net/sndcp_tx.h: SNDCP user-data transmission: the clear port, whose UDP datagrams (key
// management's own, which carry their own protection) go out unencrypted.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u16 SNDCP_CLEAR_PORT_AT_START = 64414;
// Stores the clear port (key management's transport tells it the port it uses).
void sndcp_set_clear_port(u16 port);
