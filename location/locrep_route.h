// location/locrep_route.h: the road by which a location report leaves the radio.
//
// The report PDUs travel on P25 data SAP 30 under the maker's manufacturer id (MAKER_MFID),
// unconfirmed, from the PERS task: the SAP is registered at the first report, and its send result
// becomes the job's events (sent: transmitted, then delivered; anything else: failed).
//
// The location key: reports of a network whose key group (its group setting) is not 0 need the
// key of that identifier in the key store (a traffic key of an active keyset); a group of 0 needs
// no key.
//
// Calls: the PERS task.
#pragma once
#include "location/locrep.h"
#include "platform/types.h"

// Sends length octets (the report header and PDU) for the job; 1 when handed to the link
// control (the outcome follows as job events), 0 when it could not be sent.
u8 locrep_pdu_send(const u8 *data, u16 length, LocrepJobHandle handle, u8 confirmed);

// What the routing asks of the radio services and the key store (wired at start; unset: the group
// is 0, and no key is held).
struct LocrepRouteServices {
    u16 (*network_group)(void);   // the current network's key group (0: none)
    u8 (*key_held)(u16 key_id);   // 1 when a traffic key of an active keyset has the id
};
void locrep_route_set_services(const LocrepRouteServices &services);
// 1 when the current network's location key is available (or none is needed).
u8 lip_location_key_ready(void);

// Rebuilds the active report profile for a network (its reporting mode's profile, merged with the
// location protocol's triggers for mode 5): the result of the profile's reading.
u8 locrep_profile_for_network(u16 network);

constexpr u32 LOCREP_ROUTE_SENDS = 3;  // reports on their way at once
enum : s32 {
    LOCREP_EVLOG_SAP_REFUSED = 361,  // SAP 30 could not be registered (0, 0)
    LOCREP_EVLOG_SEND_BUSY = 362,    // more reports on their way than the table holds (0, 0)
};

// For tests: SAP 30 not registered, nothing on its way.
void locrep_route_reset_for_tests(void);
