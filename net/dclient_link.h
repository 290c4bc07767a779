// net/dclient_link.h: a tethered terminal's link as a bearer of over-the-air programming: an up
// link is offered (MTU 1500, the port's rate, metric 15, the bearer index), a link that goes down
// is withdrawn. The PPP data clients offer their links (net/dclient.h); the host link, which
// stands for a terminal's link in the simulated radio, is offered through dclient_link_status
// when field 0x1EC09 is set (bearer index 0x1EC0A).
//
// Calls: the PERS task and task 10.
#pragma once
#include "platform/types.h"

constexpr u32 DCLIENT_FIELD_RATE_CODE = 0x1EC01;
constexpr u32 DCLIENT_FIELD_OFFER_OTAP = 0x1EC09;
constexpr u32 DCLIENT_FIELD_OTAP_BEARER = 0x1EC0A;
constexpr u16 DCLIENT_OTAP_MTU = 1500;
constexpr u32 DCLIENT_OTAP_METRIC = 15;

// The link with the radio's local address came up (up) or went down: offered or withdrawn.
void dclient_offer_bearer(u32 local_address, bool up, u32 rate_code, u16 bearer);
// The host link's report, as configured (fields 0x1EC09, 0x1EC0A, 0x1EC01).
void dclient_link_status(u32 local_address, bool up);
// The host link came up: its local address is offered as a link that is up.
void dclient_host_link_up(void);
// The rate in bit/s of a rate code; 1200 for a code outside 1 to 11.
u32 dclient_rate_of_code(u32 code);
