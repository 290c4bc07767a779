// features/feat_carrier.h: the carrier service a command relay opens before its commands go to
// call control: the callbacks a carrier client calls while it opens and closes, its result record,
// the acknowledged request sender's carrier (the second client) and the request flag of the
// features' request state machine.
//
// Calls: PERS task. The result callback may run in the client's context; it copies the record.
#pragma once
#include "platform/types.h"

struct CarrierResult {
    u32 a;      // 0 done, 1 closed without an end command owed, other values failures
    u32 b;
    u8 node;
    u8 sub;
    u32 extra;
};
using CarrierResultFn = void (*)(const CarrierResult *result);

// The client calls these as the carrier changes; an entry may be null.
struct CarrierCallbacks {
    void (*empty)(void);
    void (*opened)(void);
    void (*closed)(void);
    void (*closing)(void);
};

// The acknowledged request sender's carrier. That sender carries no command relay: the carrier is
// refused at once (event FEAT_APPC_EVLOG_NO_CARRIER) and the result callback hears
// {1, FEAT_APPC_CARRIER_REFUSED}: closed, no end command owed.
enum : s32 {
    FEAT_APPC_EVLOG_NO_CARRIER = 1192,  // a carrier asked of the acknowledged sender (argument, option)
};
constexpr u32 FEAT_APPC_CARRIER_REFUSED = 5;
void feat_appc_open_carrier(CarrierResultFn result, const CarrierCallbacks *callbacks, u8 node,
                            u8 sub, u16 argument, u8 option);
// The request flag of the features' 16-state request machine.
void feat_sm16_mark_request(void);
// How often the request flag was set (for tests).
u32 feat_sm16_requests_marked(void);
