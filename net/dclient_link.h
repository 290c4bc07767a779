// net/dclient_link.h: the link-status report of the tethered terminal's link, as the data
// clients give it: an up link is offered to over-the-air programming as a bearer when field
// 0x1EC09 is set (bearer index 0x1EC0A), a link that goes down is withdrawn.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u32 DCLIENT_FIELD_RATE_CODE = 0x1EC01;
constexpr u32 DCLIENT_FIELD_OFFER_OTAP = 0x1EC09;
constexpr u32 DCLIENT_FIELD_OTAP_BEARER = 0x1EC0A;
constexpr u16 DCLIENT_OTAP_MTU = 1500;
constexpr u32 DCLIENT_OTAP_METRIC = 15;

// The link with the radio's local address came up (up) or went down.
void dclient_link_status(u32 local_address, bool up);
// The rate in bit/s of a rate code; 1200 for a code outside 1 to 11.
u32 dclient_rate_of_code(u32 code);
