// location/locrep_accessory.h: the accessory-triggered location report: when an accessory line
// becomes active (line function 34) the location reports send one report for the selection it
// names; the report is over once its job ends, and the next report needs the line inactive and
// active again. Nothing is sent while the GPS or the location reporting is switched off.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u32 LOCREP_ACCESSORY_KIND = 2;  // the report job's kind

void locrep_accessory_on(u16 selection);
void locrep_accessory_off(u16 selection);

struct LocrepAccessoryView {
    u8 active;
    u8 sending;
    u16 selection;
    u32 reports;  // reports started since the start
};
LocrepAccessoryView locrep_accessory_view(void);
// For tests: inactive; starter (null: the report jobs) starts a report and available (null: the
// configuration) says whether reports may go.
void locrep_accessory_reset_for_tests(u8 (*starter)(void (*done)(u32 success)), u8 (*available)(void));
