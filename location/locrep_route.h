// location/locrep_route.h: route 2, report PDUs on P25 data SAP 30 under the maker's manufacturer
// id (MAKER_MFID), and the location key.
//
// While the routing has route 2 up on a network of mode one, SAP 30 is registered for the PERS
// task and the report jobs' PDUs are sent to the channel's data destination with the location key; the send
// result becomes the job's events (sent: transmitted, then delivered; anything else: failed).
// Without the route nothing is sent and the job fails. Without the location key the job fails and
// nothing goes on the air.
//
// The location key: reports of a network whose key group (its group setting) is not 0 need the
// key of that identifier in the key store (a traffic key of an active keyset); a group of 0 needs
// no key.
//
// Calls: the PERS task.
#pragma once
#include "location/locrep.h"
#include "location/locrep_sched.h"
#include "location/locrep_ui.h"
#include "platform/types.h"

struct KeyRecord;

// Sends length octets (the report header and PDU) for the job; 1 when handed to the link
// control (the outcome follows as job events), 0 when it could not be sent (the job hears
// "failed").
u8 locrep_pdu_send(const u8 *data, u16 length, LocrepJobHandle handle, u8 confirmed);

// Route 2's set-up (the sender is installed only on a network of mode one; the report client and
// the unit-selection callback below are installed on every network) and teardown.
void locrep_pdu_route_up(u8 mode_one);
void locrep_pdu_route_down(void);
// Route 2's report client: every report but one whose reasons are exactly the emergency's becomes
// a report job of kind 2 (the report option, no data); its outcome tells the report service sent
// or failed.
void locrep_pdu_event_report(const LocationReportRequest *request, const GpsFix *fix);
// Route 2's unit-selection callback: a report job as above, whose outcome answers done once with
// the record (first byte 1 when it was sent) and this radio's sub-address. While one such request
// is pending another is answered at once with a zero record.
void locrep_pdu_on_demand(u32 unit_id, u8 argument, LocrepUnitAnswerFn done);
constexpr u32 LOCREP_PDU_ANSWER_BYTES = 52;

// 1 while route 2 is up; 1 after a report that found no location key (until the next send).
u8 locrep_pdu_route_ready(void);
u8 locrep_pdu_key_missing(void);

// What the routing asks of the radio services and the key store (wired at start; unset: the group
// is 0, and no key is held).
struct LocrepRouteServices {
    u16 (*network_group)(void);                  // the current network's key group (0: none)
    const KeyRecord *(*find_key)(u16 key_id);    // a traffic key of an active keyset, or null
};
void locrep_route_set_services(const LocrepRouteServices &services);
// 1 when the current network's location key is available (or none is needed).
u8 lip_location_key_ready(void);
// As lip_location_key_ready, giving the key (null when none is needed).
u8 locrep_location_key(const KeyRecord **key);

constexpr u32 LOCREP_ROUTE_SENDS = 3;  // reports on their way at once
enum : s32 {
    LOCREP_EVLOG_SAP_REFUSED = 361,   // SAP 30 could not be registered (0, 0)
    LOCREP_EVLOG_SEND_BUSY = 362,     // more reports on their way than the table holds (0, 0)
    LOCREP_EVLOG_NO_DATA = 226,       // a report without data (0, 0)
    LOCREP_EVLOG_NO_ROUTE = 363,      // a report while route 2 is not up (0, 0)
    LOCREP_EVLOG_CLIENT_REFUSED = 374,  // route 2's report client could not be attached (0, 0)
};

// For tests: route 2 down, nothing on its way.
void locrep_route_reset_for_tests(void);
