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

// The acknowledged request sender's carrier, run as a service request (kinds 33 and 34).
void feat_appc_open_carrier(CarrierResultFn result, const CarrierCallbacks *callbacks, u8 node,
                            u8 sub, u16 argument, u8 option);
// The request flag of the features' 16-state request machine.
void feat_sm16_mark_request(void);

// What the carrier client holds now (for tests until the client's own state is built).
struct FeatCarrierState {
    CarrierResultFn result;
    const CarrierCallbacks *callbacks;
    u8 node, sub, option;
    u16 argument;
    u32 opens;
    u32 requests_marked;
};
const FeatCarrierState &feat_carrier_state(void);
