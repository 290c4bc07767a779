// services/pers_ports.h: the serial-port roles of the personalities: which port-manager service
// gets which port.
//
// Services: 0 command console, 1 serial interface command module, 2 key-fill device link, 4
// serial command interface, 5 GPS receiver control, 8 data ports, 19 system-management log
// output. External port ids become port indices through the port manager (16: no port); id 12
// stands for a role that is not configured.
//
// A second role configured on a port that already has one is recorded (PERS_EVLOG_PORT_TAKEN,
// at a bounded rate) and left unassigned; the first role keeps the port. So is a configured role
// on a port that another service holds when the port manager comes to it (the Bluetooth
// controller's UART, serial port 1, on boards that have one): the holder keeps the port.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

enum : u32 {
    PERS_SVC_CONSOLE = 0,
    PERS_SVC_SISCM = 1,
    PERS_SVC_KEYFILL = 2,
    PERS_SVC_SERIAL_CMD = 4,
    PERS_SVC_GPS = 5,
    PERS_SVC_DATA = 8,
    PERS_SVC_SMLOG = 19,
};
constexpr u32 PERS_PORT_ID_NONE = 12;
constexpr u32 PERS_PORT_ID_GPS = 2;
constexpr u32 PERS_NV_RECORD_PORT = 74;  // one byte: record the serial command port id
constexpr u32 PERS_NV_LOADER_PORT = 75;  // u32: the recorded port id

// The external port id named by the boot loader's port character: 'B' 1, 'C' 2, anything else 4.
u32 pers_boot_port_id(void);
// Assigns a port to a port-manager service with that service's client operations; a service
// without client operations is fatal.
void pers_open_port_service(u32 service, u32 port);
// Personalities 1 and 2: the configured roles.
void pers_assign_ports(void);
// One configured role: the port goes to the service unless another service holds it when the port
// manager comes to the request; then the holder keeps it and the role is recorded
// (PERS_EVLOG_PORT_TAKEN) and left without a port. Any task.
void pers_assign_programmed_role(u32 service, u32 port);
// Personality 3: the console on the boot port, the GPS receiver on port id 2 unless that is the
// boot port.
void pers_open_test_ports(void);
// Personality 4: the serial interface command module on the boot port.
void pers_open_recovery_port(void);
// Personality 5: the key-fill device link on the boot port.
void pers_open_keyload_port(void);
u8 pers_nv74_flag(void);
// The loader's port character for the next restart from NV item 75: 'A' when the recorded id is
// port 0, else 0.
char pers_loader_port_from_nv75(void);

// Client operation tables of the services above (the console's is built in), set once by system/
// at start. A role whose service has no table is recorded (PERS_EVLOG_PORT_SERVICE) and its port
// stays with its owner.
struct PortClientOps;
void pers_set_port_client(u32 service, const PortClientOps *ops);

// For tests: no client tables set.
void pers_ports_test_reset(void);
