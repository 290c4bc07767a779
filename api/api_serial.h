// api/api_serial.h: the serial group: "serial/v0" (GET lists the serial ports offered for a data
// connection over the network, or answers one port's settings with ?port=NAME; PUT ?port=NAME
// sets a port's speed and flow control, pairing the port with its network port first).
//
// Ports are named "ACC" (port 0, also "MIC"), "AUX" (port 1) and "IOP" (port 2); a name matches
// the first of "ACC", "MIC", "AUX", "IOP" whose first characters (at most three) it gives. The
// port manager reports its bridge offers to the listener here, which keeps a copy in the PERS
// task.
//
// Calls: PERS task (11); api_serial_offers in task 10 (the port manager's listener) and once at
// registration in the PERS task.
#pragma once
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "ports/portmgr.h"

constexpr u32 API_SERIAL_NO_ID = 12;          // a name that matches no port
constexpr u32 API_SERIAL_BAUD_MAX = 115200;

// The port manager's listener: the PORTMGR_SNAPSHOT_ENTRIES bridge offers (borrowed).
void api_serial_offers(const PortSnapshotEntry *snapshot);
int api_serial_handler(CoapMessage *request, CoapMessage *response);

// The external id of a port name of length characters (API_SERIAL_NO_ID when none matches), and
// the port of an external id (PORTMGR_NO_PORT for none).
u32 api_serial_id_of_name(const char *name, u32 length);
u32 api_serial_port_of_id(u32 id);
// The speed of a rate code (bit/s), and the rate code of a requested speed up to 115200.
u32 api_serial_baud_of_code(u32 code);
u32 api_serial_code_of_baud(u32 baud);

// For tests.
const PortSnapshotEntry *api_serial_offer(u32 port);
void api_serial_test_reset(void);

enum : s32 {
    API_EVLOG_SERIAL_ENCODE = 14250,   // a body could not be encoded (sizing run)
};
