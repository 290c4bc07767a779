// tests/support/config_mutation.h: programmed configurations gone wrong, and a boot of the whole
// radio with one of them, for the tests and the benchmark that show that no programmed value
// stops the radio.
//
// mutate() takes a description (normally the default configuration) and makes one to four
// changes chosen by the seed, the kinds a programming tool, a patch or a damaged update can
// leave behind: values zeroed, set to all ones, randomised, made small or pointed just past the
// end of a record; length-prefixed lists cut short; a field group's element count changed;
// trailing field groups removed (their fields absent); instances removed from the middle of a
// record (what referred to the later ones now points one further); whole records removed. The
// info records are left as they are: a database that fails its check is not opened, and the
// radio waits in the programming mode instead of reaching its home screen. The same seed gives
// the same changes in every build; each change is described in words.
//
// boot_to_home() programs a fresh board with the images, boots it once in simulated time and
// waits (at most HOME_WAIT_MS of radio time) until the user interface is in its normal mode on
// the home screen, then lets the radio run HOME_SETTLE_MS longer, since much of the start (the
// channel's selection and load) comes after the home screen. The boot must end RETURNED: a
// FATAL, a trap or a watchdog reset is the radio stopped by its configuration. Three ends other
// than the home screen are sound, since the radio does them by design. The start decision halts
// the radio, which then waits in the programming mode for a programming it can run with: for a
// configuration that names no radio class the radio runs (the class field of database 1 record
// 34 changed or gone, fault PERS_FAULT_NONE), and for one whose receiver calibration (database 0
// record 42) leaves the squelch thresholds at their built-in defaults, which call control
// reports as a failed start (PERS_FAULT_DB0). And the radio switches itself off (the boot ends
// POWER_DOWN) when an input line the configuration gives an external status function (the
// ignition sense of a vehicle) reads off. Every other configuration reaches the home screen.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"
#include "services/pers_state.h"
#include "sim/codeplug/codeplug.h"
#include "sim/supervisor.h"

namespace cfgmut {

struct Mutated {
    codeplug::Description description;
    std::vector<std::string> changes;  // one line per change
};

// The changes of seed applied to base. A change the image format cannot hold (an instance wider
// than 4095 bits, a record beyond its volume) is drawn again.
Mutated mutate(const codeplug::Description &base, u64 seed);

// The default configuration as a description.
codeplug::Description default_description();

constexpr u32 HOME_WAIT_MS = 30'000;
constexpr u32 HOME_SETTLE_MS = 12'000;

struct HomeBoot {
    sim::Boot boot;          // how the boot ended (RETURNED when the scenario ran to its end)
    bool programmed = false; // the images went onto the board
    bool home = false;       // the home screen was reached in the normal mode
    bool seen = false;       // the event line asked for was recorded during the boot
    u32 home_ms = 0;         // radio time from the scenario's start to the home screen
    u32 mode = 0;            // the UI mode and the active screen at the end
    u32 screen = 0;
    bool halted = false;     // the start decision halted: the programming mode
    u32 fault = 0;           // the start decision's fault (services/pers_state.h)
    // The boot ended as a configuration may end it: the home screen, or one of the halts above.
    bool sound() const {
        return boot.ended == sim::Ended::POWER_DOWN || boot.ended == sim::Ended::LOADER ||
               (boot.ended == sim::Ended::RETURNED &&
                (home || (halted && (fault == PERS_FAULT_NONE || fault == PERS_FAULT_DB0))));
    }
};

// One boot of a board programmed with images. expect_line: an event line to look for among the
// records of the boot (0: none). after_home, when given, runs in the UIMMI_ENGINE task once the
// home screen is up (a test's own work on the user interface).
HomeBoot boot_to_home(const codeplug::Images &images, s32 expect_line = 0,
                      void (*after_home)(void) = nullptr);

// In a booted scenario: the user interface is in its normal mode with the home screen active.
bool home_is_up();

// How a boot ended, for a failure message: "FATAL (0x1051d)", "RETURNED, no home screen".
std::string describe(const HomeBoot &b);

}  // namespace cfgmut
