// location/gps_console.h: the GPS console command 409 for service staff: the assistance store and
// the clock shown, the store erased, test positions written.
//
// Options (one integer 0..10, else result 3; a request without arguments answers the help):
//   0 the stored position; 1 the stored ephemeris; 2 the stored almanac; 3 the stored ionosphere
//   data; 4 the clock; 5 the stored position erased; 6 the almanac, ephemeris and ionosphere
//   store erased; 7 every ephemeris erased (a warm start); 8 both erasures (a cold start);
//   9 and 10 a test position stored (altitude 7 m and 37 m, accuracy 1 m).
// The ephemeris, almanac and ionosphere answers are long: built in one heap buffer and sent in
// pieces of at most 340 characters; while one is still going out, another gets result 4.
//
// Calls: the task that runs the instrumentation commands (the CP task).
#pragma once
#include "console/console.h"
#include "platform/types.h"

constexpr u32 GPS_CONSOLE_STORE_TABLE_B_ID = 167;   // console 409
constexpr u32 GPS_CONSOLE_SWITCH_TABLE_B_ID = 108;  // console 343
constexpr u32 GPS_CONSOLE_UBLOX_TABLE_B_ID = 109;   // console 344

void gps_console_store(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// 343 <0|1|2>: hands the internal receiver's port (port id 2) to the console (1; 2 relays only
// its UBX frames) or gives it back to the service that held it (0). Answers "FWD GPS " and "ENA"
// or "DIS", with "ALRDY " before it when nothing changes. The switch waits for the receiver
// generation and for the assistance side to be idle. In console mode the receiver's output is
// relayed to the console: each "$" line (up to CR or 128 characters) as text, each UBX frame as
// a byte list (a MON-HW frame also as three text lines of its noise, AGC and jamming values).
void gps_console_switch(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 344 <0..25 | bytes>: in console mode sends one of the prepared UBX messages, or up to 128 raw
// bytes, to the receiver once its port has space; result 4 while one is pending.
void gps_console_ublox(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 342 index [value]: in console mode polls CFG-NAV5 and, when the answer comes, reports the
// navigation parameters (index 0: all; 1..13: that one) or sets one (two values) by
// sending the answer back with only that parameter changed; result 4 while one is pending.
void gps_console_nav_param(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
constexpr u32 GPS_CONSOLE_NAV_TABLE_B_ID = 107;  // console 342
// Service 6's attach and detach of port 2 (the console pass-through).
constexpr u32 GPS_CONSOLE_SERVICE = 6;
constexpr u32 GPS_CONSOLE_RELAY_CHARS = 128;
constexpr const char *GPS_CONSOLE_TEXT_USE_343 =
    "Use '343 <1 | 2>' to switch GPS to REVO console.";

// The two test positions (1e-7 degree, centimetres).
constexpr s32 GPS_CONSOLE_TEST_LATITUDE = 515007800;
constexpr s32 GPS_CONSOLE_TEST_LONGITUDE = -1275600;

// Event lines (aux1, aux2).
enum : s32 {
    GPS_CONSOLE_EVLOG_RECORD = 4625,  // the handler without a command or reply record (0, 0)
    GPS_CONSOLE_EVLOG_ID = 4626,      // a record of another command (command id, 0)
    GPS_CONSOLE_EVLOG_NO_FRAMES = 4627,  // a preset without frames for this generation (preset, gen)
    GPS_CONSOLE_EVLOG_WRITE = 4628,      // a write to the receiver did not fit (length, written)
    GPS_CONSOLE_EVLOG_DETACH = 4629,     // a detach for a port the console does not hold (0, 0)
    GPS_CONSOLE_EVLOG_OTP = 13050,          // preset 16 sent in the test personality (gen, 0)
    GPS_CONSOLE_EVLOG_OTP_REFUSED = 13051,  // preset 16 outside the test personality (gen, 0)
};

// For tests: a long answer still held is dropped; the console mode forgotten.
void gps_console_reset_for_tests(void);
// For tests: 1 while port 2 is in console mode (requested).
u32 gps_console_mode_for_tests(void);
