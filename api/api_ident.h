// api/api_ident.h: the identity group: "identity/v0" (observable, GET) answers who the radio is
// on its current selection: pb_Identity with the unit address ("dmr-unit:TEXT" or
// "mpt-unit:TEXT" after the selection's address scheme), the identity name and its type; 2.05
// without a body when the selection's scheme is neither. The name follows the channel display
// (0x1C18, its menu text) and the identity report (0x1D4B); each such message notifies the
// observers.
//
// Calls: PERS task (11).
#pragma once
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "platform/types.h"

constexpr u32 API_IDENT_NAME_MAX = 31;
constexpr u32 API_IDENT_UNIT_MAX = 60;
constexpr u32 API_IDENT_TYPE_NONE = 255;
constexpr u32 API_IDENT_SCHEME_DMR = 1;
constexpr u32 API_IDENT_SCHEME_MPT = 4;

int api_ident_handler(CoapMessage *request, CoapMessage *response);
int api_ident_observe(CoapObserver *observer, CoapMessage *notification);
int api_ident_get(const CoapMessage *request, CoapMessage *response, u16 selection);
// The copies of 0x1C18 (244 bytes) and 0x1D4B (52 bytes).
void api_ident_on_channel_display(const u8 *message);
void api_ident_on_identity_report(const u8 *message);

// For tests.
const char *api_ident_name(void);
u32 api_ident_type(void);
void api_ident_test_reset(void);

enum : s32 {
    API_EVLOG_IDENT_ENCODE = 14230,    // pb_Identity could not be encoded (sizing run)
    API_EVLOG_IDENT_CHANGED = 14231,   // the observers could not be told (result)
};
