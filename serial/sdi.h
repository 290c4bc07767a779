// serial/sdi.h: the serial data interface's state as other subsystems ask it, and the unit
// reports the P25 receive path hands it.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

// 1 while the serial data interface is active (it then wants every received P25 unit).
u32 sdi_is_active(void);

// A unit report of the P25 receive path (36 bytes): kind (0 received, 1 sent), the time in ms,
// two values (the unit's NAC and DUID), the count of data octets and the octets.
constexpr u32 SDI_UZC_DATA_MAX = 23;
struct UzcReport {
    u32 kind;
    u32 time_ms;
    u16 value1;
    u16 value2;
    u8 count;
    u8 data[SDI_UZC_DATA_MAX];
};
static_assert(sizeof(UzcReport) == 36);

// Called by the P25 receive path while the interface is active; the interface takes a copy.
void sdi_post_uzc_report(const UzcReport *report);

// For tests: the interface made active or not, and the reports it was given.
void sdi_set_active_for_tests(u32 active);
struct SdiReportView {
    u32 reports;
    UzcReport last;
};
SdiReportView &sdi_report_view(void);
