// api/api_bearer.h: the bearer group: bearer/v0 (the registered bearers with each one's network
// status; registration by outside programs is refused), one resource per registered bearer
// ("bearer/v0/<id>", its URIs) and bearer/v0/preference (read and request the preferred bearer).
// The only bearer registered is the built-in one, describing this radio's radio/v0, network/v0
// and voice/v0 on the interface's own address; it is registered on every zone report while the
// local selection is active.
//
// A preference request goes to the radio services as UI request 0x1C5B (code 24 with the flag,
// 23 without) and is answered by 0x1D5F addressed to sub-address 6. A request that is never
// answered is given up shortly after the CoAP layer stops retrying the PUT (30 s), so later
// requests are not held behind it.
//
// Calls: PERS task (11).
#pragma once
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "platform/types.h"

constexpr u32 API_BEARER_SLOTS = 4;
constexpr u32 API_BEARER_ID_MAX = 50;
constexpr u32 API_BEARER_URIS = 11;
constexpr u32 API_BEARER_PATH_MAX = 101;
constexpr u32 API_BEARER_URI_TEXT_MAX = 256;
constexpr u32 API_BEARER_NO_TARGET = 4;
constexpr u32 API_BEARER_TARGET_ANY = 6;
constexpr u8 API_BEARER_SUB_ADDRESS = 6;
// The pending request is given up this long after it was sent: after the CoAP layer's last
// retry of the PUT (30 s) has answered the client.
constexpr u32 API_BEARER_PENDING_LIMIT_MS = 32000;

int api_bearer_list_handler(CoapMessage *request, CoapMessage *response);
int api_bearer_handler(CoapMessage *request, CoapMessage *response);
int api_bearer_preference_handler(CoapMessage *request, CoapMessage *response);

void api_bearer_register_local(void);
void api_bearer_on_preference_event(const u8 *message);   // 0x1D5F, 84 bytes
void api_bearer_pending_expired(void);

// For tests: the preference state.
struct ApiBearerPreference {
    u32 preferred;     // 4 = none
    u32 pending;       // 4 = no request pending
    u32 result;        // 0 waiting, 1 failed, 2 done
    u8 flag;
};
ApiBearerPreference api_bearer_preference(void);
u32 api_bearer_count(void);
void api_bearer_test_reset(void);

enum : s32 {
    API_EVLOG_BEARER_ENCODE = 14180,   // a body could not be encoded (which)
    API_EVLOG_BEARER_EXPIRED = 14181,  // a preference request was never answered (target)
};
