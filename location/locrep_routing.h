// location/locrep_routing.h: which road the location reports take on a network, put into effect
// when the channel changes. The network's reporting mode (database 1 record 0x15, field 0x11554,
// indexed by the network) selects:
//   mode 0: route 1 (report sentences on SAP 48, receiving only) when field 0x11544 is set;
//   mode 1: route 2 (report PDUs on SAP 30, MAKER_MFID) on a network that is not trunked;
//   mode 2: on a network of mode one, route 3 (sentences to the report server over UDP) when it
//           is trunked, else route 1 with the sentence report client;
//   mode 3: none; mode 5: route 5 (the location protocol) on a network of mode one.
// A mode of 4 or above 5 is not a value of the field: no route, with an event. While the location
// reporting function is off (0x14511) only mode 0 with 0x11544 takes effect, beside the route in
// place.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

enum : u32 {
    LOCREP_ROUTE_NONE = 0,
    LOCREP_ROUTE_SAP48 = 1,
    LOCREP_ROUTE_PDU = 2,
    LOCREP_ROUTE_UDP = 3,
    LOCREP_ROUTE_PROTOCOL = 5,
    LOCREP_ROUTE_BAD_MODE = 0xFF,  // a mode outside 0..3 and 5
};
constexpr u32 LOCREP_FIELD_ROUTE_MODE = 0x11554;
constexpr u32 LOCREP_FIELD_ROUTE_RECEIVE = 0x11544;
constexpr u16 LOCREP_NETWORK_TRUNKED = 3;

struct LocrepRouteChoice {
    u8 mode;
    u8 receive_sentences;  // 0x11544
    u16 network_type;
    u8 mode_one;           // the network is of mode one
};
// The route of a mode (no side effects).
u32 locrep_route_for(const LocrepRouteChoice &choice);

// What the routing asks of call control and the configuration (wired at start; unset: the
// network is of mode one, its type is the configuration's).
struct LocrepRoutingServices {
    u8 (*mode_one)(void);
    u16 (*network_type)(u16 network);
};
void locrep_routing_set_services(const LocrepRoutingServices &services);

void locrep_route_select(u16 network);
void locrep_route_teardown(void);
u32 locrep_active_route(void);

// Rebuilds and applies the active report profile for a network: the profile of the network's
// profile key (0x11553), merged with the location protocol's triggers in mode 5; the first flag
// byte is cleared unless the network is trunked. The result of the reading (or of the merge in
// mode 5); 0 for a mode that is not a value of the field (with an event).
u8 locrep_profile_for_network(u16 network);

enum : s32 {
    LOCREP_ROUTING_EVLOG_SAP_REFUSED = 739,     // SAP 48 could not be registered (0, 0)
    LOCREP_ROUTING_EVLOG_CLIENT_REFUSED = 752,  // the sentence client was refused (route, 0)
    LOCREP_ROUTING_EVLOG_UDP_REFUSED = 807,     // the report server's socket did not open (0, 0)
    LOCREP_ROUTING_EVLOG_BAD_MODE = 808,        // a reporting mode outside 0..3 and 5 (mode, net)
    LOCREP_ROUTING_EVLOG_NO_DATABASE = 809,     // a selection with the configuration closed
};

// For tests: no route, nothing stored.
void locrep_routing_reset_for_tests(void);
