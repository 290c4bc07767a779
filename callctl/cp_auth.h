// callctl/cp_auth.h: the unit authentication responder of the CP task. When a trunked network
// demands that the radio prove its identity, the registration signalling client hands the demand
// here; the responder answers with a result code at once (11: busy or started) and reports the
// network's verdict later through the callback. It also keeps the identity for which the radio
// authenticated and an authentication state other tasks can ask for.
//
// Calls: the CP task.
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"

// The demand as the signalling client hands it over.
struct CpAuthDemand {
    P25Address target;   // the unit the demand is addressed to
    u8 seed[10];         // the random seed
    u8 challenge[5];     // the random challenge
};

// Result codes.
enum : u32 {
    CP_AUTH_ACCEPTED = 0,
    CP_AUTH_DENIED = 1,
    CP_AUTH_REG_REFUSED = 2,
    CP_AUTH_DENIED_OTHER = 3,
    CP_AUTH_REG_OTHER = 4,
    CP_AUTH_NO_KEY = 5,
    CP_AUTH_JOB_FAILED = 6,
    CP_AUTH_NOT_DELIVERED = 7,
    CP_AUTH_JOB_SHORT = 8,
    CP_AUTH_NO_VERDICT = 10,
    CP_AUTH_STARTED = 11,
    CP_AUTH_NOT_SUPPORTED = 12,  // the responder cannot answer demands: nothing is sent
};
using CpAuthDone = void (*)(u32 result);

u32 cp_auth_respond(const CpAuthDemand &demand, u8 context, CpAuthDone callback);
// The identity the radio authenticates for: the channel's trunked network's WACN, system id and
// unit id (zeros elsewhere); a changed identity clears the authentication state.
void cp_auth_set_identity(u16 channel);
void cp_auth_post_identity(u16 channel);  // any task
bool cp_auth_identity_matches(u32 wacn, u16 system_id, u32 unit_id);
void cp_auth_set_state(u32 value);
u32 cp_auth_get_state(void);

// For tests.
void cp_auth_reset_for_tests(void);
