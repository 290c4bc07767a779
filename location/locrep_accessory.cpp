// location/locrep_accessory.cpp
#include "location/locrep_accessory.h"

#include "location/gps_fix.h"
#include "location/locrep.h"

namespace {

struct State {
    LocrepAccessoryView view;
    u8 (*starter)(void (*done)(u32 success));
    u8 (*available)(void);
};
State g{};

void done(u32) { g.view.sending = 0; }

u8 reports_available(void) {
    if (g.available != nullptr) {
        return g.available();
    }
    return gps_is_enabled() != 0 && locrep_service_enabled() != 0 ? 1 : 0;
}

}  // namespace

void locrep_accessory_on(u16 selection) {
    if (g.view.active != 0) {
        return;
    }
    g.view.active = 1;
    g.view.selection = selection;
    if (g.view.sending != 0 || reports_available() == 0) {
        return;
    }
    g.view.sending = 1;  // a refused job ends through done as well
    ++g.view.reports;
    if (g.starter != nullptr) {
        (void)g.starter(done);
    } else {
        (void)locrep_request_report(done, LOCREP_ACCESSORY_KIND, locrep_option_enabled(), 0, nullptr);
    }
}

// The line's end ends the report whatever the selection is by then.
void locrep_accessory_off(u16) { g.view.active = 0; }

LocrepAccessoryView locrep_accessory_view(void) { return g.view; }

void locrep_accessory_reset_for_tests(u8 (*starter)(void (*done)(u32 success)), u8 (*available)(void)) {
    g = State{};
    g.starter = starter;
    g.available = available;
}
