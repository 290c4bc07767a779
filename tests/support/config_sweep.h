// tests/support/config_sweep.h: every configuration field the radio reads, at its boundaries,
// one at a time, and a tour of the booted radio that starts what reads them.
//
// cases() walks the records of a description (normally the default configuration) and, for each
// field of each record but the info records, makes the cases below; each case sets the field in
// every instance of its record (every element of a field of several), and a case that would
// change nothing is left out:
//   ZERO, ONE, MAX   the value 0, 1 and the field width's all-ones;
//   MISSING          the instance count of the largest record of the configuration: an index
//                    past the end of every record, a reference to a record that is not there
//                    (left out when the width cannot hold it);
//   FULL, OVER       a length-prefixed list filled to its capacity (its own elements repeated,
//                    else 'A'), and the same with the length prefix one above the capacity (the
//                    image is patched after the build, whose writer refuses it).
// The order is fixed by the description, so a case keeps its index from one run to the next
// while the default configuration stays the same.
//
// tour() programs a fresh board with a case's images and boots it twice in simulated time:
// - the normal start: up to the home screen (TOUR_HOME_WAIT_MS), then the menus (every node of
//   the menu tree built as the menu screen builds it, the channel and zone lists and the screens
//   of the top menu's entries opened and closed), then a call (the PTT side key held for
//   TOUR_CALL_MS, then TOUR_AFTER_CALL_MS more, past the feature's answer watchdog);
// - the test start ('%'): the console's list commands as typed lines: "405" (the lists), "405 N"
//   for every list it names (a scan or vote test on each, TOUR_LIST_MS apiece), "404 N" and
//   "400 1" for channel lists 1 to 3, "760" (the trunked site table).
// Each boot must end as cfgmut::HomeBoot::sound() allows: RETURNED (the home screen, or the
// programming mode of a configuration the start refuses by design), or POWER_DOWN; a FATAL, a
// trap or a watchdog reset is the radio stopped by its configuration.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"
#include "sim/codeplug/codeplug.h"
#include "sim/supervisor.h"

namespace cfgsweep {

enum class Kind : u8 { ZERO, ONE, MAX, MISSING, FULL, OVER };

struct Case {
    u8 db = 0;
    u8 record = 0;
    u8 field = 0;
    Kind kind = Kind::ZERO;
    u32 value = 0;  // ZERO to MISSING: the value; FULL and OVER: the list's length
};

std::vector<Case> cases(const codeplug::Description &base);

// "db1 record 5 field 24 = 0xffff (max)".
std::string describe(const Case &c);

// The images of base with the case applied; false with the reason when they cannot be built.
bool images_of(const codeplug::Description &base, const Case &c, codeplug::Images *images,
               std::string *error);

constexpr u32 TOUR_HOME_WAIT_MS = 30'000;
constexpr u32 TOUR_CALL_MS = 2'000;
constexpr u32 TOUR_AFTER_CALL_MS = 4'000;
constexpr u32 TOUR_LIST_MS = 2'000;

struct Tour {
    bool programmed = false;
    sim::Boot normal;       // how the normal start ended
    bool home = false;      // it reached the home screen
    bool halted = false;    // its start halted (the programming mode)
    u32 fault = 0;          // the start decision's fault then
    sim::Boot test_start;   // how the test start ended
    u32 lists = 0;          // the lists "405" named
    bool sound() const;
};

Tour tour(const codeplug::Images &images);

// How a tour ended, for a failure message.
std::string describe(const Tour &t);

}  // namespace cfgsweep
