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

constexpr u32 GPS_CONSOLE_STORE_TABLE_B_ID = 167;  // console 409

void gps_console_store(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// The two test positions (1e-7 degree, centimetres).
constexpr s32 GPS_CONSOLE_TEST_LATITUDE = 515007800;
constexpr s32 GPS_CONSOLE_TEST_LONGITUDE = -1275600;

// Event lines (aux1, aux2).
enum : s32 {
    GPS_CONSOLE_EVLOG_RECORD = 4625,  // the handler without a command or reply record (0, 0)
    GPS_CONSOLE_EVLOG_ID = 4626,      // a record of another command (command id, 0)
};

// For tests: a long answer still held is dropped.
void gps_console_reset_for_tests(void);
