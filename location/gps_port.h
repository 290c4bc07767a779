// location/gps_port.h: the GPS receiver's serial port (service 5 of the port manager), the
// internal receiver's control, and the GPS console pass-through on port 2 (service 6).
//
// The internal receiver (port id 2) is power-cycled at every attach: its supply (port expander 2
// bit 2) off, 200 ms, on (read back), 200 ms; then the port starts and, at the very first start,
// a wake byte 0xFF goes out. The first received byte after system start attaches the UBX driver
// (MON-VER at 9,600 baud, 38,400 after 1,000 ms without an answer); once the generation is known
// a 50 ms tick runs the configuration sequence once: port settings, the internal-or-external
// decision (an external GPS port puts the internal receiver into backup and moves the service
// once that message has left the UART), navigation settings (PDOP 12.0, position accuracy 60 m),
// navigation extras (C/N0 at least 15 dBHz), SBAS (items 0x14507 and 0x14508), the constellation,
// generation 2's further items, the antenna items, and the MON-HW (generation 1) or MON-RF
// (generation 2) poll whose answer starts the assistance upload.
//
// Calls: the port manager's task, as the services' attach and detach; the rest in the PERS task.
#pragma once
#include "platform/types.h"

struct PortHandle;

// Attach and detach of service 5 (GPS receiver); attach answers 0 (accepted).
int gps_port_attach(PortHandle *handle, u32 service);
void gps_port_detach(PortHandle *handle);
// Starts the fix processing, drops what the port holds and arms its receive notification.
void gps_port_start(void);
// The receive notification's work in the PERS task: the stream split, then the notification again.
void gps_port_on_receive(void *unused);
// 1 once the port is started with its receive notification armed (bytes arriving from then on
// are kept), until it is detached.
u32 gps_port_listening(void);
// The receiver generation became known (the UBX driver's callback): starts the configuration.
void gps_on_generation(u32 generation);
// Mode 1 GPS or 2 GLONASS (0 or another value is fatal): with the internal receiver configured,
// the talker rewrite takes the same mode; a change of a mode already set is sent at once.
void gps_apply_talker_mode(u32 mode);
// Sends the constellation selection: 0 or 1 GPS only, 2 GLONASS only; another value is fatal.
void gps_select_constellation(u32 mode);
// When the configured GPS port is free (its service is the start-up owner's, 23): releases
// port 2 and gives the configured port to the GPS service.
void gps_use_external_port(void);

constexpr u32 GPS_PORT_SERVICE = 5;
constexpr u32 GPS_POWER_UP_MS = 200;
constexpr u32 GPS_CONFIG_TICK_MS = 50;
constexpr u8 GPS_WAKE_BYTE = 0xFF;
constexpr u32 GPS_FIELD_SBAS = 0x14507;
constexpr u32 GPS_FIELD_SBAS_TEST = 0x14508;

// For tests: the configuration step (0..9, 9 done); back to the state after system start; the
// configuration fields read through fn (null: database 1).
u32 gps_port_config_step_for_tests(void);
void gps_port_reset_for_tests(void);
using GpsFieldFn = u32 (*)(u32 id, u32 fallback);
void gps_port_set_field_reader_for_tests(GpsFieldFn fn);

// Attach and detach of service 6 (GPS console pass-through); attach answers 0 (accepted).
int gps_console_attach(PortHandle *handle, u32 service);
void gps_console_detach(PortHandle *handle);
