// net/sndcp_provider.h: the SNDCP service provider's own operations beside the service interface
// (sndcp_s1.h): SNDCP's start-up, the validity of a client id, and the release of SNDCP's SAPs and
// channel-access registration once the last client has gone and no work is left.
//
// SNDCP's SAPs (6 control, 0 user data) and its registration with the packet-data channel access
// are opened by the first client's ConReq and stay open until the release finds no client, no
// context and no datagram; a later first client opens them again.
//
// Calls: sndcp_start and sndcp_release_if_idle in the PERS task; sndcp_client_valid from any task
// (it reads the client table without its lock, as the PERS task does).
#pragma once
#include "platform/types.h"

// Start-up (each time the P25 personality starts): every SNDCP part empty, the client table
// empty, the registration lock created. What an earlier start left is released first.
void sndcp_start(void);
// 1 when the id is at most 2 and a client holds its slot.
u32 sndcp_client_valid(u8 cl_id);
// Closes the SAPs, deregisters from the channel access and frees every SNDCP part when no client
// is registered, no context exists and no datagram is queued or being sent; otherwise nothing.
void sndcp_release_if_idle(void);

enum : s32 {
    SNDCP_S1_EVLOG_CON_LOCK = 213,  // ConReq's wait for the registration lock was broken (0, 0)
    SNDCP_S1_EVLOG_DIS_LOCK = 256,  // DisReq's wait for the registration lock was broken (id, 0)
};
