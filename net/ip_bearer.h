// net/ip_bearer.h: the five operations every IP bearer provider offers the data-port layer, and
// the owner's callbacks a bearer reports through.
#pragma once
#include "platform/types.h"

struct IpBearerEvents {
    // status 0 connected, 1 refused, 2 rejected (or failed for good), 3 another failure; the
    // bearer's IPv4 address
    void (*connect_result)(u8 slot, u32 status, u32 address);
    void (*disconnected)(u8 slot);
    // A new address of a connected bearer (taken as a connect result with status 0); may be null.
    void (*address)(u8 slot, u32 address);
    // The bearer lost its connection by itself (taken as disconnected); may be null.
    void (*down)(u8 slot);
};

struct IpBearerOps {
    u8 (*open)(u8 slot, const IpBearerEvents *events, u16 network_index);  // 1 on success
    void (*close)(void);
    void (*connect)(void);
    void (*disconnect)(void);
    void (*set_default)(void);
};

enum : u32 {
    IP_BEARER_CONNECTED = 0,
    IP_BEARER_REFUSED = 1,
    IP_BEARER_FAILED = 2,
    IP_BEARER_OTHER = 3,
};
