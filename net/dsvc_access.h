// net/dsvc_access.h: the channel-access arbiter of the data services, by which clients (the
// control-channel hunt's background checks, the traffic-channel follow, the data clients) ask for
// the receiver with a priority. The arbiter runs in the PERS task and calls a client's callbacks
// there, through posted calls: granted, taken away by a higher priority, released.
//
// Calls: any task (the requests are posted).
#pragma once
#include "platform/types.h"

struct DsvcClient {
    void (*granted)(void);
    void (*taken_away)(void);
    void (*released)(void);
    u32 zero;
    u8 slot;  // the arbiter's index of the client, 0xFF while none
};

void dsvc_post_client_request(DsvcClient *client, u32 priority);
void dsvc_post_client_release(DsvcClient *client);
